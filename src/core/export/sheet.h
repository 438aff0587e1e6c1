#pragma once

#include "core/base/error.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <atomic>

namespace tolvane {

// The two spreadsheet forms an export writes.
enum class SheetFormat { Csv, Xlsx };

// ".csv" or ".xlsx"; "CSV" or "Excel" for the user's messages.
QString sheetExtension(SheetFormat format);
QString sheetFormatName(SheetFormat format);

// How a column's cells go into a workbook (a CSV file holds text either way).
enum class CellKind {
    // A plain decimal number (see plainNumber) as a number, anything else as text.
    Auto,
    // An amount in US dollars: a plain decimal number as a number shown as money ("$1,200.50",
    // the separators the reader's own), anything else as text.
    Money,
    // Always text, even when it looks like a number (ids, codes).
    Text,
    // A time stamp ("2026-12-16 10:20:30.123", space or 'T' form) as a date-time, anything
    // else as text.
    DateTime,
};

struct SheetColumn {
    QString title;
    CellKind kind = CellKind::Auto;
};

// The rows of one sheet, handed out one at a time so that a writer never holds more than the
// row it writes. `row` may be called from a thread of the background pool: it must only read.
class SheetSource {
public:
    virtual ~SheetSource() = default;
    virtual const QList<SheetColumn> &columns() const = 0;
    virtual qint64 rowCount() const = 0;
    // Replaces `cells` with row `index`: one text per column, empty for an empty cell.
    virtual void row(qint64 index, QStringList &cells) const = 0;
};

// Shared by an export under way and whoever waits for it: the writer counts the rows it has
// written and stops at the next row once `cancelled` (or the flag `stop` points to, which a
// signal handler may set) is set.
struct SheetProgress {
    std::atomic<bool> cancelled{false};
    const std::atomic<bool> *stop = nullptr;
    bool stopped() const {
        return cancelled.load(std::memory_order_relaxed) || (stop && stop->load(std::memory_order_relaxed));
    }
    std::atomic<qint64> rowsWritten{0};
    // The rows to write, once the source is made (-1 before).
    std::atomic<qint64> rowsTotal{-1};
};

// What a writer throws when it stopped because the export was cancelled.
class ExportCancelled : public Error {
public:
    ExportCancelled() : Error("Export cancelled") {}
};

// True when `text` is a decimal number that a spreadsheet shows as written: an optional "-",
// digits without a leading zero (or one "0"), an optional fraction; at most 11 digits before
// the point (a longer one is shown in exponent form) and 15 in all (what a double holds
// exactly). "+252612345678", "007", "1e5", " 3" and "3." are not.
bool plainNumber(QStringView text);

// True when a spreadsheet program would take a cell starting like `text` as a formula: it
// starts with "=", "+", "-", "@", a tab or a carriage return, and is no plain number ("-5"
// is the number it looks like).
bool looksLikeFormula(QStringView text);

} // namespace tolvane
