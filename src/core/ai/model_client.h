#pragma once

#include "core/ai/gemini.h"
#include "core/ai/model_call.h"
#include "core/ai/token_usage.h"
#include "core/base/error.h"
#include "core/settings/model_choice.h"

#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace tolvane {

class OFFDB;
class Preferences;
class SecretStore;
class Session;
struct Settings;

struct ModelResult {
    QString text;
    CallUsage usage;
};

// A reply with a status other than 200. The message is "Gemini API failed: STATUS - BODY"
// (or "Model API failed: ..." from an OpenAI-compatible service).
class ModelStatusError : public Error {
public:
    ModelStatusError(const QString &message, int status) : Error(message), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

// The system's one doorway to the model: every call of every screen comes here, and goes to
// the provider this computer chose (Gemini unless told otherwise), with the same prompt.
// Calls keep no state between them and may overlap; the choice and the key are read afresh
// for every call, so a change on My Account counts at once.
class ModelClient {
public:
    // `network` may be null: the client then makes its own manager.
    ModelClient(const Settings &settings, Session &session, Preferences &preferences, SecretStore &secrets,
                OFFDB &offdb, QNetworkAccessManager *network = nullptr);
    ~ModelClient();
    ModelClient(const ModelClient &) = delete;
    ModelClient &operator=(const ModelClient &) = delete;

    // Sends `prompt` and returns the model's text. Fails with ModelStatusError for a status
    // other than 200, with the lookup's error for a reply without text, with the session's
    // error when Gemini is chosen and nobody is logged in (before any request), with the
    // transport's error or the stall error when no reply arrives, and with "The model
    // service's reply was cut off before its end." when a stream stops early. No error text
    // holds the key. A call that got its reply adds its tokens to this month's sum (and to
    // `how.tally`).
    QCoro::Task<ModelResult> generate(QString prompt, ModelCall how = {});
    QCoro::Task<QString> call(QString prompt, ModelCall how = {});

    // The choices in force: the settings' defaults with the preferences over them.
    ModelChoice choice() const;
    TokenPrices prices() const;
    // The sum of this computer's calls in the month of `date`.
    QCoro::Task<TokenUsage> monthUsage(QDate date);

    // The time without any byte received after which a request fails (milliseconds).
    int stallTimeoutMs() const { return m_stallTimeoutMs; }

private:
    struct Wire;
    QCoro::Task<Wire> wireFor(const QString &prompt, bool stream);
    QCoro::Task<ModelResult> exchange(Wire wire, ModelCall how);
    QCoro::Task<> account(CallUsage usage, std::shared_ptr<TokenUsage> tally);

    const Settings &m_settings;
    int m_stallTimeoutMs;
    Session &m_session;
    Preferences &m_preferences;
    SecretStore &m_secrets;
    OFFDB &m_offdb;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    QNetworkAccessManager *m_network;
};

} // namespace tolvane
