#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <deque>

namespace tolvane::test {

// A loopback HTTP peer that records each request exactly as it arrived and answers with
// the replies queued for it (200 with "[]" when none is queued). One request per connection.
class RecordingServer {
public:
    struct Request {
        QByteArray method;
        QByteArray target; // as on the request line: path and query
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const; // empty when absent
        bool hasHeader(const QByteArray &name) const;
    };
    struct Reply {
        int status = 200;
        QByteArray contentType = "application/json; charset=utf-8"; // empty: no such header
        QByteArray body = "[]";
    };

    RecordingServer();
    QString baseUrl() const; // http://127.0.0.1:PORT
    void queue(Reply reply) { m_replies.push_back(std::move(reply)); }
    const QList<Request> &requests() const { return m_requests; }

private:
    void serve(QTcpSocket *socket);
    QTcpServer m_server;
    std::deque<Reply> m_replies;
    QList<Request> m_requests;
};

} // namespace tolvane::test
