/*
 * Answers loopback requests with stored bytes, driven by Qt signals on the thread that owns the
 * server, so that thread's event loop has to run. A request's bytes gather in a per-connection
 * buffer until the blank line after the headers; then its path picks the reply and the connection
 * closes.
 */
#include "raw_http_server.h"

#include <QTcpSocket>
#include <memory>

namespace tolvane::test {

RawHttpServer::RawHttpServer() {
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                if (!buffer->contains("\r\n\r\n")) return;
                // The second word of the request line is the key, query included: "GET /a?x=1
                // HTTP/1.1" looks up "/a?x=1".
                const QByteArray path = buffer->left(buffer->indexOf("\r\n")).split(' ').value(1);
                buffer->clear();
                m_counts[path] += 1;
                const QByteArray reply = m_replies.value(
                    path, QByteArrayLiteral(
                              "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found"));
                socket->write(reply);
                socket->flush();
                socket->disconnectFromHost();
            });
        }
    });
}

QString RawHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

// `length` goes out unchecked: a 10-byte body with length 20 makes the client wait for 10 bytes
// that never come.
QByteArray RawHttpServer::ok(const QByteArray &body, qint64 length) {
    QByteArray out = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    if (length != -2) out += "Content-Length: " + QByteArray::number(length == -1 ? body.size() : length) + "\r\n";
    return out + "\r\n" + body;
}

} // namespace tolvane::test
