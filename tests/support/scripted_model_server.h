#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace tolvane::test {

// One request as the scripted model server received it.
struct ModelRequest {
    QByteArray method;
    QString path;      // decoded path, e.g. "/v1beta/models/gemini-2.0-flash:generateContent"
    QByteArray target; // the request target exactly as sent (path and encoded query)
    QList<QPair<QByteArray, QByteArray>> headers;
    QList<QPair<QString, QString>> params; // decoded query parameters, in order
    QByteArray body;

    // The first header of that name (case-insensitive), or a null array.
    QByteArray header(const QByteArray &name) const;
    // The first query parameter of that name, or a null string.
    QString param(const QString &name) const;
    QString key() const { return param(QStringLiteral("key")); }
    // The key of an "Authorization: Bearer KEY" header, or a null string.
    QString bearer() const;
    // The prompt: contents[0].parts[0].text of a Gemini body, the last message's content of a
    // chat-completions body; a null string when the body has none.
    QString prompt() const;
    // Which API the request speaks, and whether it asks for a stream.
    bool openAi() const;
    bool streamed() const;
};

// What the server does with one request. An answer made of texts (text, candidates, the
// failures built on them) is written in the form the request asks for: a Gemini reply or a
// Gemini stream of server-sent events, a chat completion or its stream, each text of a stream
// in several events, the last with the end marker and (unless `withUsage` is false) the usage.
struct ModelAnswer {
    enum class Kind {
        Reply,             // status, headers and body
        Drop,              // status and headers, half the body, then the connection closes
        Stall,             // sends nothing at all until the server stops
        StallAfterHeaders, // status, headers and half the body, then nothing until the server stops
        Trickle,           // the body in `pieces` pieces, each after `pieceDelayMs`
        Truncated,         // the first half of the body as a whole, well-framed reply
    };
    Kind kind = Kind::Reply;
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json; charset=UTF-8";
    int delayMs = 0;      // waited before anything is sent
    int pieceDelayMs = 0; // Trickle: the pause before each piece
    int pieces = 8;       // Trickle: how many pieces (0: one per byte)
    QStringList texts;    // set: the body is made from these for the request's API
    bool withUsage = true;

    // 200 with a normal generateContent reply whose one candidate holds `text`.
    static ModelAnswer text(const QString &text);
    // 200 with one candidate per text.
    static ModelAnswer candidates(const QStringList &texts);
    // Any status with any body (malformed bodies included).
    static ModelAnswer raw(int status, const QByteArray &body,
                           const QByteArray &contentType = "application/json; charset=UTF-8");
    // The service's error shape: {"error": {"code": status, "message": message, "status": ...}}.
    static ModelAnswer error(int status, const QString &message);
    static ModelAnswer drop(int status = 200);
    static ModelAnswer stall();
    static ModelAnswer stallAfterHeaders();
    // A normal reply holding `text`, sent slowly but steadily.
    static ModelAnswer trickle(const QString &text, int pieceDelayMs, int pieces = 8);
    // A reply holding `text`, cut at half its bytes but ended as if whole.
    static ModelAnswer truncated(const QString &text);

    // The same answer, sent after `ms` milliseconds.
    ModelAnswer after(int ms) const;
    // The same answer without usage fields.
    ModelAnswer withoutUsage() const;
};

// A stand-in for the model service on a random loopback port, for tests:
//
//     test::ScriptedModelServer model;
//     settings.modelBaseUrl = model.baseUrl();
//
// Each request is recorded, then answered by the first rule whose prompt matcher accepts it,
// else by the next queued answer, else by the fallback (500 "no scripted answer"). The
// server answers on its own threads: matchers and responders must not touch Qt objects of
// the test.
class ScriptedModelServer {
public:
    using Matcher = std::function<bool(const QString &prompt)>;
    using Responder = std::function<ModelAnswer(const ModelRequest &request)>;

    ScriptedModelServer();
    ~ScriptedModelServer();
    ScriptedModelServer(const ScriptedModelServer &) = delete;
    ScriptedModelServer &operator=(const ScriptedModelServer &) = delete;

    // "http://127.0.0.1:PORT": the model base address setting.
    QString baseUrl() const;
    int port() const;

    // Queued answers, used in order.
    void enqueue(ModelAnswer answer);
    void enqueueText(const QString &text) { enqueue(ModelAnswer::text(text)); }

    // Rules, tried in the order they were added. `times` < 0: the rule never wears out.
    void on(const QString &promptContains, ModelAnswer answer, int times = -1);
    void on(Matcher matcher, ModelAnswer answer, int times = -1);
    void on(Matcher matcher, Responder responder, int times = -1);

    void setFallback(ModelAnswer answer);

    // Every request so far, in arrival order.
    QList<ModelRequest> requests() const;
    int requestCount() const;
    ModelRequest lastRequest() const;
    // The prompts of all requests so far.
    QStringList prompts() const;
    int pendingAnswers() const;

    // Runs Qt's event loop until `count` requests have arrived or `timeoutMs` passed.
    bool waitForRequests(int count, int timeoutMs = 10000) const;

    // The body of a normal generateContent reply with one candidate per text.
    static QByteArray geminiReply(const QStringList &texts);
    static QByteArray geminiReply(const QStringList &texts, bool withUsage);
    static QByteArray geminiReply(const QString &text) { return geminiReply(QStringList{text}); }
    // The body `answer.texts` make for `request` (see ModelAnswer), and its content type.
    static QPair<QByteArray, QByteArray> render(const ModelRequest &request, const ModelAnswer &answer);
    // The tokens every reply with usage tells.
    static constexpr int kPromptTokens = 12;
    static constexpr int kReplyTokens = 34;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tolvane::test
