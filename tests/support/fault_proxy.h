#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <memory>

namespace tolvane::test {

// How the proxy spoils one reply.
struct Fault {
    enum class Kind {
        None,    // passed on as it comes
        Stall,   // the reply head and `bodyBytes` of the body, then nothing while the connection stays open
        Cut,     // the reply head and `bodyBytes` of the body, then the connection is closed
        Trickle, // the head, then the body `pieceBytes` at a time, `pieceDelayMs` apart
        Refuse,  // the request never reaches the peer: the proxy answers `status` with `body`
    };
    Kind kind = Kind::None;
    qint64 bodyBytes = 0; // Stall, Cut: body bytes let through; -1: not even the reply head
    int pieceBytes = 0;
    int pieceDelayMs = 0;
    int status = 0;
    QByteArray body;

    static Fault stall(qint64 bodyBytes = -1) { return {Kind::Stall, bodyBytes, 0, 0, 0, {}}; }
    static Fault cut(qint64 bodyBytes) { return {Kind::Cut, bodyBytes, 0, 0, 0, {}}; }
    static Fault trickle(int pieceBytes, int pieceDelayMs) {
        return {Kind::Trickle, 0, pieceBytes, pieceDelayMs, 0, {}};
    }
    // A refusal as a server or a gateway gives it (a JSON `error` object, or any other body).
    static Fault refuse(int status, QByteArray body) { return {Kind::Refuse, 0, 0, 0, status, std::move(body)}; }
};

// The faults every workflow's requests are tried against: the four refusals a backend or a
// gateway gives, each with a JSON `error` body, and a reply cut after `cutBytes` of its body
// (its `error` is null).
struct NamedFault {
    const char *name;
    Fault fault;
    const char *error;
};
inline QList<NamedFault> workflowFaults(qint64 cutBytes) {
    return {
        {"500", Fault::refuse(500, R"({"error":"database is locked"})"), "database is locked"},
        {"409", Fault::refuse(409, R"({"error":"a record with this id exists"})"), "a record with this id exists"},
        {"404", Fault::refuse(404, R"({"error":"no such record"})"), "no such record"},
        {"413", Fault::refuse(413, R"({"error":"the body is too large"})"), "the body is too large"},
        {"cut", Fault::cut(cutBytes), nullptr},
    };
}

// A loopback relay in front of a real peer (the backend server, the model server, an
// installer host) that spoils chosen replies: it stalls them, cuts them, or lets them trickle.
// A rule applies to the requests whose request line contains its text; requests on a kept-alive
// connection are told apart, so each reply meets the rule of its own request.
//
//     test::FaultProxy proxy(backend.port());
//     proxy.spoil("users/patch/", test::Fault::cut(10), 1);
//     settings.databaseUrl = proxy.baseUrl() + "/database.php";
//
// It runs on the thread that made it, in its event loop (the tests' `await` keeps that loop
// turning).
class FaultProxy {
public:
    explicit FaultProxy(quint16 upstreamPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy &) = delete;
    FaultProxy &operator=(const FaultProxy &) = delete;

    QString baseUrl() const; // http://127.0.0.1:PORT
    quint16 port() const;

    // Rules are tried in the order they were added; `times` < 0: the rule never wears out.
    void spoil(const QByteArray &requestLineContains, Fault fault, int times = -1);
    void clearRules();
    // Requests seen so far, and how many of them a rule spoiled.
    int requestCount() const;
    int spoiledCount() const;

    struct State; // shared with the connections it relays

private:
    std::shared_ptr<State> m_state;
};

} // namespace tolvane::test
