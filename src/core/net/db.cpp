/*
 * Talks to the backend over HTTP, turning calls on tables, questionnaires and accounts into
 * requests and the replies into JSON. Most calls build a URL with api and go through sendRenewing,
 * which wraps send and repeats a request once after a 401 if the session could be renewed. Failure
 * takes two forms: get throws on a refusal, while the writing calls return an object with an
 * `error` member that requireAccepted can turn into an exception. ServerUnreachable is kept for a
 * missing, stalled or broken answer and, in some calls, for a gateway without its backend.
 */
#include "core/net/db.h"

#include "core/base/error.h"
#include "core/net/transfer_faults.h"
#include "core/settings/settings.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>

namespace tolvane {

namespace {

// A gateway's answer that the backend behind it is down or not answering.
bool gatewayWithoutBackend(int status) {
    return status == 502 || status == 503 || status == 504;
}

// Deletion waits for the event loop, because the coroutine can resume inside the reply's own
// finished signal, where Qt does not allow the reply to be deleted.
struct LaterDeleter {
    void operator()(QNetworkReply *r) const { r->deleteLater(); }
};

// Finds the charset parameter in any letter case and strips its quotes: `text/html;
// Charset="utf-8"` gives `utf-8`. Empty when there is none.
QByteArray charsetOf(const QByteArray &contentType) {
    for (const QByteArray &part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset=")) {
            QByteArray name = p.mid(8).trimmed();
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"')) name = name.mid(1, name.size() - 2);
            return name;
        }
    }
    return {};
}

} // namespace

QString decodeReplyBody(const QByteArray &bytes, const QByteArray &contentType) {
    const QByteArray charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) return decoder.decode(bytes);
    }
    // Reached when the charset is absent or unknown to Qt. Latin-1 maps each byte to one
    // character, so decoding cannot fail, but UTF-8 text sent without a charset arrives as
    // separate characters: the bytes C3 A9 become two, not "é".
    return QString::fromLatin1(bytes);
}

// No request is made here. `network` may be null, in which case send creates a manager on first
// use; one passed in is not owned and must outlive this object.
Db::Db(QString databaseUrl, QString authUrl, TokenSource token, QNetworkAccessManager *network, int stallTimeoutMs)
    : m_databaseUrl(std::move(databaseUrl)), m_authUrl(std::move(authUrl)), m_tokenSource(std::move(token)),
      m_network(network), m_stallTimeoutMs(stallTimeoutMs) {}

Db::Db(const Settings &settings, TokenSource token, QNetworkAccessManager *network)
    : Db(settings.databaseUrl, settings.authUrl, std::move(token), network, settings.networkStallTimeoutMs) {}

Db::~Db() = default;

// A literal plus is already %2B when the spaces are replaced, so the two stay distinct: "a b+c"
// gives "a+b%2Bc".
QString Db::formEncode(const QString &text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text).replace("%20", "+"));
}

// Table "users", word "get", id 7 and a limit of 5 give the database URL followed by
// "?path=users/get/7&limit=5". Only the query is encoded, so the path parts must already suit a
// URL. An empty `idPart` leaves the trailing slash in place.
QString Db::api(const QString &table, const QString &word, const QString &idPart, const QueryParams &query) const {
    QString url = m_databaseUrl + QStringLiteral("?path=") + table + u'/' + word + u'/' + idPart;
    if (!query.empty()) {
        QStringList parts;
        for (const auto &[name, value] : query)
            parts << formEncode(name) + u'=' + formEncode(value);
        url += u'&' + parts.join(u'&');
    }
    return url;
}

bool Db::safeEndpoint(const QString &url) {
    const QUrl u(url);
    if (!u.isValid()) return false;
    const QString scheme = u.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = u.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Null means no filters. A value must already be a string: {"id": "5"} passes, {"id": 5} throws,
// and since callers build the parameters before sending, no request goes out then.
QueryParams Db::filterParams(const Json &filters) {
    QueryParams params;
    if (filters.is_null()) return params;
    if (!filters.is_object()) throw Error("The filters must be a map of names to texts");
    for (const auto &[name, value] : filters.items()) {
        if (!value.is_string())
            throw Error(QStringLiteral("The filter %1 must be a text, not %2").arg(fromStd(name), jsonToText(value)));
        params.emplace_back(fromStd(name), fromStd(value.get<std::string>()));
    }
    return params;
}

// Performs one request and returns the status with the decoded body, whatever the status is. An
// absent `session` takes the token from the token source, a given one replaces it, and a given but
// empty one sends no Authorization header. The parameters are taken by value because the coroutine
// outlives the caller's arguments while it is suspended.
QCoro::Task<Db::Reply> Db::send(QString url, QByteArray method, std::optional<Json> body,
                                std::vector<std::pair<QByteArray, QByteArray>> headers,
                                std::optional<QString> session) {
    // Checked before the token is read, so a refused address never gets as far as asking for one.
    if (!safeEndpoint(url)) {
        throw Error(QStringLiteral("Refusing to send credentials to %1 without encryption: the backend address "
                                   "must start with https:// (plain http only on this computer)")
                        .arg(QUrl(url).host().isEmpty() ? url : QUrl(url).host()));
    }
    QString tok = session.value_or(QString());
    if (!session && m_tokenSource) {
        auto read = m_tokenSource();
        tok = co_await std::move(read);
    }
    if (!m_network) {
        m_ownNetwork = std::make_unique<QNetworkAccessManager>();
        m_network = m_ownNetwork.get();
    }
    QNetworkRequest request(QUrl(url, QUrl::StrictMode));
    if (!tok.isEmpty()) request.setRawHeader("Authorization", "Bearer " + tok.toUtf8());
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // A redirect must not carry the token anywhere else: it is answered as it comes.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QByteArray data;
    // Set after the caller's headers, so this Content-Type replaces one given there. An empty JSON
    // object still counts as a body; only an absent one sends none.
    if (body) {
        data = QByteArray::fromStdString(dumpCompact(*body));
        request.setRawHeader("Content-Type", "text/plain; charset=utf-8");
    }
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(body ? m_network->sendCustomRequest(request, method, data)
                                                            : m_network->sendCustomRequest(request, method));
    // The watch must be in place before the wait below, which would otherwise have no limit of its
    // own here.
    watchForStall(reply.get(), m_stallTimeoutMs);
    co_await reply.get();
    // Asked first, so that a stall is reported with its own message and not with the reply's
    // general error text.
    if (stalledOut(reply.get())) throw ServerUnreachable(stallMessage(QStringLiteral("The server"), m_stallTimeoutMs));
    // Qt also sets error() for statuses such as 404, so a plain test for an error would not do:
    // those replies must reach the caller with their status.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status line alone is no answer: a connection closed before the body was complete is
    // a failure, not a short reply.
    if (!status.isValid() || isTransportError(reply->error())) throw ServerUnreachable(reply->errorString());
    co_return Reply{status.toInt(), decodeReplyBody(reply->readAll(), reply->rawHeader("Content-Type"))};
}

// The first send gets copies, because the same arguments may be needed again. The repeat passes no
// session either, so send asks the token source anew and can pick up the renewed token. There is
// one repeat at most: a second 401 is returned as it is.
QCoro::Task<Db::Reply> Db::sendRenewing(QString url, QByteArray method, std::optional<Json> body,
                                        std::vector<std::pair<QByteArray, QByteArray>> headers) {
    auto first = send(url, method, body, headers);
    Reply r = co_await std::move(first);
    if (r.status != 401 || !m_renewer) co_return r;
    // This copy keeps the function and its captures alive during the wait, even if m_renewer is
    // replaced meanwhile.
    const SessionRenewer renewer = m_renewer;
    auto renewing = renewer();
    if (!co_await std::move(renewing)) co_return r;
    auto again = send(std::move(url), std::move(method), std::move(body), std::move(headers));
    co_return co_await std::move(again);
}

// Reads one record when an id is given, otherwise the rows that the filters, limit and offset
// select. A 401 that gets here has outlasted the renewal, or there was none.
QCoro::Task<Json> Db::get(QString table, GetArgs args) {
    QueryParams params = filterParams(args.filters);
    if (args.limit) params.emplace_back(QStringLiteral("limit"), QString::number(*args.limit));
    if (args.offset) params.emplace_back(QStringLiteral("offset"), QString::number(*args.offset));
    const QString idPart = args.id ? QString::number(*args.id) : QString();
    auto request = sendRenewing(api(table, QStringLiteral("get"), idPart, params), "GET", std::nullopt);
    const Reply r = co_await std::move(request);
    if (r.status == 401) throw Error(kSessionEnded);
    // A limit's refusal says itself when to try again.
    if (r.status == 429) requireAccepted(replyBody(r));
    // Only 502, 503 and 504 count as unreachable. Another status, such as 500 or even 204, becomes
    // a plain Error, because only a 200 is parsed as data.
    if (gatewayWithoutBackend(r.status)) throw ServerUnreachable(QStringLiteral("Failed to fetch data: ") + r.body);
    if (r.status != 200) throw Error(QStringLiteral("Failed to fetch data: ") + r.body);
    co_return parseJson(r.body);
}

// Returns an ended session as an `error` object in place of the server's own words; the caller
// must look at `error`, since nothing is thrown for it.
Json Db::writeReply(const Reply &r) {
    if (r.status == 401) return Json{{"error", toStd(kSessionEnded)}};
    return replyBody(r);
}

// A 2xx body must be JSON: an empty or malformed one throws from parseJson rather than passing as
// an empty result.
Json Db::replyBody(const Reply &r) {
    if (r.status >= 200 && r.status < 300) return parseJson(r.body);
    // A refusal: the server's own `error` object when it sent one, else one that says what
    // came back (a gateway's page, an empty body), so that no refusal passes for a success.
    try {
        Json body = parseJson(r.body);
        // A body that is not JSON, or is JSON without an `error` member, goes on to the general
        // message below.
        if (body.is_object() && body.contains("error")) return body;
    } catch (const std::exception &) {
    }
    // A gateway's page is read as its words, without its markup.
    static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
    // Status 502 with "<h1>Bad Gateway</h1>" gives "The server refused the request (502): Bad
    // Gateway". The text is cut to 200 characters after its white space is collapsed; an empty
    // body leaves out the colon too.
    const QString said = QString(r.body).remove(markup).simplified().left(200);
    return Json{{"error", toStd(QStringLiteral("The server refused the request (%1)").arg(r.status) +
                                (said.isEmpty() ? QString() : QStringLiteral(": ") + said))}};
}

// A missing or null `error` means acceptance. A string becomes the message without quotes, and a
// structured error is written out by jsonToText.
void requireAccepted(const Json &reply) {
    const Json &error = member(reply, "error");
    if (!error.is_null()) throw Error(jsonToText(error));
}

QCoro::Task<Json> Db::post(QString table, Json record) {
    auto request = sendRenewing(api(table, QStringLiteral("post"), QString()), "POST", std::move(record));
    const Reply r = co_await std::move(request);
    co_return writeReply(r);
}

// The operation is named by the word in the path; the HTTP method is POST, as it is for a new
// record.
QCoro::Task<Json> Db::put(QString table, qint64 id, Json record) {
    auto request = sendRenewing(api(table, QStringLiteral("put"), QString::number(id)), "POST", std::move(record));
    const Reply r = co_await std::move(request);
    co_return writeReply(r);
}

// Sends only `fields`, as a PATCH. The lock header is left out for an empty password, so the
// server can tell that none was given.
QCoro::Task<Json> Db::update(QString table, qint64 id, Json fields, QString lockPassword) {
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    if (!lockPassword.isEmpty()) headers.emplace_back("X-Lock-Password", lockPassword.toUtf8());
    auto request = sendRenewing(api(table, QStringLiteral("patch"), QString::number(id)), "PATCH", std::move(fields),
                                std::move(headers));
    const Reply r = co_await std::move(request);
    co_return writeReply(r);
}

// The path word names the operation here too: the request is a GET without a body.
QCoro::Task<Json> Db::del(QString table, qint64 id) {
    auto request = sendRenewing(api(table, QStringLiteral("delete"), QString::number(id)), "GET", std::nullopt);
    const Reply r = co_await std::move(request);
    co_return writeReply(r);
}

// The shared route for publishing, locking, sharing and links.
QCoro::Task<Json> Db::questionnaireOperation(QString operation, qint64 id, QByteArray method, std::optional<Json> body,
                                             std::vector<std::pair<QByteArray, QByteArray>> headers) {
    auto request = sendRenewing(api(QStringLiteral("questionnaires"), operation, QString::number(id)),
                                std::move(method), std::move(body), std::move(headers));
    const Reply r = co_await std::move(request);
    // Tested before writeReply, which would turn a backend that is down into an ordinary refusal.
    // The table writes make no such distinction and return an `error` object for a 503.
    if (gatewayWithoutBackend(r.status)) {
        throw ServerUnreachable(QStringLiteral("The server did not answer (%1)").arg(r.status));
    }
    co_return writeReply(r);
}

QCoro::Task<Json> Db::publish(qint64 id, Json body, QString lockPassword) {
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    if (!lockPassword.isEmpty()) headers.emplace_back("X-Lock-Password", lockPassword.toUtf8());
    return questionnaireOperation(QStringLiteral("publish"), id, "POST", std::move(body), std::move(headers));
}

// Only a 200 means the password fits and only a 403 means it does not.
QCoro::Task<bool> Db::checkLock(qint64 id, QString password) {
    Json body = Json::object();
    body["password"] = toStd(password);
    auto request =
        sendRenewing(api(QStringLiteral("questionnaires"), QStringLiteral("check-lock"), QString::number(id)), "POST",
                     std::move(body));
    const Reply r = co_await std::move(request);
    if (r.status == 200) co_return true;
    if (r.status == 403) co_return false;
    // Another refusal throws, so that an ended session or a server failure is not taken for a
    // wrong password. A reply without an `error` falls through to false.
    requireAccepted(writeReply(r));
    co_return false;
}

// Both texts are sent even when empty, so the server sees "" and not a missing member.
QCoro::Task<Json> Db::lock(qint64 id, QString current, QString password) {
    Json body = Json::object();
    body["current"] = toStd(current);
    body["password"] = toStd(password);
    return questionnaireOperation(QStringLiteral("lock"), id, "POST", std::move(body));
}

QCoro::Task<Json> Db::share(qint64 id, Json settings) {
    return questionnaireOperation(QStringLiteral("share"), id, "POST", std::move(settings));
}

QCoro::Task<Json> Db::shareLinks(qint64 id) {
    return questionnaireOperation(QStringLiteral("links"), id, "GET", std::nullopt);
}

// The path carries the questionnaire's id, the body the link's.
QCoro::Task<Json> Db::closeLink(qint64 id, qint64 link) {
    Json body = Json::object();
    body["link"] = link;
    return questionnaireOperation(QStringLiteral("close-link"), id, "POST", std::move(body));
}

// Uses send directly, because sendRenewing would renew the session and so hide the very 401 this
// asks about. Any status but 401 and the three gateway ones counts as alive, including 403, 404
// and 500.
QCoro::Task<bool> Db::sessionAlive(qint64 userId) {
    auto request =
        send(api(QStringLiteral("users"), QStringLiteral("get"), QString::number(userId)), "GET", std::nullopt);
    const Reply r = co_await std::move(request);
    if (gatewayWithoutBackend(r.status))
        throw ServerUnreachable(QStringLiteral("The server did not answer (%1)").arg(r.status));
    co_return r.status != 401;
}

// Account requests go to the authentication URL, without the `path` query that api builds. Where
// send is used directly, `session` is handed on unchanged, so its rule for absent and empty
// sessions holds.
QCoro::Task<AccountReply> Db::account(QString operation, Json body, std::optional<QString> session) {
    // A password change is the one account request made with this computer's session.
    auto request = !session && operation == QLatin1String("password")
                       ? sendRenewing(m_authUrl + u'/' + operation, "POST", std::move(body))
                       : send(m_authUrl + u'/' + operation, "POST", std::move(body), {}, std::move(session));
    const Reply r = co_await std::move(request);
    // Here a 401 is the backend's own answer (a wrong password, an ended session): its words stay.
    co_return AccountReply{r.status, replyBody(r)};
}

// An absent result means the count is unknown, not zero. A refused request, a 401 included, ends
// that way instead of throwing, but invalid filters and an unreachable server still throw.
QCoro::Task<std::optional<qint64>> Db::count(QString table, Json filters) {
    auto request =
        sendRenewing(api(table, QStringLiteral("count"), QString(), filterParams(filters)), "GET", std::nullopt);
    const Reply r = co_await std::move(request);
    if (r.status != 200) co_return std::nullopt;
    try {
        const Json reply = parseJson(r.body);
        const Json &total = member(reply, "total");
        // {"total": 12} gives 12; -1, 12.0 and "12" are no counts and give no result.
        if (total.is_number_integer() && total.get<qint64>() >= 0) co_return total.get<qint64>();
    } catch (const Error &) {
    }
    co_return std::nullopt;
}

} // namespace tolvane
