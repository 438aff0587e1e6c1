#pragma once

#include "core/json/json.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QAccessibleInterface;

namespace tolvane::test {

// Collects console lines while alive.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    QStringList lines() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);
// The file names in `dir` (hidden ones too), sorted.
QStringList filesIn(const QString &dir);
// What tests/support/read_sheet.py reads from the spreadsheet at `path` (CSV through
// Python's csv module, XLSX through openpyxl); null when it cannot.
Json readSheet(const QString &path);

// Runs the task to its end in a local event loop and returns its result; an exception the
// task ends with is rethrown here (QCoro::waitFor would wait forever instead).
template <typename T> T await(QCoro::Task<T> &&task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<T> t, std::exception_ptr *err) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (...) {
                *err = std::current_exception();
            }
        }(std::move(task), &error));
        if (error) std::rethrow_exception(error);
    } else {
        auto result = QCoro::waitFor([](QCoro::Task<T> t, std::exception_ptr *err) -> QCoro::Task<std::optional<T>> {
            try {
                co_return co_await std::move(t);
            } catch (...) {
                *err = std::current_exception();
            }
            co_return std::nullopt;
        }(std::move(task), &error));
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}

// The visible accessible object named `name` under `root`'s (depth first, as assistive
// technology walks the tree), or null.
QAccessibleInterface *findAccessible(QObject *root, const QString &name);
// Runs the accessible action `action` of `node` (QAccessibleActionInterface::pressAction(),
// toggleAction(), ...); false when it has none.
bool doAccessibleAction(QAccessibleInterface *node, const QString &action);

// The first widget of type W under `root` whose accessible name is `name`, as a screen reader
// finds a control by its name (only a visible one when `visibleOnly`); null when none.
template <typename W> W *named(const QObject *root, const QString &name, bool visibleOnly = true) {
    for (W *w : root->findChildren<W *>())
        if (w->accessibleName() == name && (!visibleOnly || w->isVisible())) return w;
    return nullptr;
}

// WCAG 2's contrast ratio of two sRGB colours, from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b);

// A JSON literal written with single quotes for readability: {'a': 1} → {"a": 1}.
Json j(const char *text);

} // namespace tolvane::test

// Compares two JSON values by their compact text (QCOMPARE cannot print Json itself).
#define QCOMPARE_JSON(actual, expected)                                                                                \
    QCOMPARE(QString::fromStdString(tolvane::Json(actual).dump()),                                                     \
             QString::fromStdString(tolvane::Json(expected).dump()))
