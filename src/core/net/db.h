#pragma once

#include "core/base/error.h"
#include "core/json/json.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QNetworkRequest;
class QNetworkReply;

namespace tolvane {

struct Settings;

// Throws Error with the reply's `error` member when the backend refused a write: the one
// check every caller of post, put, update and del makes.
void requireAccepted(const Json &reply);

// What a record request answered with 401 says: the session is missing, expired or ended
// (at a password change or reset elsewhere), and only a new log-in gives another.
inline const QString kSessionEnded = QStringLiteral("Your session has ended. Log out and log in again to continue.");

// A request that got no answer from the backend: no connection, a stall, or a gateway that
// says the backend behind it does not answer (502, 503, 504). Work that can wait for the
// backend (a publication) waits on this, and fails on any other error.
class ServerUnreachable : public Error {
public:
    using Error::Error;
};

// Query parameters in the order in which they were added.
using QueryParams = std::vector<std::pair<QString, QString>>;

// What `get` asks for: every filter (name → text, in order), then limit, then offset.
struct GetArgs {
    Json filters = Json::object();
    std::optional<qint64> id{};
    std::optional<qint64> limit{};
    std::optional<qint64> offset{};
};

// What the accounts endpoint answered: the status and the decoded body (a refusal's body is
// an object with an `error` member, as for the record writes).
struct AccountReply {
    int status = 0;
    Json body;
    bool accepted() const { return status >= 200 && status < 300; }
};

// The remote data client: each operation is one request to the backend's record endpoint
// (or its accounts endpoint), with the session as bearer credential, returning the decoded
// JSON reply. Keeps no state between calls and never retries, with one exception: a request
// refused with 401 (the session has ended) waits for the session renewer, when one is set, and
// is sent once more with the new session when it renewed one. Failures are tolvane::Error,
// and ServerUnreachable when no answer came: a transport error, a reply cut short after its
// status (never taken for a complete one), or a peer that went quiet for the stall time-out.
class Db {
public:
    using TokenSource = std::function<QCoro::Task<QString>()>;
    // Asked when a request's session has ended: true once a new session is held (the user
    // logged in again), false when there is none (the user declined).
    using SessionRenewer = std::function<QCoro::Task<bool>()>;

    // `network` may be null: Db then owns one. The token is asked for at each request (the
    // session changes at log-in and log-out); none is sent while it is empty.
    // A request that receives and sends nothing for `stallTimeoutMs` fails.
    Db(QString databaseUrl, QString authUrl, TokenSource token, QNetworkAccessManager *network = nullptr,
       int stallTimeoutMs = 30000);
    Db(const Settings &settings, TokenSource token, QNetworkAccessManager *network = nullptr);
    ~Db();
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    // The request URL: database URL, "?path=", table "/" word "/" id part, then "&" and the
    // form-encoded parameters when there are any.
    QString api(const QString &table, const QString &word, const QString &idPart, const QueryParams &query = {}) const;
    // Form encoding: A-Z a-z 0-9 - . _ ~ as they are, space as "+", the rest as %XX of UTF-8.
    static QString formEncode(const QString &text);

    // A list of records (no id) or one record / null (with an id). Fails on any status but
    // 200 with "Failed to fetch data: " and the reply body.
    QCoro::Task<Json> get(QString table, GetArgs args = {});
    // The decoded reply. A refusal (any status outside 2xx) always comes back as an object with
    // an `error` member: the server's own, or one naming the status; see requireAccepted.
    QCoro::Task<Json> post(QString table, Json record);
    QCoro::Task<Json> put(QString table, qint64 id, Json record);
    // `lockPassword`, when not empty, opens a locked questionnaire for the write.
    QCoro::Task<Json> update(QString table, qint64 id, Json fields, QString lockPassword = {});
    QCoro::Task<Json> del(QString table, qint64 id);

    // Adds to questionnaire `id` the questions and submissions in `body` that the backend
    // lacks ({"questions", "submissions", "locked", "gpsEnabled"}), in one transaction; the
    // reply says how many were added. Refusals as for the writes; a gateway's 502 to 504
    // throws ServerUnreachable.
    QCoro::Task<Json> publish(qint64 id, Json body, QString lockPassword = {});
    // Whether `password` opens the lock of questionnaire `id`, which the backend keeps (as a
    // hash) and checks.
    QCoro::Task<bool> checkLock(qint64 id, QString password);

    // POST of `body` to the accounts endpoint's `operation` ("login", "reset/request", ...),
    // with `session` as the credential when given (a log-out sends the session it ends).
    QCoro::Task<AccountReply> account(QString operation, Json body, std::optional<QString> session = std::nullopt);

    // How many records match the filters, for paging; nullopt when the backend does not
    // answer a count (the caller then treats a full page as a sign that another follows).
    QCoro::Task<std::optional<qint64>> count(QString table, Json filters = Json::object());

    // Sets (`password` not empty), changes or removes (`password` empty) the lock of
    // questionnaire `id`; `current` is the proof where the backend holds a lock. The decoded
    // reply; refusals as for the writes, a gateway's 502 to 504 throws ServerUnreachable.
    QCoro::Task<Json> lock(qint64 id, QString current, QString password);

    // Share links of questionnaire `id` (its owner's or an administrator's): a new one, with
    // `settings` {"closes": seconds since 1970, "maxAnswers": n} (each optional), whose reply
    // holds the link's code this once; the links, without codes; closing link `link`. The
    // decoded reply; refusals as for the writes, a gateway's 502 to 504 throws
    // ServerUnreachable.
    QCoro::Task<Json> share(qint64 id, Json settings);
    QCoro::Task<Json> shareLinks(qint64 id);
    QCoro::Task<Json> closeLink(qint64 id, qint64 link);

    // Whether the session is still one the backend takes, asked with the user record `userId`
    // (nothing is renewed): false on 401, true on any answer but 401; ServerUnreachable when
    // none comes.
    QCoro::Task<bool> sessionAlive(qint64 userId);

    void setSessionRenewer(SessionRenewer renewer) { m_renewer = std::move(renewer); }

    // Whether the token may be sent to `url`: HTTPS, or plain HTTP to a loopback address.
    static bool safeEndpoint(const QString &url);

private:
    // POST or GET of a questionnaire's own operation (publish, lock, share, ...): the decoded
    // reply, a gateway's 502 to 504 thrown as ServerUnreachable.
    QCoro::Task<Json> questionnaireOperation(QString operation, qint64 id, QByteArray method, std::optional<Json> body,
                                             std::vector<std::pair<QByteArray, QByteArray>> headers = {});
    struct Reply {
        int status = 0;
        QString body;
    };
    QCoro::Task<Reply> send(QString url, QByteArray method, std::optional<Json> body,
                            std::vector<std::pair<QByteArray, QByteArray>> headers = {},
                            std::optional<QString> session = std::nullopt);
    // send with the session of the token source; a 401 waits for the session renewer and,
    // when it renewed the session, is sent again.
    QCoro::Task<Reply> sendRenewing(QString url, QByteArray method, std::optional<Json> body,
                                    std::vector<std::pair<QByteArray, QByteArray>> headers = {});
    // The reply of a write: replyBody, except that a 401 says the session has ended.
    static Json writeReply(const Reply &r);
    // The decoded body, or for a refusal the server's `error` object (or one naming the status).
    static Json replyBody(const Reply &r);
    static QueryParams filterParams(const Json &filters);

    QString m_databaseUrl;
    QString m_authUrl;
    TokenSource m_tokenSource;
    SessionRenewer m_renewer;
    QNetworkAccessManager *m_network;
    int m_stallTimeoutMs;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
};

// Text of a reply body in the character set its content-type names (ISO-8859-1 when none).
QString decodeReplyBody(const QByteArray &bytes, const QByteArray &contentType);

} // namespace tolvane
