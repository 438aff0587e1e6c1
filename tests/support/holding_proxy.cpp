/*
 * Relays HTTP requests to an upstream server, one per connection, and lets a test stop chosen ones
 * on the way. A request is gathered whole, then forwarded at once or, if the matcher set by hold()
 * accepts it, kept until release() sends it on or failHeld() answers it with an error. The wait
 * methods turn the event loop themselves, so a test can call hold(), start its request, wait for
 * it and then decide its fate.
 */
#include "holding_proxy.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QUrl>

namespace tolvane::test {

namespace {

// The end of the request's headers, or -1 while they are incomplete.
qsizetype headerEnd(const QByteArray &data) {
    const qsizetype at = data.indexOf("\r\n\r\n");
    return at < 0 ? -1 : at + 4;
}

// The name matches in any letter case, and 15 is the length of `content-length:`. A request
// without the header counts as having no body.
qsizetype contentLength(const QByteArray &head) {
    for (const QByteArray &line : head.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.toLower().startsWith("content-length:")) return trimmed.mid(15).trimmed().toLongLong();
    }
    return 0;
}

// The same request, asking the upstream server to close the connection after its reply:
// the proxy relays that reply and closes its side too, so one connection carries one request.
QByteArray closingRequest(const QByteArray &request) {
    // Needs complete headers, since `end - 4` cuts off the blank line. The last header line then
    // has no '\r' left, which is why two line endings are handled below.
    const qsizetype end = headerEnd(request);
    const QByteArray head = request.left(end - 4);
    QByteArray out;
    for (const QByteArray &line : head.split('\n')) {
        if (line.trimmed().toLower().startsWith("connection:")) continue;
        out += line.endsWith('\r') ? line + '\n' : line + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    out += request.mid(end);
    return out;
}

// "METHOD target-decoded\nbody".
QByteArray matchText(const QByteArray &request) {
    // Decoding lets a matcher use plain text: a target of `/database.php?path=users%2Fpatch` is
    // matched as `/database.php?path=users/patch`.
    const qsizetype end = headerEnd(request);
    const QByteArray line = request.left(request.indexOf("\r\n"));
    const QList<QByteArray> parts = line.split(' ');
    const QByteArray target = parts.size() > 1 ? QByteArray::fromPercentEncoding(parts[1]) : QByteArray();
    return parts.value(0) + ' ' + target + '\n' + request.mid(end);
}

} // namespace

HoldingProxy::HoldingProxy(const QString &upstreamBaseUrl) {
    const QUrl url(upstreamBaseUrl);
    m_upstreamHost = url.host();
    // A base URL that names no port means 80.
    m_upstreamPort = quint16(url.port(80));
    connect(&m_server, &QTcpServer::newConnection, this, &HoldingProxy::onConnection);
    if (!m_server.listen(QHostAddress::LocalHost, 0)) qFatal("HoldingProxy: cannot listen on a loopback port");
}

HoldingProxy::~HoldingProxy() {
    m_server.close();
    // Sockets go first, without signals, while the members their handlers use still exist.
    for (QObject *child : children()) {
        disconnect(child, nullptr, nullptr, nullptr);
        delete child;
    }
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>()) {
        disconnect(socket, nullptr, nullptr, nullptr);
        delete socket;
    }
}

QString HoldingProxy::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void HoldingProxy::hold(const QByteArray &text) {
    hold([text](const QByteArray &request) { return request.contains(text); });
}

// There is one matcher at a time: a new one replaces the last, while requests already held stay
// held.
void HoldingProxy::hold(Matcher matcher) {
    m_matcher = std::move(matcher);
}

// `count` is a running total that release() and failHeld() do not lower: after one request was
// held and released, waiting for the next takes 2.
bool HoldingProxy::waitForHeld(int count, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (m_heldTotal < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return m_heldTotal >= count;
}

// Counts forwarded exchanges that have ended as well as held ones that were failed, including
// those whose upstream could not be reached.
bool HoldingProxy::waitForAnswered(int count, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (m_answered < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return m_answered >= count;
}

void HoldingProxy::release() {
    // Cleared first, so that requests arriving from now on pass straight through.
    m_matcher = nullptr;
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held &h : held)
        if (h.client) forward(h.client, h.request);
}

// Nothing of these requests has gone upstream, so the client sees a failure while the server has
// done no work for them.
void HoldingProxy::failHeld(int status) {
    m_matcher = nullptr;
    const QList<Held> held = std::exchange(m_held, {});
    const QByteArray body = "The request was held and failed on purpose";
    for (const Held &h : held) {
        if (!h.client) continue;
        h.client->write("HTTP/1.1 " + QByteArray::number(status) +
                        " Failed\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body);
        h.client->disconnectFromHost();
        ++m_answered;
    }
}

void HoldingProxy::onConnection() {
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        connect(client, &QTcpSocket::readyRead, this, [this, client] { onClientData(client); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}

void HoldingProxy::onClientData(QTcpSocket *client) {
    if (client->property("taken").toBool()) return; // one request per connection
    // The parts gathered so far are kept as a property of the socket and go away with it. With 100
    // bytes of headers and a Content-Length of 12, the request is complete at 112 bytes; anything
    // beyond is dropped.
    QByteArray buffer = client->property("buffer").toByteArray() + client->readAll();
    const qsizetype end = headerEnd(buffer);
    if (end < 0 || buffer.size() < end + contentLength(buffer.left(end))) {
        client->setProperty("buffer", buffer);
        return;
    }
    client->setProperty("taken", true);
    client->setProperty("buffer", QVariant());
    const QByteArray request = buffer.left(end + contentLength(buffer.left(end)));
    ++m_requests;
    if (m_matcher && m_matcher(matchText(request))) {
        m_held.append({client, request});
        ++m_heldTotal;
        return;
    }
    forward(client, request);
}

void HoldingProxy::forward(QTcpSocket *client, QByteArray request) {
    auto *upstream = new QTcpSocket(this);
    // The client can disconnect and be deleted while the upstream still answers. The QPointer then
    // reads as null and the reply is discarded.
    QPointer<QTcpSocket> to(client);
    connect(upstream, &QTcpSocket::connected, upstream,
            [upstream, request = closingRequest(request)] { upstream->write(request); });
    connect(upstream, &QTcpSocket::readyRead, upstream, [upstream, to] {
        const QByteArray data = upstream->readAll();
        if (to) to->write(data);
    });
    // Both `disconnected` and `errorOccurred` can lead here for one socket, so the property makes
    // the exchange count once. Bytes still unread are relayed before the client is closed.
    auto finish = [this, upstream, to] {
        if (upstream->property("finished").toBool()) return;
        upstream->setProperty("finished", true);
        if (to) {
            if (upstream->bytesAvailable()) to->write(upstream->readAll());
            to->disconnectFromHost();
        }
        ++m_answered;
        upstream->deleteLater();
    };
    connect(upstream, &QTcpSocket::disconnected, upstream, finish);
    // A close by the upstream is the normal end of a reply, and `disconnected` follows it. A
    // refused connection brings no such signal, so it is finished here and the client is closed
    // without an answer.
    connect(upstream, &QTcpSocket::errorOccurred, upstream, [upstream, finish](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError || upstream->state() == QAbstractSocket::UnconnectedState)
            finish();
    });
    upstream->connectToHost(m_upstreamHost, m_upstreamPort);
}

} // namespace tolvane::test
