#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

namespace tolvane::test {

// A loopback HTTP proxy in front of one upstream server (the backend or the scripted model
// server) that keeps the requests a test names until the test lets them go, so a page can be
// closed while its request is in flight:
//
//     test::HoldingProxy proxy(backend.baseUrl());
//     settings.databaseUrl = proxy.baseUrl() + "/database.php";
//     proxy.hold("users/DELETE");
//     ... click Delete ...
//     QVERIFY(proxy.waitForHeld());
//     ... close the page ...
//     proxy.release();           // or proxy.failHeld(): the held requests get a 500
//
// Every other request passes straight through. Runs on the thread that made it (the test's),
// so the test's event loop must run for requests to move.
class HoldingProxy : public QObject {
    Q_OBJECT
public:
    // The text a request is matched on: its method, a space and its target with the query
    // decoded ("DELETE /database.php?path=users/DELETE/5&..."), a newline, then its body.
    using Matcher = std::function<bool(const QByteArray &request)>;

    explicit HoldingProxy(const QString &upstreamBaseUrl);
    ~HoldingProxy() override;

    QString baseUrl() const; // http://127.0.0.1:PORT

    // From now on, requests whose text contains `text` (or that `matcher` accepts) are held.
    void hold(const QByteArray &text);
    void hold(Matcher matcher);
    // Held requests so far (released ones included), and a wait for them.
    int heldCount() const { return m_heldTotal; }
    bool waitForHeld(int count = 1, int timeoutMs = 10000);
    // Requests received so far, and those whose reply (relayed or made up) has been sent.
    int requestCount() const { return m_requests; }
    int answeredCount() const { return m_answered; }
    bool waitForAnswered(int count, int timeoutMs = 10000);
    // Stops holding and sends the requests held so far on to the upstream server.
    void release();
    // Stops holding and answers the requests held so far with `status` and an error text.
    void failHeld(int status = 500);

private:
    struct Held {
        QPointer<QTcpSocket> client;
        QByteArray request;
    };
    void onConnection();
    void onClientData(QTcpSocket *client);
    void forward(QTcpSocket *client, QByteArray request);

    QTcpServer m_server;
    QString m_upstreamHost;
    quint16 m_upstreamPort = 0;
    Matcher m_matcher;
    QList<Held> m_held;
    int m_heldTotal = 0;
    int m_requests = 0;
    int m_answered = 0;
};

} // namespace tolvane::test
