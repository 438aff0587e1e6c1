#include "test_util.h"

#include "console.h"

#include <QFile>
#include <QMutex>
#include <QTest>

namespace tolvane::test {

struct ConsoleCapture::State {
    QMutex mutex;
    QStringList lines;
};

ConsoleCapture::ConsoleCapture() : m_state(std::make_shared<State>()) {
    auto state = m_state;
    setConsoleSink([state](const QString &line) {
        QMutexLocker lock(&state->mutex);
        state->lines << line;
    });
}

ConsoleCapture::~ConsoleCapture() { setConsoleSink({}); }

QStringList ConsoleCapture::lines() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->lines;
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
}

Json j(const char *text) {
    std::string s(text);
    for (char &c : s)
        if (c == '\'') c = '"';
    return Json::parse(s);
}

} // namespace tolvane::test
