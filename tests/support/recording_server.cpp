/*
 * Takes one request per loopback connection, parses it into a `Request` and answers from the front
 * of the reply queue. Everything runs in Qt socket signals, so the owning thread must keep its
 * event loop turning. Replies are used in queue order whatever the request's target, so a test
 * queues them in the order its requests will arrive.
 */
#include "recording_server.h"

#include <QTcpSocket>

namespace tolvane::test {

QByteArray RecordingServer::Request::header(const QByteArray &name) const {
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

bool RecordingServer::Request::hasHeader(const QByteArray &name) const {
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

RecordingServer::RecordingServer() {
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket *s = m_server.nextPendingConnection())
            serve(s);
    });
}

QString RecordingServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void RecordingServer::serve(QTcpSocket *socket) {
    // Shared by the connection's `readyRead` calls, since a request may arrive in several parts.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        Request r;
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        // "POST /x?y=1 HTTP/1.1" gives method "POST" and target "/x?y=1"; `value()` yields an
        // empty array when a word is absent.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon < 0) continue;
            r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            if (line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
                length = line.mid(colon + 1).trimmed().toLongLong();
        }
        // With the blank line at offset 60 and a Content-Length of 5, this waits for 69 bytes.
        // Nothing is recorded before then, and the next `readyRead` parses the whole buffer
        // afresh.
        if (buffer->size() < end + 4 + length) return; // the body is still coming
        r.body = buffer->mid(end + 4, length);
        m_requests.append(r);
        Reply reply;
        // With an empty queue the default-constructed `Reply` stands.
        if (!m_replies.empty()) {
            reply = m_replies.front();
            m_replies.pop_front();
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Reply\r\n";
        if (!reply.contentType.isEmpty()) out += "Content-Type: " + reply.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        out += reply.body;
        socket->write(out);
        socket->disconnectFromHost();
    });
}

} // namespace tolvane::test
