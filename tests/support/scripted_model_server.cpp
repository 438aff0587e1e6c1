/*
 * Plays a language model service on a loopback port, speaking both the Gemini and the OpenAI chat
 * dialect. httplib threads run `State::handle`, which records a request, picks its answer from the
 * rules, then the queue, then the fallback, and shapes the texts to the dialect and streaming mode
 * the request asks for. The test's thread scripts and inspects the same `State` through the public
 * methods, with one mutex between them. Answers that wait do so on a condition variable, which the
 * destructor signals so that shutdown isn't held up.
 */
#include "scripted_model_server.h"

#include "core/json/json.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <httplib.h>
#include <mutex>
#include <thread>

namespace tolvane::test {

QByteArray ModelRequest::header(const QByteArray &name) const {
    for (const auto &[n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

QString ModelRequest::param(const QString &name) const {
    for (const auto &[n, v] : params)
        if (n == name) return v;
    return {};
}

// The header name matches in any case, but the scheme must read exactly "Bearer "; its 7
// characters are cut off.
QString ModelRequest::bearer() const {
    const QByteArray value = header("Authorization");
    if (!value.startsWith("Bearer ")) return {};
    return QString::fromUtf8(value.mid(7));
}

bool ModelRequest::openAi() const {
    return path.endsWith(QStringLiteral("/chat/completions"));
}

// The Gemini dialect asks for streaming in the path, the OpenAI one by a "stream" flag in the
// body. A body that doesn't parse counts as not streamed.
bool ModelRequest::streamed() const {
    if (!openAi()) return path.contains(QStringLiteral(":streamGenerateContent"));
    try {
        const Json parsed = Json::parse(body.begin(), body.end());
        return parsed.value("stream", false);
    } catch (const std::exception &) {
        return false;
    }
}

// Takes the last message of an OpenAI request, but the first part of the first content of a Gemini
// one. A body of another shape makes the JSON calls throw and gives an empty string, which the
// rules' matchers then see.
QString ModelRequest::prompt() const {
    try {
        const Json parsed = Json::parse(body.begin(), body.end());
        const Json &text = openAi() ? parsed.at("messages").back().at("content")
                                    : parsed.at("contents").at(0).at("parts").at(0).at("text");
        if (text.is_string()) return fromStd(text.get<std::string>());
    } catch (const std::exception &) {
    }
    return {};
}

ModelAnswer ModelAnswer::text(const QString &text) {
    return candidates({text});
}

// Keeps the texts beside a ready Gemini body, because the dialect is known only when a request
// arrives: `handle` renders the texts again for a 200 answer.
ModelAnswer ModelAnswer::candidates(const QStringList &texts) {
    ModelAnswer a = raw(200, ScriptedModelServer::geminiReply(texts));
    a.texts = texts;
    return a;
}

// Leaves `texts` empty, which is what makes `handle` send this body unchanged in either dialect.
ModelAnswer ModelAnswer::raw(int status, const QByteArray &body, const QByteArray &contentType) {
    ModelAnswer a;
    a.status = status;
    a.body = body;
    a.contentType = contentType;
    return a;
}

// Builds a Gemini-style error object, also sent as it is to OpenAI requests. 429 is named
// "RESOURCE_EXHAUSTED"; a status outside the table, such as 404, becomes "UNKNOWN".
ModelAnswer ModelAnswer::error(int status, const QString &message) {
    static const QHash<int, const char *> names{{400, "INVALID_ARGUMENT"},
                                                {403, "PERMISSION_DENIED"},
                                                {429, "RESOURCE_EXHAUSTED"},
                                                {500, "INTERNAL"},
                                                {503, "UNAVAILABLE"}};
    const Json body = {
        {"error", {{"code", status}, {"message", toStd(message)}, {"status", names.value(status, "UNKNOWN")}}}};
    return raw(status, QByteArray::fromStdString(body.dump(2)));
}

// With a status other than 200 the texts aren't rendered again, so the half that goes out comes
// from the Gemini body built here.
ModelAnswer ModelAnswer::drop(int status) {
    ModelAnswer a = text(QStringLiteral("This reply is cut off before its end."));
    a.kind = Kind::Drop;
    a.status = status;
    return a;
}

ModelAnswer ModelAnswer::stall() {
    ModelAnswer a;
    a.kind = Kind::Stall;
    return a;
}

ModelAnswer ModelAnswer::stallAfterHeaders() {
    ModelAnswer a = text(QStringLiteral("This reply stops in the middle."));
    a.kind = Kind::StallAfterHeaders;
    return a;
}

// `pieces` counts slices of the rendered body, not of the text, so a slice can end inside an event
// or a JSON string. Zero or less means one byte at a time.
ModelAnswer ModelAnswer::trickle(const QString &text, int pieceDelayMs, int pieces) {
    ModelAnswer a = ModelAnswer::text(text);
    a.kind = Kind::Trickle;
    a.pieceDelayMs = pieceDelayMs;
    a.pieces = pieces;
    return a;
}

ModelAnswer ModelAnswer::truncated(const QString &text) {
    ModelAnswer a = ModelAnswer::text(text);
    a.kind = Kind::Truncated;
    return a;
}

// `render` reads the flag; the stored body is rebuilt so that it agrees. A raw answer has no texts
// and keeps its bytes.
ModelAnswer ModelAnswer::withoutUsage() const {
    ModelAnswer a = *this;
    a.withUsage = false;
    if (!a.texts.isEmpty() && a.status == 200) a.body = ScriptedModelServer::geminiReply(a.texts, false);
    return a;
}

// Has no effect on a `stall()` answer, since `handle` takes that branch before it looks at the
// delay.
ModelAnswer ModelAnswer::after(int ms) const {
    ModelAnswer a = *this;
    a.delayMs = ms;
    return a;
}

// What the httplib threads and the test's thread share. The mutex guards `stopping`, `queue`,
// `rules`, `fallback` and `requests`; `port` is read without it because it is set before the
// listening thread starts.
struct ScriptedModelServer::State {
    struct Rule {
        Matcher matcher;
        Responder responder;
        // Matches left: a positive number counts down, 0 means used up, and a negative number
        // never runs out.
        int times;
    };

    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable stopped; // wakes delayed and stalled answers when the server stops
    bool stopping = false;
    std::deque<ModelAnswer> queue;
    std::vector<Rule> rules;
    ModelAnswer fallback =
        ModelAnswer::error(500, QStringLiteral("The scripted model server has no answer for this request."));
    QList<ModelRequest> requests;

    static ModelRequest record(const httplib::Request &req) {
        ModelRequest r;
        r.method = QByteArray::fromStdString(req.method);
        r.path = fromStd(req.path);
        r.target = QByteArray::fromStdString(req.target);
        for (const auto &[name, value] : req.headers)
            r.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
        // The parameters in the order they stand in the target (the parsed map sorts them).
        const auto query = r.target.indexOf('?');
        if (query >= 0) {
            for (const QByteArray &pair : r.target.mid(query + 1).split('&')) {
                if (pair.isEmpty()) continue;
                const auto eq = pair.indexOf('=');
                // Only the first "=" divides: "k=a=b" gives "k" and "a=b", and a bare "k" gets an
                // empty value.
                const QByteArray name = eq < 0 ? pair : pair.left(eq);
                const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
                // Plus signs must turn into spaces before percent-decoding, or an encoded plus
                // would be lost too: "a+b%2Bc" becomes "a b+c".
                auto decode = [](QByteArray s) {
                    return QString::fromUtf8(QByteArray::fromPercentEncoding(s.replace('+', ' ')));
                };
                r.params.append({decode(name), decode(value)});
            }
        }
        r.body = QByteArray::fromStdString(req.body);
        return r;
    }

    // The first matching rule wins, in the order they were added, and leaves the queue untouched.
    // Matchers and responders run here on an httplib thread with the mutex held, so they must not
    // call server methods that lock it, such as `enqueue` or `requests`: the mutex isn't recursive
    // and the call would deadlock.
    ModelAnswer choose(const ModelRequest &request) {
        // Called with the mutex held.
        const QString prompt = request.prompt();
        for (auto it = rules.begin(); it != rules.end(); ++it) {
            if (it->times == 0 || !it->matcher(prompt)) continue;
            // A rule added with times 2 goes to 1, then 0; the third matching prompt falls through
            // to later rules, the queue or the fallback.
            if (it->times > 0) --it->times;
            return it->responder(request);
        }
        if (!queue.empty()) {
            ModelAnswer a = queue.front();
            queue.pop_front();
            return a;
        }
        return fallback;
    }

    void handle(const httplib::Request &req, httplib::Response &res) {
        ModelRequest request = record(req);
        ModelAnswer answer;
        {
            // Recording and choosing under one lock hands out queued answers in the order of
            // `requests`. The waits below release the mutex, so other requests are still served
            // meanwhile.
            std::unique_lock lock(mutex);
            requests.append(request);
            answer = choose(request);
            if (answer.kind == ModelAnswer::Kind::Stall) {
                stopped.wait(lock, [this] { return stopping; });
                res.status = 503;
                return;
            }
            // Stopping the server ends the delay early; the answer is then still prepared as
            // usual.
            if (answer.delayMs > 0)
                stopped.wait_for(lock, std::chrono::milliseconds(answer.delayMs), [this] { return stopping; });
        }
        res.status = answer.status;
        // Only a 200 answer with texts is shaped to the request. Errors and raw answers keep the
        // body and content type they were made with.
        if (!answer.texts.isEmpty() && answer.status == 200) {
            const auto [body, type] = ScriptedModelServer::render(request, answer);
            answer.body = body;
            answer.contentType = type;
        }
        // The Content-Length matches the shortened body, so the transfer itself succeeds and only
        // the content is broken: of 101 bytes, 50 arrive as a complete reply.
        if (answer.kind == ModelAnswer::Kind::Truncated) {
            res.set_content(answer.body.left(answer.body.size() / 2).toStdString(), answer.contentType.toStdString());
            return;
        }
        if (answer.kind == ModelAnswer::Kind::Drop) {
            // httplib calls the provider after `handle` has returned, so the lambda needs its own
            // copy of the body. The full size is announced although only half is written.
            const std::string body = answer.body.toStdString();
            res.set_content_provider(body.size(), answer.contentType.toStdString(),
                                     [body](size_t offset, size_t, httplib::DataSink &sink) {
                                         if (offset == 0) sink.write(body.data(), body.size() / 2);
                                         return false; // closes the connection mid-body
                                     });
            return;
        }
        if (answer.kind == ModelAnswer::Kind::StallAfterHeaders) {
            const std::string body = answer.body.toStdString();
            res.set_content_provider(body.size(), answer.contentType.toStdString(),
                                     [this, body](size_t offset, size_t, httplib::DataSink &sink) {
                                         // The first call sends half the body and reports success;
                                         // httplib then asks for the rest with a non-zero offset,
                                         // and that call blocks until the server stops.
                                         if (offset == 0) return sink.write(body.data(), body.size() / 2);
                                         std::unique_lock lock(mutex);
                                         stopped.wait(lock, [this] { return stopping; });
                                         return false;
                                     });
            return;
        }
        if (answer.kind == ModelAnswer::Kind::Trickle) {
            const std::string body = answer.body.toStdString();
            const size_t count = answer.pieces > 0 ? size_t(answer.pieces) : body.size();
            // Rounds up so that no extra piece is needed: 100 bytes in 3 pieces gives 34, 34 and
            // 32. The inner `max` avoids dividing by zero for an empty body, and the outer one
            // keeps each piece at least a byte long.
            const size_t piece = std::max<size_t>(1, (body.size() + count - 1) / std::max<size_t>(1, count));
            const int pause = answer.pieceDelayMs;
            res.set_content_provider(
                body.size(), answer.contentType.toStdString(),
                [this, body, piece, pause](size_t offset, size_t length, httplib::DataSink &sink) {
                    std::unique_lock lock(mutex);
                    // The pause comes before each piece, the first included. A true result means
                    // the server is stopping, and returning false ends the reply there.
                    if (stopped.wait_for(lock, std::chrono::milliseconds(pause), [this] { return stopping; }))
                        return false;
                    // Writing to a slow client may block, and must not hold up the other requests
                    // or the test's own calls meanwhile.
                    lock.unlock();
                    return sink.write(body.data() + offset, std::min(piece, length));
                });
            return;
        }
        res.set_content(answer.body.toStdString(), answer.contentType.toStdString());
    }
};

ScriptedModelServer::ScriptedModelServer() : m_state(std::make_unique<State>()) {
    // The handlers and the thread use this address, so the `State` has to outlive them; the
    // destructor joins the thread before the members go.
    State *s = m_state.get();
    auto handler = [s](const httplib::Request &req, httplib::Response &res) { s->handle(req, res); };
    s->server.Post(".*", handler);
    s->server.Get(".*", handler);
    // Binding apart from listening makes the port known before the thread starts.
    s->port = s->server.bind_to_any_port("127.0.0.1");
    if (s->port <= 0) qFatal("The scripted model server could not bind a loopback port");
    s->thread = std::thread([s] { s->server.listen_after_bind(); });
    // stop() does nothing before the server runs: wait until it does.
    while (!s->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The order matters. Setting the flag under the mutex keeps a waiter from checking it and then
// missing the signal. Waiters are woken before the join because the listening thread finishes only
// once its handlers have, and a stalled one would otherwise block it for good.
ScriptedModelServer::~ScriptedModelServer() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->stopped.notify_all();
    m_state->server.stop();
    m_state->thread.join();
}

QString ScriptedModelServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_state->port);
}

int ScriptedModelServer::port() const {
    return m_state->port;
}

void ScriptedModelServer::enqueue(ModelAnswer answer) {
    std::lock_guard lock(m_state->mutex);
    m_state->queue.push_back(std::move(answer));
}

void ScriptedModelServer::on(const QString &promptContains, ModelAnswer answer, int times) {
    on([promptContains](const QString &prompt) { return prompt.contains(promptContains); }, std::move(answer), times);
}

void ScriptedModelServer::on(Matcher matcher, ModelAnswer answer, int times) {
    on(
        std::move(matcher), [answer](const ModelRequest &) { return answer; }, times);
}

// Rules are appended and searched from the front, so a specific rule has to be added before a
// broader one that would also match.
void ScriptedModelServer::on(Matcher matcher, Responder responder, int times) {
    std::lock_guard lock(m_state->mutex);
    m_state->rules.push_back({std::move(matcher), std::move(responder), times});
}

void ScriptedModelServer::setFallback(ModelAnswer answer) {
    std::lock_guard lock(m_state->mutex);
    m_state->fallback = std::move(answer);
}

// Returns a copy taken under the lock, so the caller can walk it while more requests arrive.
QList<ModelRequest> ScriptedModelServer::requests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

int ScriptedModelServer::requestCount() const {
    std::lock_guard lock(m_state->mutex);
    return int(m_state->requests.size());
}

ModelRequest ScriptedModelServer::lastRequest() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->requests.isEmpty() ? ModelRequest{} : m_state->requests.last();
}

QStringList ScriptedModelServer::prompts() const {
    QStringList out;
    // Loops over a snapshot, so the JSON is parsed without holding the mutex.
    for (const ModelRequest &r : requests())
        out << r.prompt();
    return out;
}

// Counts queued answers only; rules with uses left don't show here.
int ScriptedModelServer::pendingAnswers() const {
    std::lock_guard lock(m_state->mutex);
    return int(m_state->queue.size());
}

// A request counts as soon as it is recorded, before any delay or stall, so true doesn't mean that
// its reply was sent. Events are processed between checks so that a Qt client on the calling
// thread can send its request.
bool ScriptedModelServer::waitForRequests(int count, int timeoutMs) const {
    QElapsedTimer clock;
    clock.start();
    while (requestCount() < count) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

namespace {

// `text` in up to three pieces of about equal length, never splitting a surrogate pair.
QStringList piecesOf(const QString &text) {
    QStringList out;
    // A third, rounded up: 10 characters give pieces of 4, 4 and 2, while 4 characters give just
    // two of 2.
    const qsizetype step = std::max<qsizetype>(1, (text.size() + 2) / 3);
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = std::min(text.size(), at + step);
        if (end < text.size() && text[end].isLowSurrogate()) ++end;
        out << text.mid(at, end - at);
        at = end;
    }
    // An empty text still needs one piece, or the Gemini stream would have no chunk to carry its
    // finish reason.
    if (out.isEmpty()) out << QString();
    return out;
}

// `dump()` without an indent stays on one line, with newlines inside strings escaped, so the event
// needs a single "data:" line; the blank line ends it.
QByteArray event(const Json &data) {
    return "data: " + QByteArray::fromStdString(data.dump()) + "\r\n\r\n";
}

} // namespace

// Returns the body and its content type. Dialect and streaming come from the request, so one
// scripted answer serves all four combinations.
QPair<QByteArray, QByteArray> ScriptedModelServer::render(const ModelRequest &request, const ModelAnswer &answer) {
    const Json geminiUsage = {{"promptTokenCount", kPromptTokens},
                              {"candidatesTokenCount", kReplyTokens},
                              {"totalTokenCount", kPromptTokens + kReplyTokens}};
    const Json openAiUsage = {{"prompt_tokens", kPromptTokens},
                              {"completion_tokens", kReplyTokens},
                              {"total_tokens", kPromptTokens + kReplyTokens}};
    const QByteArray json = "application/json; charset=UTF-8";
    const QByteArray sse = "text/event-stream; charset=utf-8";
    if (!request.openAi()) {
        if (!request.streamed()) return {geminiReply(answer.texts, answer.withUsage), json};
        // A stream carries the first candidate only, as the service streams one.
        QByteArray body;
        const QStringList pieces = piecesOf(answer.texts.value(0));
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            Json candidate = {
                {"content", {{"parts", Json::array({Json{{"text", toStd(pieces[i])}}})}, {"role", "model"}}}};
            const bool last = i + 1 == pieces.size();
            if (last) candidate["finishReason"] = "STOP";
            Json chunk = {{"candidates", Json::array({candidate})}};
            if (answer.withUsage)
                chunk["usageMetadata"] = last ? geminiUsage : Json{{"promptTokenCount", kPromptTokens}};
            chunk["modelVersion"] = "gemini-2.0-flash";
            body += event(chunk);
        }
        return {body, sse};
    }
    if (!request.streamed()) {
        Json choices = Json::array();
        for (qsizetype i = 0; i < answer.texts.size(); ++i)
            choices.push_back({{"index", i},
                               {"message", {{"role", "assistant"}, {"content", toStd(answer.texts[i])}}},
                               {"finish_reason", "stop"}});
        Json reply = {
            {"id", "chatcmpl-scripted"}, {"object", "chat.completion"}, {"model", "scripted"}, {"choices", choices}};
        if (answer.withUsage) reply["usage"] = openAiUsage;
        return {QByteArray::fromStdString(reply.dump(2)), json};
    }
    QByteArray body;
    // `finish` is null in each chunk but the closing one, which pairs an empty delta with "stop".
    auto chunk = [](const Json &delta, const Json &finish) {
        return Json{{"id", "chatcmpl-scripted"},
                    {"object", "chat.completion.chunk"},
                    {"model", "scripted"},
                    {"choices", Json::array({Json{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}})}};
    };
    body += event(chunk({{"role", "assistant"}, {"content", ""}}, nullptr));
    for (const QString &piece : piecesOf(answer.texts.value(0)))
        body += event(chunk({{"content", toStd(piece)}}, nullptr));
    body += event(chunk(Json::object(), "stop"));
    // The usage event comes after the "stop" chunk and has an empty `choices` array, so a client
    // can't count on a first choice in each event.
    if (answer.withUsage)
        body += event({{"id", "chatcmpl-scripted"},
                       {"object", "chat.completion.chunk"},
                       {"choices", Json::array()},
                       {"usage", openAiUsage}});
    // Written by hand because the end marker isn't JSON; `event` would put quotes around it.
    body += "data: [DONE]\r\n\r\n";
    return {body, sse};
}

QByteArray ScriptedModelServer::geminiReply(const QStringList &texts) {
    return geminiReply(texts, true);
}

// Makes one candidate per text, so an empty list gives an empty `candidates` array rather than
// none.
QByteArray ScriptedModelServer::geminiReply(const QStringList &texts, bool withUsage) {
    Json candidates = Json::array();
    for (const QString &t : texts) {
        candidates.push_back({{"content", {{"parts", Json::array({Json{{"text", toStd(t)}}})}, {"role", "model"}}},
                              {"finishReason", "STOP"},
                              {"avgLogprobs", -0.25}});
    }
    Json body = {{"candidates", candidates}};
    if (withUsage)
        body["usageMetadata"] = {{"promptTokenCount", kPromptTokens},
                                 {"candidatesTokenCount", kReplyTokens},
                                 {"totalTokenCount", kPromptTokens + kReplyTokens}};
    body["modelVersion"] = "gemini-2.0-flash";
    return QByteArray::fromStdString(body.dump(2));
}

} // namespace tolvane::test
