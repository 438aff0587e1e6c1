#pragma once

#include "json/json.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace tolvane {

class Session;
struct Settings;

// The model's name and the path of its generateContent endpoint below the base address.
inline constexpr const char *kGeminiPath = "/v1beta/models/gemini-2.0-flash:generateContent";

// A reply of the model service as it arrived: the HTTP status and the body decoded as text in
// the character set its Content-Type names (UTF-8 when it names none).
struct ModelReply {
    int status = 0;
    QString body;
};

// The generateContent address for `key`: the base address, the endpoint path and "?key=" with
// the key percent-encoded (a real key has only unreserved characters and stays as it is;
// anything else cannot add or change parameters).
QUrl geminiUrl(const QString &baseUrl, const QString &key);

// The request body: {"contents":[{"parts":[{"text": prompt}]}]} as compact UTF-8 JSON.
QByteArray geminiBody(const QString &prompt);

// The text at candidates[0].content.parts[0].text of a status-200 reply body. Throws Error
// when the body is not JSON or the path is missing or holds no text.
QString geminiReplyText(const QString &body);

// `text` with every occurrence of `key` (raw or percent-encoded) and every "key=..." query
// value replaced by a mark, so that no error or console line can carry the key.
QString redactKey(const QString &text, const QString &key);

// Prepares a model reply that should hold JSON for parsing: trims, removes every "```json",
// then every remaining "```", and trims again.
QString cleanJson(const QString &text);

// The system's one doorway to the model. Calls keep no state between them and may overlap.
class GeminiClient {
public:
    // `network` may be null: the client then makes its own manager.
    GeminiClient(const Settings &settings, Session &session, QNetworkAccessManager *network = nullptr);
    ~GeminiClient();
    GeminiClient(const GeminiClient &) = delete;
    GeminiClient &operator=(const GeminiClient &) = delete;

    // Sends `prompt` with the current user's API key (read afresh for every call) and returns
    // the model's text. Fails with "Gemini API failed: STATUS - BODY" for a status other than
    // 200, with the lookup's error for a 200 reply without text, with the session's error
    // when nobody is logged in (before any request), and with the transport's error (or the
    // stall error) when no reply arrives. No error text holds the key.
    QCoro::Task<QString> callGemini(QString prompt);

    // Sends the generateContent request for `prompt` with `key` and returns the reply
    // whatever its status. Fails only when no HTTP reply arrives: a transport error, or no
    // byte received for the stall time-out. The error texts never hold the key.
    QCoro::Task<ModelReply> send(QString prompt, QString key);

    // The time without any byte received after which a request fails (milliseconds).
    int stallTimeoutMs() const { return m_stallTimeoutMs; }

private:
    QString m_baseUrl;
    int m_stallTimeoutMs;
    Session &m_session;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    QNetworkAccessManager *m_network;
};

} // namespace tolvane
