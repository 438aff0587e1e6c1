#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTcpServer>

namespace tolvane::test {

// A loopback peer that answers each request with exact bytes chosen per path and then
// closes the connection: for replies a well-behaved server never sends (a body cut short,
// no length at all).
//
//     RawHttpServer server;
//     server.setReply("/setup.bin", RawHttpServer::ok(bytes));
class RawHttpServer {
public:
    RawHttpServer();
    QString baseUrl() const; // http://127.0.0.1:PORT
    // Path → the whole reply, status line and headers included. Unknown paths get a 404.
    void setReply(const QByteArray &path, QByteArray raw) { m_replies.insert(path, std::move(raw)); }
    int requestCount(const QByteArray &path) const { return m_counts.value(path); }

    // A 200 reply with `body`; `length` is the announced Content-Length (-1: the body's own
    // size, -2: no Content-Length at all, the end marked by closing the connection).
    static QByteArray ok(const QByteArray &body, qint64 length = -1);

private:
    QTcpServer m_server;
    QHash<QByteArray, QByteArray> m_replies;
    QHash<QByteArray, int> m_counts;
};

} // namespace tolvane::test
