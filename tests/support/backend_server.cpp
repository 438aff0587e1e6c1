#include "backend_server.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <stdexcept>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace tolvane::test {

QString BackendServer::binary() { return QStringLiteral(TOLVANE_SERVER_PATH); }

int BackendServer::run(const QStringList &args, QString *output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(binary(), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        if (output) *output = QStringLiteral("did not finish");
        return -1;
    }
    if (output) *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

BackendServer::BackendServer(QStringList extraServeArgs) {
    if (!m_dir.isValid()) throw std::runtime_error("no temporary folder for the backend");
    QString out;
    if (run({QStringLiteral("init"), m_dir.path()}, &out) != 0)
        throw std::runtime_error("tolvane-server init failed: " + out.toStdString());
    m_token = out.trimmed();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("TOLVANE_API_TOKEN"));
    env.remove(QStringLiteral("TOLVANE_SENDER"));
    env.remove(QStringLiteral("TOLVANE_SMTP_URL"));
    m_process.setProcessEnvironment(env);
#ifdef Q_OS_LINUX
    // A test that crashes must not leave its server running: it goes with its parent.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    m_process.start(binary(), QStringList{QStringLiteral("serve"), QStringLiteral("--data"), m_dir.path(),
                                          QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                          QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--sender"),
                                          sender()} +
                                  extraServeArgs);
    static const QRegularExpression ready(QStringLiteral("listening on (https?://[^\\s]+):(\\d+)"));
    QByteArray seen;
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        if (m_process.state() == QProcess::NotRunning) break;
        m_process.waitForReadyRead(200);
        seen += m_process.readAllStandardOutput();
        const auto m = ready.match(QString::fromUtf8(seen));
        if (m.hasMatch()) {
            m_port = m.captured(2).toInt();
            m_baseUrl = m.captured(1) + u':' + m.captured(2);
            return;
        }
    }
    const QString err = errorOutput();
    m_process.kill();
    m_process.waitForFinished();
    throw std::runtime_error("tolvane-server did not start: " + err.toStdString());
}

BackendServer::~BackendServer() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
}

QString BackendServer::errorOutput() {
    m_stderr += QString::fromUtf8(m_process.readAllStandardError());
    return m_stderr;
}

Settings BackendServer::settings(Settings base) const {
    base.databaseUrl = databaseUrl();
    base.mailUrl = mailUrl();
    base.senderAddress = sender();
    base.apiTokenFromEnv = m_token;
    return base;
}

} // namespace tolvane::test
