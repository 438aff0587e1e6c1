/*
 * Relays connections between a client and a local peer and damages chosen replies on the way. Each
 * accepted connection gets a Link with its own upstream socket, which asks the shared State for a
 * fault when a request line arrives and applies it to the reply that follows. Reply bytes wait in
 * a queue that pump() empties at the pace and up to the limit the fault allows. It all runs on
 * signals in one event loop without locks; State owns the server, which owns the links.
 */
#include "fault_proxy.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

namespace tolvane::test {

struct FaultProxy::State {
    struct Rule {
        QByteArray match;
        Fault fault;
        int times;
    };
    QTcpServer server;
    quint16 upstreamPort = 0;
    QList<Rule> rules;
    int requests = 0;
    int spoiled = 0;

    // The first matching rule wins and uses up one of its `times`. With `times` 1, the first match
    // brings it to 0 and drops the rule; a count that starts at 0 or below is not reduced. The
    // fault is copied first because erase() destroys the rule it sits in.
    Fault faultFor(const QByteArray &requestLine) {
        ++requests;
        for (auto it = rules.begin(); it != rules.end(); ++it) {
            if (!requestLine.contains(it->match)) continue;
            const Fault f = it->fault;
            if (it->times > 0 && --it->times == 0) rules.erase(it);
            ++spoiled;
            return f;
        }
        return {};
    }
};

namespace {

// One client connection and its upstream twin.
class Link : public QObject {
public:
    // `state` owns the listening server whose child this link is, so it outlives the link.
    Link(QTcpSocket *client, FaultProxy::State *state) : m_client(client), m_state(state) {
        // Takes the socket over from the server, so that it is deleted with this link.
        m_client->setParent(this);
        m_upstream = new QTcpSocket(this);
        m_pump = new QTimer(this);
        m_pump->setSingleShot(true);
        connect(m_pump, &QTimer::timeout, this, [this] { pump(); });
        connect(m_client, &QTcpSocket::readyRead, this, [this] { fromClient(); });
        connect(m_upstream, &QTcpSocket::connected, this, [this] {
            m_upstream->write(m_toUpstream);
            m_toUpstream.clear();
        });
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] { fromUpstream(); });
        connect(m_client, &QTcpSocket::disconnected, this, [this] { finish(); });
        // The peer may close while reply bytes still wait for the trickle timer; pump() then
        // finishes after the last piece. A stalled link stays open, or the client would see a
        // close instead of silence.
        connect(m_upstream, &QTcpSocket::disconnected, this, [this] {
            m_upstreamClosed = true;
            if (m_pending.isEmpty() && !m_stalled) finish();
        });
        m_upstream->connectToHost(QHostAddress::LocalHost, m_state->upstreamPort);
        // Data may have arrived before readyRead was connected, and no new signal would announce
        // it.
        fromClient();
    }

private:
    void fromClient() {
        const QByteArray data = m_client->readAll();
        if (data.isEmpty()) return;
        // A new request on this connection: the bytes that answer it meet its own rule.
        static const QRegularExpression requestLine(QStringLiteral("^[A-Z]+ \\S+ HTTP/1\\.[01]\\r\\n"));
        // A request is recognised when a chunk starts with a full request line; other chunks count
        // as more of the current request. The counters restart because a limit such as cut(10)
        // holds for each reply.
        if (requestLine.match(QString::fromLatin1(data.left(data.indexOf('\n') + 1))).hasMatch()) {
            m_fault = m_state->faultFor(data.left(data.indexOf('\r')));
            m_head.clear();
            m_inBody = false;
            m_bodySent = 0;
            m_request.clear();
        }
        if (m_fault.kind == Fault::Kind::Refuse) {
            refuse(data);
            return;
        }
        if (m_upstream->state() == QAbstractSocket::ConnectedState)
            m_upstream->write(data);
        else
            m_toUpstream += data;
    }

    // Answers the refused request itself once the whole request has arrived (a client still
    // sending when the connection closes would see a write error instead of the answer).
    void refuse(const QByteArray &data) {
        // With the blank line found at byte 100 and a Content-Length of 12, this waits for 100 + 4
        // + 12 = 116 bytes. Without that header the body counts as empty.
        m_request += data;
        const qsizetype end = m_request.indexOf("\r\n\r\n");
        if (end < 0) return;
        static const QRegularExpression lengthHeader(QStringLiteral(R"(\r\ncontent-length:\s*(\d+))"),
                                                     QRegularExpression::CaseInsensitiveOption);
        const auto length = lengthHeader.match(QString::fromLatin1(m_request.left(end + 2)));
        const qint64 bodyLength = length.hasMatch() ? length.captured(1).toLongLong() : 0;
        if (m_request.size() < end + 4 + bodyLength) return;
        const QByteArray type = m_fault.body.startsWith('{') ? "application/json" : "text/html";
        m_client->write("HTTP/1.1 " + QByteArray::number(m_fault.status) + " Refused\r\nContent-Type: " + type +
                        "\r\nContent-Length: " + QByteArray::number(m_fault.body.size()) +
                        "\r\nConnection: close\r\n\r\n" + m_fault.body);
        finish();
    }

    void fromUpstream() {
        m_pending += m_upstream->readAll();
        // While the trickle timer runs, new bytes only join the queue; pumping here would break
        // the spacing.
        if (!m_pump->isActive()) pump();
    }

    // How many of `bytes` at the front of the pending reply may go out before the fault strikes.
    qint64 allowance(qint64 bytes) {
        if (m_fault.kind != Fault::Kind::Stall && m_fault.kind != Fault::Kind::Cut) return bytes;
        if (m_fault.bodyBytes < 0) return 0;
        // Head bytes are free; only body bytes count against the limit. With bodyBytes 10, a
        // 120-byte head and 500 bytes pending, 130 may go.
        if (!m_inBody) {
            const QByteArray seen = m_head + m_pending.left(bytes);
            const qsizetype end = seen.indexOf("\r\n\r\n");
            if (end < 0) return bytes;
            const qint64 headPart = end + 4 - m_head.size();
            return qMin<qint64>(bytes, headPart + m_fault.bodyBytes);
        }
        return qMin<qint64>(bytes, m_fault.bodyBytes - m_bodySent);
    }

    // Relayed reply bytes all pass through here, which keeps m_bodySent exact. The chunk that
    // completes the head may carry body bytes too: 130 bytes with a 120-byte head set it to 10.
    void send(const QByteArray &chunk) {
        if (!m_inBody) {
            m_head += chunk;
            const qsizetype end = m_head.indexOf("\r\n\r\n");
            if (end >= 0) {
                m_inBody = true;
                m_bodySent = m_head.size() - (end + 4);
            }
        } else {
            m_bodySent += chunk.size();
        }
        m_client->write(chunk);
    }

    void pump() {
        if (m_pending.isEmpty()) {
            if (m_upstreamClosed && !m_stalled) finish();
            return;
        }
        if (m_fault.kind == Fault::Kind::Trickle) {
            // The head goes whole, as one segment of a slow link would carry it; the body
            // follows piece by piece.
            qint64 n = qMax(1, m_fault.pieceBytes);
            if (!m_inBody) {
                const qsizetype end = (m_head + m_pending).indexOf("\r\n\r\n");
                n = end < 0 ? m_pending.size() : end + 4 - m_head.size();
            }
            const QByteArray piece = m_pending.left(n);
            m_pending.remove(0, piece.size());
            send(piece);
            // Started even when the queue is now empty: the next tick finds that and closes the
            // link if the peer has gone.
            m_pump->start(m_fault.pieceDelayMs);
            return;
        }
        // The fault strikes only if bytes remain after the allowed part, so a reply whose body
        // fits within the limit goes through whole.
        const qint64 n = allowance(m_pending.size());
        if (n > 0) {
            send(m_pending.left(n));
            m_pending.remove(0, n);
        }
        if (m_pending.isEmpty()) {
            if (m_upstreamClosed) finish();
            return;
        }
        // The fault strikes here.
        m_pending.clear();
        if (m_fault.kind == Fault::Kind::Cut) {
            m_client->flush();
            m_client->disconnectFromHost();
            m_upstream->abort();
        } else {
            m_stalled = true; // holds the client's connection open, silent
        }
    }

    void finish() {
        // Closing either socket emits `disconnected`, which leads back here, so the flag lets the
        // work happen once. deleteLater() is needed because the call can come from a signal of a
        // socket this link owns.
        if (m_done) return;
        m_done = true;
        m_pump->stop();
        if (m_client->state() != QAbstractSocket::UnconnectedState) {
            m_client->flush();
            m_client->disconnectFromHost();
        }
        m_upstream->abort();
        deleteLater();
    }

    QTcpSocket *m_client;
    QTcpSocket *m_upstream;
    QTimer *m_pump;
    FaultProxy::State *m_state;
    QByteArray m_toUpstream;
    QByteArray m_pending;
    QByteArray m_head;
    QByteArray m_request; // a refused request, until it is whole
    Fault m_fault;
    bool m_inBody = false;
    qint64 m_bodySent = 0;
    bool m_upstreamClosed = false;
    bool m_stalled = false;
    bool m_done = false;
};

} // namespace

FaultProxy::FaultProxy(quint16 upstreamPort) : m_state(std::make_shared<State>()) {
    m_state->upstreamPort = upstreamPort;
    m_state->server.listen(QHostAddress::LocalHost, 0);
    // The handler holds a plain pointer: a shared_ptr kept in a connection of the server that
    // State owns would form a cycle and keep both alive.
    State *state = m_state.get();
    QObject::connect(&state->server, &QTcpServer::newConnection, &state->server, [state] {
        while (QTcpSocket *socket = state->server.nextPendingConnection()) {
            auto *link = new Link(socket, state);
            // Links go with the proxy: a stalled one would otherwise hold its client forever.
            link->setParent(&state->server);
        }
    });
}

FaultProxy::~FaultProxy() = default;

QString FaultProxy::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}
quint16 FaultProxy::port() const {
    return m_state->server.serverPort();
}

// Rules are looked up when a request line arrives, so add them before sending the request. A reply
// under way keeps its own copy of the fault, even after clearRules().
void FaultProxy::spoil(const QByteArray &requestLineContains, Fault fault, int times) {
    m_state->rules.append({requestLineContains, fault, times});
}

void FaultProxy::clearRules() {
    m_state->rules.clear();
}
int FaultProxy::requestCount() const {
    return m_state->requests;
}
int FaultProxy::spoiledCount() const {
    return m_state->spoiled;
}

} // namespace tolvane::test
