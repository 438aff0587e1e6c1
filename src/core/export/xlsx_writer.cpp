/*
 * Writes a sheet through libxlsxwriter in one pass: size limits first, then the header, the rows
 * from top to bottom, the column widths and the close. A cell becomes a number or a date-time when
 * its column's kind and its text both allow it, and falls back to text otherwise. The widths
 * gather while cells are written, so they can be set only after the last row. Library errors on
 * cells, widths and the close become exceptions through one helper.
 */
#include "core/export/xlsx_writer.h"

#include "core/json/time_stamp.h"

#include <QFile>
#include <QList>
#include <algorithm>
#include <memory>
#include <xlsxwriter.h>

namespace tolvane {

namespace {

// Column widths in characters: room for the longest text, between these bounds.
constexpr double kMinWidth = 6;
constexpr double kMaxWidth = 60;

// Frees the workbook when an exception leaves writeXlsx early; on the normal path workbook_close
// does it.
struct WorkbookFree {
    void operator()(lxw_workbook *workbook) const { lxw_workbook_free(workbook); }
};

// The message holds `path` exactly as given, because writeSheetFile looks for that text to put the
// final name in its place.
void check(lxw_error error, const QString &path) {
    if (error != LXW_NO_ERROR)
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, QString::fromUtf8(lxw_strerror(error))));
}

// Reads `count` ASCII digits from `at`, or gives -1 at any other character, which the range checks
// in dateTimeOf then refuse. The caller makes sure the range lies inside the text.
int digits(QStringView text, qsizetype at, qsizetype count) {
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The stamp's parts. The stored form ("yyyy-MM-dd HH:mm:ss" with an optional fraction) is
// read directly; any other form that parseTimeStamp reads goes through it (a zone becomes
// local time).
bool dateTimeOf(const QString &text, lxw_datetime &out) {
    const QStringView v(text);
    // The length test comes first, since the fixed positions after it are read without further
    // checks.
    if (v.size() >= 19 && v[4] == u'-' && v[7] == u'-' && (v[10] == u' ' || v[10] == u'T') && v[13] == u':' &&
        v[16] == u':') {
        const int year = digits(v, 0, 4), month = digits(v, 5, 2), day = digits(v, 8, 2);
        const int hour = digits(v, 11, 2), minute = digits(v, 14, 2), second = digits(v, 17, 2);
        double fraction = 0;
        bool plain = v.size() == 19;
        if (!plain && v[19] == u'.' && v.size() > 20) {
            double scale = 0.1;
            plain = true;
            // Each digit weighs a tenth of the one before: ".25" gives 2 * 0.1 + 5 * 0.01 = 0.25.
            // A zone after the digits ends the loop and leaves the text to parseTimeStamp.
            for (qsizetype i = 20; i < v.size(); ++i, scale /= 10) {
                const int d = digits(v, i, 1);
                if (d < 0) {
                    plain = false;
                    break;
                }
                fraction += d * scale;
            }
        }
        // Hour 24 fails here but not below: "2024-02-28 24:00:00" comes back from parseTimeStamp
        // as 2024-02-29 00:00:00.
        if (plain && year >= 1900 && QDate::isValid(year, month, day) && QTime::isValid(hour, minute, second)) {
            out = lxw_datetime{year, month, day, hour, minute, second + fraction};
            return true;
        }
    }
    const QDateTime moment = parseTimeStamp(text);
    // The year is tested after the conversion to local time; an earlier one stays text, as
    // worksheet dates start in 1900.
    if (!moment.isValid() || moment.date().year() < 1900) return false;
    const QDate d = moment.date();
    const QTime t = moment.time();
    out = lxw_datetime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
    return true;
}

} // namespace

void writeXlsx(const SheetSource &source, const QString &path, SheetProgress &progress, const QString &sheetName) {
    const QList<SheetColumn> &columns = source.columns();
    const qint64 rows = source.rowCount();
    // The header takes one row, so 1048575 rows of data are the most that pass.
    if (rows + 1 > kXlsxMaxRows)
        throw Error(QStringLiteral("%1 rows are more than a worksheet holds (%2)").arg(rows).arg(kXlsxMaxRows - 1));
    if (columns.size() > LXW_COL_MAX)
        throw Error(
            QStringLiteral("%1 columns are more than a worksheet holds (%2)").arg(columns.size()).arg(LXW_COL_MAX));

    lxw_workbook_options options{};
    // Each row is flushed once a later one is begun, so rows must be written in ascending order
    // and never revisited.
    options.constant_memory = LXW_TRUE;
    const QByteArray file = QFile::encodeName(path);
    std::unique_ptr<lxw_workbook, WorkbookFree> workbook(workbook_new_opt(file.constData(), &options));
    if (!workbook) throw Error(QStringLiteral("Cannot write %1").arg(path));
    const QByteArray name = sheetName.toUtf8();
    lxw_worksheet *sheet = workbook_add_worksheet(workbook.get(), name.constData());
    if (!sheet) throw Error(QStringLiteral("Cannot write %1: the sheet name %2 is not allowed").arg(path, sheetName));
    lxw_format *bold = workbook_add_format(workbook.get());
    format_set_bold(bold);
    lxw_format *stamp = workbook_add_format(workbook.get());
    format_set_num_format(stamp, "yyyy-mm-dd hh:mm:ss");
    lxw_format *money = workbook_add_format(workbook.get());
    format_set_num_format(money, "$#,##0.00");
    worksheet_freeze_panes(sheet, 1, 0);

    QList<double> widths(columns.size(), kMinWidth);
    auto fit = [&widths](qsizetype column, double chars) { widths[column] = std::max(widths[column], chars); };
    QByteArray utf8;
    // Cuts before encoding, so the limit counts QString's units and not UTF-8 bytes.
    auto writeText = [&](lxw_row_t r, lxw_col_t c, const QString &text, lxw_format *format) {
        const QString &cut = text.size() > kXlsxMaxCellChars ? text.left(kXlsxMaxCellChars) : text;
        utf8 = cut.toUtf8();
        check(worksheet_write_string(sheet, r, c, utf8.constData(), format), path);
        fit(c, double(std::min<qsizetype>(cut.size(), qsizetype(kMaxWidth))));
    };

    for (qsizetype c = 0; c < columns.size(); ++c)
        writeText(0, lxw_col_t(c), columns[c].title, bold);
    QStringList cells;
    lxw_datetime when{};
    for (qint64 r = 0; r < rows; ++r) {
        if (progress.stopped()) throw ExportCancelled();
        source.row(r, cells);
        const auto row = lxw_row_t(r + 1);
        // A row shorter than the column list leaves its last cells blank, and surplus cells are
        // ignored.
        for (qsizetype c = 0; c < columns.size() && c < cells.size(); ++c) {
            const QString &text = cells[c];
            if (text.isEmpty()) continue;
            const auto col = lxw_col_t(c);
            // In this switch `continue` means the cell is written, while `break` leads to the text
            // fallback below.
            switch (columns[c].kind) {
            case CellKind::Auto:
            case CellKind::Money:
                // For Money, "1234567.89" reserves 10 + 2 + 3 = 15 characters, enough for
                // "$1,234,567.89".
                if (plainNumber(text)) {
                    const bool isMoney = columns[c].kind == CellKind::Money;
                    check(worksheet_write_number(sheet, row, col, text.toDouble(), isMoney ? money : nullptr), path);
                    // "$", the separators and the cents.
                    fit(c, double(text.size()) + (isMoney ? 2 + text.size() / 3 : 0));
                    continue;
                }
                break;
            case CellKind::DateTime:
                if (dateTimeOf(text, when)) {
                    check(worksheet_write_datetime(sheet, row, col, &when, stamp), path);
                    // The length of "yyyy-mm-dd hh:mm:ss"; a fraction stays in the value but is
                    // not shown.
                    fit(c, 19);
                    continue;
                }
                break;
            case CellKind::Text:
                break;
            }
            writeText(row, col, text, nullptr);
        }
        // Relaxed order is enough for a bare count that guards no other data.
        progress.rowsWritten.store(r + 1, std::memory_order_relaxed);
    }
    // The widths go into the sheet's column list, which is written when the workbook closes.
    for (qsizetype c = 0; c < columns.size(); ++c)
        check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::min(widths[c], kMaxWidth) + 2, nullptr),
              path);
    // workbook_close frees the workbook even when it fails, so ownership is given up before the
    // call and the result checked after it.
    const lxw_error closed = workbook_close(workbook.release());
    check(closed, path);
}

} // namespace tolvane
