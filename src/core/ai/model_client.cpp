/*
 * Sends a prompt to the chosen model provider and returns the reply's text with its token counts.
 * wireFor() turns the choice into a Wire that holds the request and the provider's own parsing
 * functions, so exchange() can run it without knowing which provider it is. A streamed reply
 * passes through an SseParser and the Wire's piece function into a StreamState that lives for one
 * call; any other reply is parsed once, when it has ended. After a success, account() adds the
 * tokens to the month's record before the caller gets the result.
 */
#include "core/ai/model_client.h"

#include "core/ai/openai.h"
#include "core/ai/sse.h"
#include "core/base/console.h"
#include "core/net/transfer_faults.h"
#include "core/session/preferences.h"
#include "core/session/session.h"
#include "core/settings/settings.h"
#include "core/store/offdb.h"
#include "core/store/secret_store.h"
#include "core/workflow/workflow.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <qcoro/qcoronetworkreply.h>

namespace tolvane {

namespace {

const QString kCutOff = QStringLiteral("The model service's reply was cut off before its end.");

// The character set named by a Content-Type value ("application/json; charset=UTF-8").
QByteArray charsetOf(const QByteArray &contentType) {
    // Part 0 is the media type itself, so the search starts at 1. The parameter name is matched in
    // any case, while the value keeps its own: 'text/plain; Charset="UTF-8"' gives UTF-8 without
    // the quotes.
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        if (part.toLower().startsWith("charset=")) {
            QByteArray name = part.mid(8).trimmed();
            // The size test keeps a lone quote mark from matching as both the opening and the
            // closing one.
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"')) name = name.mid(1, name.size() - 2);
            return name;
        }
    }
    return {};
}

// Falls back to UTF-8 both when no character set is named and when Qt has no decoder for the named
// one, so an odd header never makes the body unreadable by itself.
QString decodeBody(const QByteArray &bytes, const QByteArray &contentType) {
    const QByteArray charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) return decoder.decode(bytes);
    }
    return QString::fromUtf8(bytes);
}

// An empty, unreadable or negative setting means no price, which differs from "0", a known price
// of zero. The number is read with a decimal point whatever the system's locale: "2.5" is a price,
// "2,5" is not.
std::optional<double> priceOf(const QString &text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || value < 0) return std::nullopt;
    return value;
}

// The error of a request that got no HTTP reply. Qt's messages quote the address, and with
// it a Gemini key: the address is told without its query, and the key is taken out.
Error transportError(const QNetworkReply *raw, const QUrl &url, const QString &key) {
    QString message = raw->errorString();
    if (message.isEmpty()) message = QStringLiteral("The model service could not be reached");
    const QString bare = url.adjusted(QUrl::RemoveQuery).toString();
    // Qt may quote the address encoded, decoded or in display form, so each spelling is replaced.
    // redactKey() then covers a key quoted outside the address.
    for (const QString &form : {url.toString(QUrl::FullyEncoded), url.toString(), url.toDisplayString()})
        message.replace(form, bare);
    return Error(redactKey(message, key));
}

// What one event of a stream adds.
struct Piece {
    QString text;
    bool complete = false; // the stream told its end
    CallUsage usage;       // members absent when this event told none
};

// The JSON of one event; throws Error when it is none, or when the service reports an error
// in the middle of its stream.
Json eventJson(const QByteArray &data) {
    Json event;
    try {
        event = Json::parse(data.begin(), data.end());
    } catch (const std::exception &) {
        // The parser's own exception becomes an Error here because the stream handler in
        // exchange() catches only Error; another type would escape into Qt's signal delivery.
        throw Error(QStringLiteral("The model's reply could not be read: an event is not JSON"));
    }
    if (const Json &error = member(event, "error"); !error.is_null())
        throw Error(QStringLiteral("The model service stopped with an error: ") + jsonToText(error));
    return event;
}

// Whether a finish reason is given (a non-empty text).
bool finishGiven(const Json &reason) {
    return reason.is_string() && !reason.get<std::string>().empty();
}

// Joins the text parts of the first candidate, so parts "Hel" and "lo" give "Hello"; parts without
// text are skipped. One event can bring both text and the finish reason, and usage is read even
// when there are no candidates.
Piece geminiPiece(const QByteArray &data) {
    const Json event = eventJson(data);
    Piece piece;
    const Json &candidates = member(event, "candidates");
    if (candidates.is_array() && !candidates.empty()) {
        const Json &parts = member(member(candidates[0], "content"), "parts");
        if (parts.is_array())
            for (const Json &part : parts)
                if (const Json &t = member(part, "text"); t.is_string()) piece.text += fromStd(t.get<std::string>());
        piece.complete = finishGiven(member(candidates[0], "finishReason"));
    }
    piece.usage = geminiUsage(event);
    return piece;
}

Piece openAiPiece(const QByteArray &data) {
    Piece piece;
    // The end marker is not JSON, so it must be recognised before eventJson(), which would throw
    // on it.
    if (data.trimmed() == "[DONE]") {
        piece.complete = true;
        return piece;
    }
    const Json event = eventJson(data);
    const Json &choices = member(event, "choices");
    // With include_usage set, the token counts come in a late event whose choices array is empty.
    // That is why emptiness is tested and the usage is read outside this block.
    if (choices.is_array() && !choices.empty()) {
        if (const Json &t = member(member(choices[0], "delta"), "content"); t.is_string())
            piece.text = fromStd(t.get<std::string>());
        // A finish reason ends the reply as well as [DONE] does, so a service that leaves out the
        // marker is not taken for cut off.
        piece.complete = finishGiven(member(choices[0], "finish_reason"));
    }
    piece.usage = openAiUsage(event);
    return piece;
}

// What a stream has brought so far.
struct StreamState {
    SseParser parser;
    QString text;
    CallUsage usage;
    bool complete = false;
    QString error; // set when an event could not be taken; the request is then stopped
};

} // namespace

struct ModelClient::Wire {
    QNetworkRequest request;
    QByteArray body;
    QString key;           // for taking it out of error texts
    QString failurePrefix; // "Gemini API failed: "
    bool stream = false;
    // Reads one event of a stream; `whole` below reads a complete body instead. wireFor() sets
    // both for either provider, and `stream` decides which one exchange() uses.
    Piece (*piece)(const QByteArray &) = nullptr;
    std::function<ModelResult(const QString &)> whole;
};

ModelClient::ModelClient(const Settings &settings, Session &session, Preferences &preferences, SecretStore &secrets,
                         OFFDB &offdb, QNetworkAccessManager *network)
    : m_settings(settings), m_stallTimeoutMs(settings.stallTimeoutMs), m_session(session), m_preferences(preferences),
      m_secrets(secrets), m_offdb(offdb), m_network(network) {
    // m_ownNetwork is filled only when no manager was passed in; a passed one stays the caller's
    // and must outlive this client. Requests go through m_network in both cases.
    if (!m_network) {
        m_ownNetwork = std::make_unique<QNetworkAccessManager>();
        m_network = m_ownNetwork.get();
    }
}

// Defined here because destroying m_ownNetwork needs the full QNetworkAccessManager type, which
// the header only declares.
ModelClient::~ModelClient() = default;

ModelChoice ModelClient::choice() const {
    return m_preferences.modelChoice(m_settings);
}

TokenPrices ModelClient::prices() const {
    return {priceOf(m_settings.priceInputPerMillion), priceOf(m_settings.priceOutputPerMillion)};
}

// `prompt` is a reference that is read after a co_await, so the caller must keep the string alive
// until the task ends, as generate() does with its own parameter.
QCoro::Task<ModelClient::Wire> ModelClient::wireFor(const QString &prompt, bool stream) {
    const ModelChoice chosen = choice();
    Wire wire;
    wire.stream = stream;
    if (chosen.provider == ModelProvider::Gemini) {
        // The key is read for every call, so a key saved on the account screen counts at once.
        auto load = m_session.userData();
        const Json user = co_await std::move(load);
        const Json &keyValue = member(user, "api_key");
        wire.key = keyValue.is_null() ? QString() : jsonToText(keyValue);
        wire.request = QNetworkRequest(stream ? geminiStreamUrl(m_settings.modelBaseUrl, wire.key)
                                              : geminiUrl(m_settings.modelBaseUrl, wire.key));
        wire.body = geminiBody(prompt);
        wire.failurePrefix = QStringLiteral("Gemini API failed: ");
        wire.piece = &geminiPiece;
        wire.whole = [](const QString &body) {
            return ModelResult{geminiReplyText(body), geminiUsage(parseJson(body))};
        };
    } else {
        if (chosen.openAiBaseUrl.trimmed().isEmpty())
            throw Notice(QStringLiteral("No address is set for the OpenAI-compatible model service (My Account)."));
        auto read = m_secrets.read(QString::fromLatin1(kOpenAiKeyName));
        const std::optional<QString> key = co_await std::move(read);
        wire.key = key.value_or(QString());
        wire.request = QNetworkRequest(openAiUrl(chosen.openAiBaseUrl));
        // A local server may need no key; then no Authorization header is sent at all.
        if (!wire.key.isEmpty()) wire.request.setRawHeader("Authorization", "Bearer " + wire.key.toUtf8());
        wire.body = openAiBody(prompt, chosen.openAiModel, stream);
        wire.failurePrefix = QStringLiteral("Model API failed: ");
        wire.piece = &openAiPiece;
        // The braces evaluate left to right, so a body that is not JSON fails inside
        // openAiReplyText(), with its clearer message, before parseJson() is reached.
        wire.whole = [](const QString &body) {
            return ModelResult{openAiReplyText(body), openAiUsage(parseJson(body))};
        };
    }
    wire.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    if (stream) wire.request.setRawHeader("Accept", "text/event-stream");
    co_return wire;
}

// Giving an onText callback is what makes the call a streamed one; without it the reply is
// requested and read whole.
QCoro::Task<ModelResult> ModelClient::generate(QString prompt, ModelCall how) {
    auto build = wireFor(prompt, bool(how.onText));
    Wire wire = co_await std::move(build);
    auto run = exchange(std::move(wire), how);
    ModelResult result = co_await std::move(run);
    co_return result;
}

QCoro::Task<QString> ModelClient::call(QString prompt, ModelCall how) {
    auto run = generate(std::move(prompt), std::move(how));
    const ModelResult result = co_await std::move(run);
    co_return result.text;
}

// Posts the request, waits for its end and then judges the outcome in a fixed order: bad stream
// event, stall, transport failure, status other than 200, unusable content. Only a reply that
// passes them all is counted by account().
QCoro::Task<ModelResult> ModelClient::exchange(Wire wire, ModelCall how) {
    // The reply may still be emitting a signal when this coroutine resumes, so it is released with
    // deleteLater() and not deleted directly. The unique_ptr does this for every throw below too.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(m_network->post(wire.request, wire.body),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    QNetworkReply *raw = reply.get();
    watchForStall(raw, m_stallTimeoutMs);

    // Shared because the readyRead handler and this coroutine both use it.
    auto state = std::make_shared<StreamState>();
    // Before the headers arrive the attribute is invalid and reads as 0, so this is false until a
    // 200 is known.
    auto ok = [raw] { return raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200; };
    // Adds a batch of events to the state and hands onText the whole text so far, once per batch:
    // events "Hel" and "lo" arriving together cause one call with "Hello". It records an error
    // instead of throwing, since it also runs inside a Qt signal handler.
    auto take = [state, raw, piece = wire.piece, onText = how.onText](const QList<QByteArray> &events) {
        bool grew = false;
        for (const QByteArray &data : events) {
            if (!state->error.isEmpty()) return;
            try {
                const Piece p = piece(data);
                if (!p.text.isEmpty()) {
                    state->text += p.text;
                    grew = true;
                }
                // Later counts replace earlier ones and are not added up: events telling 5 and
                // then 12 output tokens leave 12. An event without counts keeps the last ones
                // known.
                if (p.usage.input) state->usage.input = p.usage.input;
                if (p.usage.output) state->usage.output = p.usage.output;
                // Once set, this stays set, because an event with only the usage can follow the
                // one with the finish reason.
                state->complete = state->complete || p.complete;
            } catch (const Error &e) {
                // The message must be stored before abort(), which can emit finished at once; the
                // code after the await relies on finding it.
                state->error = e.message();
                raw->abort();
                return;
            }
        }
        if (grew && onText) onText(state->text);
    };
    if (wire.stream) {
        // The pieces of a 200 stream are read as they come; any other reply is read whole.
        QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, state, ok, take] {
            // Bytes of a reply other than 200 stay in the buffer, so the status branch below can
            // still read the full error body.
            if (!ok() || !state->error.isEmpty()) return;
            take(state->parser.feed(raw->readAll()));
        });
    }

    co_await raw;

    const auto fail = [&wire](const QString &message) { return Error(redactKey(message, wire.key)); };
    // Tested first because the abort() in `take` also leaves a transport error on the reply, which
    // would hide the real cause.
    if (!state->error.isEmpty()) throw fail(state->error);
    if (stalledOut(raw)) throw Error(stallMessage(QStringLiteral("The model service"), m_stallTimeoutMs));
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt sets an error for statuses such as 404 too, so testing for just any error would keep
    // those replies from the status branch below. An invalid status means that no HTTP reply came.
    if (!status.isValid() || isTransportError(raw->error())) {
        // A stream that began (status 200) and broke off.
        if (wire.stream && ok()) throw Error(kCutOff);
        throw transportError(raw, wire.request.url(), wire.key);
    }
    const QByteArray contentType = raw->rawHeader("Content-Type");
    if (status.toInt() != 200) {
        const QString body = decodeBody(raw->readAll(), contentType);
        throw ModelStatusError(
            redactKey(wire.failurePrefix + QString::number(status.toInt()) + QStringLiteral(" - ") + body, wire.key),
            status.toInt());
    }

    ModelResult result;
    if (wire.stream) {
        // Takes the bytes that arrived after the last readyRead was handled; the parser still
        // holds any unfinished line from before.
        take(state->parser.feed(raw->readAll()));
        if (!state->error.isEmpty()) throw fail(state->error);
        // A connection can close cleanly in mid-reply. Without this test, a text that stopped at
        // "Hel" would pass as the full answer.
        if (!state->complete) throw Error(kCutOff);
        if (state->text.isEmpty()) throw Error(QStringLiteral("The model's reply holds no text"));
        result = ModelResult{state->text, state->usage};
    } else {
        try {
            result = wire.whole(decodeBody(raw->readAll(), contentType));
        } catch (const Error &e) {
            throw fail(e.message());
        }
    }
    auto note = account(result.usage, how.tally);
    co_await std::move(note);
    co_return result;
}

QCoro::Task<> ModelClient::account(CallUsage usage, std::shared_ptr<TokenUsage> tally) {
    TokenUsage one;
    one.add(usage);
    // The caller's tally is optional and is updated before the store is touched, so it counts the
    // call even when the write below fails.
    if (tally) tally->add(one);
    const QString month = usageMonthId(QDate::currentDate());
    try {
        // The new sum is worked out inside the callback, from the record handed to it. `month` is
        // fixed beforehand, so the key and the record's id agree even if midnight passes.
        auto write = m_offdb.change(QString::fromLatin1(kModelUsageTable), month,
                                    [month, one](Json record) { return addUsageToMonth(record, month, one); });
        co_await std::move(write);
    } catch (const std::exception &e) {
        // The reply is what the user waits for; a sum that could not be written is only told.
        consoleLine(QStringLiteral("The model usage could not be recorded: ") + errorText(e));
    }
}

QCoro::Task<TokenUsage> ModelClient::monthUsage(QDate date) {
    auto read = m_offdb.get(QString::fromLatin1(kModelUsageTable), usageMonthId(date));
    const Json record = co_await std::move(read);
    // A month without a record is read as null and gives a sum of zeros.
    co_return usageOfMonth(record.is_object() ? record : Json());
}

} // namespace tolvane
