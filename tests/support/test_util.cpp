/*
 * Gives tests their plain tools: console capture, file and spreadsheet reading, a search of the
 * accessibility tree, colour contrast and short JSON literals. Most are free functions that keep
 * no state; the capture alone installs something global, the console sink, for as long as it
 * lives. An accessible control is found first, and the node is then handed on to run its action.
 */
#include "test_util.h"

#include "core/base/console.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTest>
#include <cmath>

namespace tolvane::test {

struct ConsoleCapture::State {
    QMutex mutex;
    QStringList lines;
};

ConsoleCapture::ConsoleCapture() : m_state(std::make_shared<State>()) {
    auto state = m_state;
    // The sink holds its own reference to the state, so a line delivered through a copy of it
    // still lands in live memory after the capture is gone.
    setConsoleSink([state](const QString &line) {
        QMutexLocker lock(&state->mutex);
        state->lines << line;
    });
}

ConsoleCapture::~ConsoleCapture() {
    // Sets an empty sink, not the one in place before, so two captures must not overlap.
    setConsoleSink({});
}

QStringList ConsoleCapture::lines() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->lines;
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QStringList filesIn(const QString &dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

Json readSheet(const QString &path) {
    QProcess p;
    const QString script = qEnvironmentVariable("TOLVANE_SOURCE_DIR") + QStringLiteral("/tests/support/read_sheet.py");
    // Debian's interpreter, which sees Debian's python3-openpyxl (a python3 earlier in PATH may not).
    p.start(QStringLiteral("/usr/bin/python3"), {script, path});
    // A failed start, a run past 60 seconds and a non-zero exit all end in null, with the script's
    // error output as a warning.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning().noquote() << p.readAllStandardError();
        return Json();
    }
    return parseJson(p.readAllStandardOutput().toStdString());
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    // On failure this returns from writeFile only; the calling test has to check for itself before
    // it relies on the file.
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
}

namespace {
QAccessibleInterface *findUnder(QAccessibleInterface *node, const QString &name, int depth) {
    // What is hidden is not read out: a screen reader skips it and all it holds.
    if (!node || depth > 64 || node->state().invisible) return nullptr;
    // Tested before the children, so a parent wins over a descendant of the same name.
    if (node->text(QAccessible::Name) == name) return node;
    for (int i = 0; i < node->childCount(); ++i)
        if (QAccessibleInterface *found = findUnder(node->child(i), name, depth + 1)) return found;
    return nullptr;
}
} // namespace

double contrastRatio(const QColor &a, const QColor &b) {
    // The relative luminance of each colour.
    auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    auto luminance = [&](const QColor &colour) {
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The brighter colour goes on top, so argument order does not matter: white on black is (1 +
    // 0.05) / (0 + 0.05) = 21. Alpha is ignored.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QAccessibleInterface *findAccessible(QObject *root, const QString &name) {
    return findUnder(QAccessible::queryAccessibleInterface(root), name, 0);
}

bool doAccessibleAction(QAccessibleInterface *node, const QString &action) {
    // A null node is accepted, so a failed search can be passed straight in and yields false.
    QAccessibleActionInterface *actions = node ? node->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(action)) return false;
    actions->doAction(action);
    return true;
}

Json j(const char *text) {
    std::string s(text);
    for (char &c : s)
        if (c == '\'') c = '"';
    return Json::parse(s);
}

} // namespace tolvane::test
