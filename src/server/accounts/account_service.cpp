/*
 * Serves the /auth/ endpoints and decides who a request's credential names. handle() picks the
 * endpoint, which asks the account store and the records, then answers through reply() or refuses
 * by throwing RequestError. Passwords, session tokens and reset codes go to the store as hashes or
 * digests. Two mutexes, each paired with a serialized section of the store, hold a check and its
 * write together: one for e-mail addresses and user ids, the other for the counts behind the
 * limits. Password hashing is slow and runs outside both.
 */
#include "server/accounts/account_service.h"

#include "server/accounts/account_limits.h"
#include "server/accounts/email_address.h"
#include "server/base/secrets.h"
#include "server/base/token.h"
#include "server/transport/request_body.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <iostream>

namespace tolvane::server {

namespace {

constexpr const char *kJson = "application/json; charset=utf-8";
constexpr const char *kIncorrectCode = "Incorrect code";
constexpr const char *kIncorrectPassword = "Incorrect password";
constexpr const char *kCodeExpired = "This code has expired. Request a new one.";
constexpr const char *kCodeTriedOut = "Too many incorrect tries. Request a new one.";
constexpr const char *kIncorrectLogin = "Incorrect email or password";

// Invalid UTF-8 in a string is replaced instead of making dump() throw, so a record with broken
// text still gets an answer.
void reply(HttpResponse &res, int status, const Json &body) {
    res.status = status;
    res.contentType = kJson;
    res.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json parseObject(const std::string &text) {
    return parseObjectBody(text);
}

// A missing member and one of another type both come back as "", so callers have one case to
// judge: {"email": 5} reads like no e-mail at all.
std::string textMember(const Json &body, const char *name) {
    auto it = body.find(name);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A missing password reads as "" and fails the same test as a malformed one, so both are refused
// with 400 before any hashing.
std::string requirePassword(const Json &body) {
    std::string password = textMember(body, "password");
    if (!isShaText(password)) throw RequestError(400, "the password must be 64 hexadecimal digits");
    return password;
}

// The record as its own user sees it.
Json ownView(Json user) {
    user.erase("password");
    return user;
}

} // namespace

// Raised to at least 1 second, so that neither the sentence nor `retryAfter` tells a client to
// come back after 0 seconds.
void refuseTooMany(const std::string &sentence, std::int64_t seconds) {
    seconds = std::max<std::int64_t>(1, seconds);
    throw RequestError(429, sentence + " " + tryAgainText(seconds), Json{{"retryAfter", seconds}});
}

// The records, accounts, mailer and configuration are held by reference and must outlive the
// service, including the mails it still has to send.
AccountService::AccountService(RecordStore &records, AccountStore &accounts, Mailer &mailer, const ServerConfig &config,
                               Clock clock)
    : m_records(records), m_accounts(accounts), m_mailer(mailer), m_config(config), m_clock(std::move(clock)),
      // The key of reset-code digests comes from the API token's digest, which the data
      // folder keeps (or TOLVANE_API_TOKEN gives): the same in every process serving a store,
      // and never in the store itself.
      m_codeKey(keyedDigest(
          std::string_view(reinterpret_cast<const char *>(config.tokenDigest.data()), config.tokenDigest.size()),
          "tolvane reset codes")) {}

// Waits for the posted reset mails. They hold `this` and use the records and the mailer, so none
// may still run when the members are destroyed.
AccountService::~AccountService() {
    m_after.join();
}

// Tries the API token first, then the sessions. A session is looked up by the digest of its token,
// the form in which openSession stored it.
std::optional<Caller> AccountService::authenticate(const HttpRequest &req) {
    const std::string_view auth = req.authorization, prefix = "Bearer ";
    // "Bearer " with nothing behind it is 7 characters, the prefix's own length, and is turned
    // down here too.
    if (auth.size() <= prefix.size() || auth.substr(0, prefix.size()) != prefix) return std::nullopt;
    const std::string_view credential = auth.substr(prefix.size());
    const Digest digest = sha256(credential);
    // The API token has no user behind it: the caller gets id 0, no e-mail and the admin role.
    if (sameDigest(digest, m_config.tokenDigest)) return Caller{true, 0, {}, Role::Admin, {}};
    // Text without the form of a session token is refused before the store is asked.
    if (!isShaText(credential)) return std::nullopt;
    const std::string key = toHex(digest);
    const auto row = m_accounts.session(key);
    if (!row) return std::nullopt;
    const std::int64_t now = m_clock();
    // The moment of expiry already counts as expired: a session with `expires` 1000 is refused at
    // 1000. Its row is removed on that occasion.
    if (now >= row->expires) {
        m_accounts.removeSession(key);
        return std::nullopt;
    }
    // The record is read for each request, so a changed role counts from the next request on, and
    // a session whose user record is gone names nobody.
    const auto text = m_records.find("users", row->userId);
    if (!text) return std::nullopt;
    // With exceptions off, unreadable text gives a discarded value, which is not an object and so
    // ends in nullopt.
    const Json user = Json::parse(*text, nullptr, false);
    if (!user.is_object()) return std::nullopt;
    // Sliding expiry; written at most once a minute, so that reads stay reads.
    if (now - row->lastUsed >= 60) m_accounts.touchSession(key, now, now + std::int64_t(m_config.sessionDays) * 86400);
    Caller c;
    c.userId = row->userId;
    c.email = textMember(user, "email");
    // Anything but exactly "admin", a missing role included, gives the lesser role.
    c.role = textMember(user, "role") == "admin" ? Role::Admin : Role::User;
    c.sessionDigest = key;
    return c;
}

void AccountService::audit(const Caller &caller, const std::string &table, std::int64_t id,
                           const std::string &operation) {
    m_accounts.addAudit(
        {m_clock(), caller.who(), caller.token ? std::string() : caller.email, table, std::to_string(id), operation});
}

// Refusals have a fixed order: unknown path 404, wrong method 405, then a missing session 401
// where one is needed, and only then a malformed body.
void AccountService::handle(const HttpRequest &req, HttpResponse &res) {
    const std::string &p = req.path;
    const bool known = p == "/auth/signup" || p == "/auth/login" || p == "/auth/logout" || p == "/auth/password" ||
                       p == "/auth/reset/request" || p == "/auth/reset/check" || p == "/auth/reset/confirm";
    if (!known) throw RequestError(404, "not found");
    if (req.method != "POST") throw RequestError(405, p.substr(1) + " takes POST only");
    if (p == "/auth/logout") return logout(requireSession(req), res);
    if (p == "/auth/password") {
        const Caller caller = requireSession(req); // before the body: 401 comes first
        return changePassword(caller, parseObject(req.body), res);
    }
    const Json body = parseObject(req.body);
    if (p == "/auth/signup") return signup(body, req.remote, res);
    if (p == "/auth/login") return login(body, req.remote, res);
    if (p == "/auth/reset/request") return requestReset(body, req.remote, res);
    if (p == "/auth/reset/check") return checkReset(body, res);
    // Only /auth/reset/confirm is left here. A path added to `known` needs its own line above, or
    // it would end up in confirmReset.
    confirmReset(body, res);
}

// The API token is refused as well: these endpoints act on the caller's own account, and the token
// has none.
Caller AccountService::requireSession(const HttpRequest &req) {
    auto caller = authenticate(req);
    if (!caller || caller->token) throw RequestError(401, "unauthorized");
    return *caller;
}

// The store gets only the digest, so the returned token is the one chance to hand it to the
// client.
std::string AccountService::openSession(std::int64_t userId) {
    const std::string token = randomHex(32);
    const std::int64_t now = m_clock();
    m_accounts.addSession(toHex(sha256(token)), {userId, now, now, now + std::int64_t(m_config.sessionDays) * 86400});
    return token;
}

// ---- Sign-up, login, logout, password ---------------------------------------------------------

void AccountService::signup(const Json &body, const std::string &remote, HttpResponse &res) {
    const std::int64_t now = m_clock();
    {
        std::lock_guard lock(m_limitsMutex);
        m_accounts.serialized("limits", [&] {
            // Counted before the body is looked at, so a sign-up that fails later uses up the
            // allowance too. The wait lasts until the 20th newest event is an hour old: with that
            // one at 1000 and now 4000, it is 1000 + 3600 - 4000 = 600 s. The index relies on
            // events coming oldest first.
            const auto recent = m_accounts.events("signup-client:" + remote, now - 3600 + 1);
            if (recent.size() >= size_t(kSignupsPerClient))
                refuseTooMany("Too many sign-ups from this address.",
                              recent[recent.size() - kSignupsPerClient] + 3600 - now);
            m_accounts.addEvent("signup-client:" + remote, now, now - 3600);
        });
    }
    const std::string password = requirePassword(body);
    if (!normalEmail(textMember(body, "email"))) throw RequestError(400, "the e-mail address is missing or not valid");
    const std::string credential = hashSecret(password); // slow: before the lock

    // Other members the client sent are kept, but the password stays out of the record, and role
    // and status are overwritten, so a sign-up cannot choose its own role.
    Json record = body;
    record.erase("password");
    record["role"] = "user";
    record["status"] = "active";
    record = addUser(std::move(record), false);
    const std::int64_t id = *recordId(record);
    m_accounts.setCredential(id, credential);
    m_accounts.removeSessions(id); // any left by an earlier user of this id
    // Opened after the removal above, which would otherwise end this session too.
    const std::string session = openSession(id);
    Caller self;
    self.userId = id;
    self.email = textMember(record, "email");
    audit(self, "users", id, "signup");
    reply(res, 201, Json{{"user", ownView(record)}, {"session", session}});
}

// The mutex is not recursive, so `work` must not come back here, for example through addUser.
void AccountService::withAccountsHeld(const std::function<void()> &work) {
    std::lock_guard lock(m_signupMutex);
    m_accounts.serialized("signup", work);
}

// Returns the normal form, which the callers store. The address is only sure to stay free while
// the accounts are held, so call this inside withAccountsHeld. `except` leaves out the record
// being changed, which would otherwise clash with itself.
std::string AccountService::uniqueEmail(const Json &value, std::optional<std::int64_t> except) {
    const std::optional<std::string> normal = value.is_string() ? normalEmail(value.get<std::string>()) : std::nullopt;
    if (!normal) throw RequestError(400, "the e-mail address is not valid", Json{{"field", "email"}});
    if (!usersLike(m_records.userEmails(), *normal, except).empty())
        throw RequestError(409, "the email is already used", Json{{"field", "email"}});
    return *normal;
}

// Draws six-digit ids from 100000 up until one is neither in use nor retired. The caller holds the
// accounts, so that the id is still free at the insert.
std::int64_t AccountService::drawUserId() {
    for (;;) {
        const std::int64_t id = 100000 + std::int64_t(randomBelow(900000));
        if (!m_records.find("users", id) && !m_accounts.retired(id)) return id;
    }
}

// The checks and the insert share one held section; otherwise two sign-ups at the same time could
// both find an address free. A missing or empty e-mail skips the check, so several users may have
// none, while null or a number goes to uniqueEmail and is refused with 400.
Json AccountService::addUser(Json record, bool keepId) {
    if (!record.is_object()) throw RequestError(400, "a record must be a JSON object");
    withAccountsHeld([&] {
        if (const auto it = record.find("email");
            it != record.end() && !(it->is_string() && it->get<std::string>().empty()))
            record["email"] = uniqueEmail(*it, std::nullopt);
        if (keepId) {
            const auto id = recordId(record);
            if (!id) throw RequestError(400, "a record needs an id of decimal digits");
            if (m_records.find("users", *id) || m_accounts.retired(*id))
                throw RequestError(409, "the id is already used", Json{{"field", "id"}});
        } else {
            // The record's id goes first, as the app writes it.
            Json drawn{{"id", std::to_string(drawUserId())}};
            // An id that came with the record is dropped in favour of the drawn one.
            for (auto &[k, v] : record.items())
                if (k != "id") drawn[k] = std::move(v);
            record = std::move(drawn);
        }
        m_records.insert("users", record);
    });
    return record;
}

std::string AccountService::updateUser(std::int64_t id, Json fields) {
    const auto it = fields.find("email");
    // Without an e-mail nothing has to be unique, so the accounts need not be held.
    if (it == fields.end()) return m_records.merge("users", id, fields);
    std::string stored;
    withAccountsHeld([&] {
        const auto current = m_records.find("users", id);
        if (!current) throw RequestError(404, "no such record");
        const Json before = Json::parse(*current, nullptr, false);
        // The address it has, sent back as it is, is no change.
        if (!(before.is_object() && before.contains("email") && before["email"] == *it) &&
            !(it->is_string() && it->get<std::string>().empty()))
            *it = uniqueEmail(*it, id);
        // Merged while the accounts are still held, so no other change can take the address
        // between check and write.
        stored = m_records.merge("users", id, fields);
    });
    return stored;
}

// Five failures at threshold 5 give a delay of 30 s: with the last one at 1000 and now 1010, 20 s
// remain. Once the delay has passed the result is 0, not negative.
std::int64_t AccountService::waitFor(const std::string &key, int threshold) {
    const Strikes s = m_accounts.strikes(key);
    const std::int64_t delay = failureDelay(s.count, threshold);
    return delay == 0 ? 0 : std::max<std::int64_t>(0, s.last + delay - m_clock());
}

// Reads, adds and writes back, so callers hold the "limits" section; two failures at once could
// otherwise count as one.
void AccountService::strike(const std::string &key, int threshold) {
    Strikes s = m_accounts.strikes(key);
    const std::int64_t now = m_clock();
    // The quiet time runs from the end of the delay. After 5 failures at threshold 5 it is 900 +
    // 30 s: with the last at 1000, a failure at 1930 is the sixth, and one at 1931 counts as the
    // first again.
    if (s.count > 0 && now - s.last > kFailureWindow + failureDelay(s.count, threshold)) s.count = 0;
    ++s.count;
    s.last = now;
    m_accounts.setStrikes(key, s);
}

// Failures count against both the address and the client, so trying many addresses from one client
// also leads to a wait. The waits are looked at before the password, so a refused try costs no
// hashing.
void AccountService::login(const Json &body, const std::string &remote, HttpResponse &res) {
    const std::string email = emailKey(textMember(body, "email"));
    const std::string password = textMember(body, "password");
    const std::string addressKey = "login:" + email, clientKey = "login-client:" + remote;
    refuseWhileWaiting("Too many failed logins.", {{addressKey, kAddressFailures}, {clientKey, kClientFailures}});
    // An empty or unknown address, a record without a usable id and an account without a
    // credential all leave `credential` empty and get the same answer as a wrong password.
    std::optional<Json> user = email.empty() ? std::nullopt : m_records.userByEmail(email);
    std::optional<std::int64_t> id = user ? recordId(*user) : std::nullopt;
    std::optional<std::string> credential = id ? m_accounts.credential(*id) : std::nullopt;
    bool ok = false;
    if (credential) {
        ok = verifySecret(*credential, password);
    } else {
        verifyNothing(password); // as long as a real check: no telling which addresses exist
    }
    {
        std::lock_guard lock(m_limitsMutex);
        m_accounts.serialized("limits", [&] {
            if (!ok) {
                strike(addressKey, kAddressFailures);
                strike(clientKey, kClientFailures);
                // Runs with m_limitsMutex held, so the callback must not call anything here that
                // takes it again.
                if (m_failedLogin) m_failedLogin();
                throw RequestError(401, kIncorrectLogin);
            }
            // Only the address's count is cleared. The client's stays, so logging in to one
            // account does not wipe out failures against others.
            m_accounts.setStrikes(addressKey, {});
        });
    }
    reply(res, 200, Json{{"user", ownView(*user)}, {"session", openSession(*id)}});
}

// The longest wait counts: 20 s for one key and 90 s for the other refuse with 90 s.
void AccountService::refuseWhileWaiting(const char *sentence, std::initializer_list<std::pair<std::string, int>> keys) {
    std::lock_guard lock(m_limitsMutex);
    m_accounts.serialized("limits", [&] {
        std::int64_t wait = 0;
        for (const auto &[key, threshold] : keys)
            wait = std::max(wait, waitFor(key, threshold));
        if (wait > 0) refuseTooMany(sentence, wait);
    });
}

bool AccountService::lockOpens(std::int64_t questionnaireId, const std::optional<std::string> &hash,
                               std::string_view sent, const std::string &remote) {
    const std::string lockKey = "lock:" + std::to_string(questionnaireId), clientKey = "lock-client:" + remote;
    refuseWhileWaiting("Too many wrong passwords.", {{lockKey, kAddressFailures}, {clientKey, kClientFailures}});
    // Without a stored hash only an empty password opens; any other text counts as a failure.
    const bool opens = hash ? verifySecret(*hash, sent) : sent.empty();
    std::lock_guard lock(m_limitsMutex);
    m_accounts.serialized("limits", [&] {
        if (opens) {
            // As with logins, success clears the count of the lock but not that of the client.
            m_accounts.setStrikes(lockKey, {});
        } else {
            strike(lockKey, kAddressFailures);
            strike(clientKey, kClientFailures);
        }
    });
    return opens;
}

void AccountService::logout(const Caller &caller, HttpResponse &res) {
    // Ends this session only; others of the same user stay open.
    m_accounts.removeSession(caller.sessionDigest);
    reply(res, 200, Json{{"status", "logged out"}});
}

void AccountService::changePassword(const Caller &caller, const Json &body, HttpResponse &res) {
    // A session alone does not change the password: whoever holds it must also know the
    // current one (a session left open on a shared computer is not the account).
    requireCurrentPassword(caller.userId, body);
    const std::string password = requirePassword(body);
    m_accounts.setCredential(caller.userId, hashSecret(password));
    // This ends every session of the user, the caller's own included, so the new one must be
    // opened afterwards and its token sent back.
    m_accounts.removeSessions(caller.userId);
    const std::string session = openSession(caller.userId);
    audit(caller, "users", caller.userId, "password");
    reply(res, 200, Json{{"session", session}});
}

void AccountService::requireCurrentPassword(std::int64_t userId, const Json &body) {
    const auto it = body.find("current");
    const std::string current = it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
    const std::optional<std::string> credential = m_accounts.credential(userId);
    bool ok = false;
    // Text that is not 64 hexadecimal digits cannot be the password, so it takes the same path as
    // an account without a credential.
    if (credential && isShaText(current)) {
        ok = verifySecret(*credential, current);
    } else {
        verifyNothing(current); // as long as a real check
    }
    if (!ok) throw RequestError(403, kIncorrectPassword);
}

// ---- Password reset ---------------------------------------------------------------------------

void AccountService::requestReset(const Json &body, const std::string &remote, HttpResponse &res) {
    const std::optional<std::string> normal = normalEmail(textMember(body, "email"));
    if (!normal) throw RequestError(400, "the e-mail address is not valid");
    // Comes before the counting, so a server without a sender uses up nobody's allowance.
    if (m_config.sender.empty()) throw RequestError(403, "this server sends no mail: no sender is configured");
    const std::string &key = *normal;
    const std::int64_t now = m_clock(), hourAgo = now - 3600;
    {
        std::lock_guard lock(m_limitsMutex);
        m_accounts.serialized("limits", [&] {
            const auto byAddress = m_accounts.events("reset:" + key, hourAgo + 1);
            const auto byClient = m_accounts.events("reset-client:" + remote, hourAgo + 1);
            // The longer of the two waits is reported, since a request passes only when both
            // limits allow it. With 5 codes for the address, the oldest at 1000, and now 4000, its
            // wait is 600 s.
            std::int64_t wait = 0;
            if (byAddress.size() >= size_t(kCodesPerAddress))
                wait = byAddress[byAddress.size() - kCodesPerAddress] + 3600 - now;
            if (byClient.size() >= size_t(kCodesPerClient))
                wait = std::max(wait, byClient[byClient.size() - kCodesPerClient] + 3600 - now);
            if (wait > 0) refuseTooMany("Too many codes requested.", wait);
            // Reached only when nothing was refused, so refused requests do not lengthen the wait.
            m_accounts.addEvent("reset:" + key, now, hourAgo);
            m_accounts.addEvent("reset-client:" + remote, now, hourAgo);
        });
    }
    // Every address gets a code, an account or not, so that what the code checks answer
    // (incorrect, expired, too many tries) tells nobody which addresses exist; and the answer
    // goes before the look-up and the mail, so that it takes as long either way.
    const std::string code = randomDigits(6);
    // Replaces the address's earlier code, which stops working, and starts again with all five
    // tries.
    m_accounts.setResetCode(key, {codeDigest(key, code), now + kCodeLifetime, kCodeTries});
    // The key and the code are captured by copy, because the mail may be sent after this function
    // has returned. Failures are caught inside, since an exception leaving a pool thread would end
    // the process, and the client has its answer by then.
    boost::asio::post(m_after, [this, key, code] {
        try {
            mailResetCode(key, code);
        } catch (const std::exception &e) {
            std::cerr << "tolvane-server: the reset code mail failed: " << e.what() << '\n';
        }
    });
    reply(res, 200, Json{{"status", "sent"}});
}

void AccountService::mailResetCode(const std::string &emailKey, const std::string &code) {
    const std::optional<Json> user = m_records.userByEmail(emailKey);
    if (!user) return; // its code is never mailed
    Mail mail{textMember(*user, "email"), m_config.sender, "email verification",
              "you code is " + code + " please don't share with others"};
    // The stored address may be written in a way a mail header cannot take; the normal form then
    // stands in for it.
    if (!plainAddress(mail.to)) mail.to = emailKey;
    m_mailer.send(mail);
}

// The address is part of the digested text, so the same six digits give different digests for two
// addresses.
std::string AccountService::codeDigest(const std::string &emailKey, const std::string &code) const {
    return keyedDigest(m_codeKey, emailKey + "\n" + code);
}

// Spaces are dropped first, so "123 456" is taken as "123456". An address without a row is
// Incorrect, the same as a wrong code.
CodeCheck AccountService::checkCode(const std::string &emailKey, const std::string &sent) {
    std::string code;
    for (char c : sent)
        if (c != ' ') code += c;
    std::lock_guard lock(m_limitsMutex);
    CodeCheck result = CodeCheck::Incorrect;
    m_accounts.serialized("limits", [&] {
        auto row = m_accounts.resetCode(emailKey);
        if (!row) return;
        // A used code keeps its row, without a digest, until a new request replaces it: its
        // sender learns it is no longer valid rather than that it is wrong.
        if (row->digest.empty() || row->expires <= m_clock()) {
            result = CodeCheck::Expired;
            return;
        }
        // Tested before the digest, so once the tries are used up even the right code is refused.
        if (row->triesLeft <= 0) {
            result = CodeCheck::TriedOut;
            return;
        }
        // A match changes nothing in the row, so a code that checkReset accepted can still be used
        // in confirmReset.
        if (sameText(codeDigest(emailKey, code), row->digest)) {
            result = CodeCheck::Matches;
            return;
        }
        // The fifth wrong code brings the count to 0 and is still answered as Incorrect; the sixth
        // try gets TriedOut.
        --row->triesLeft;
        m_accounts.setResetCode(emailKey, *row);
    });
    return result;
}

void AccountService::requireCode(const std::string &emailKey, const std::string &sent) {
    switch (checkCode(emailKey, sent)) {
    case CodeCheck::Matches:
        return;
    case CodeCheck::Expired:
        throw RequestError(400, kCodeExpired);
    case CodeCheck::TriedOut:
        throw RequestError(400, kCodeTriedOut);
    case CodeCheck::Incorrect:
        break;
    }
    throw RequestError(400, kIncorrectCode);
}

void AccountService::checkReset(const Json &body, HttpResponse &res) {
    requireCode(emailKey(textMember(body, "email")), textMember(body, "code"));
    reply(res, 200, Json{{"status", "ok"}});
}

// The password's form is checked before the code, so a malformed password does not cost a try.
void AccountService::confirmReset(const Json &body, HttpResponse &res) {
    const std::string password = requirePassword(body);
    const std::string key = emailKey(textMember(body, "email"));
    requireCode(key, textMember(body, "code"));
    const std::optional<Json> user = m_records.userByEmail(key);
    const std::optional<std::int64_t> id = user ? recordId(*user) : std::nullopt;
    // The code matched but the address has no account: answered like a wrong code, so the reply
    // does not say so.
    if (!id) throw RequestError(400, kIncorrectCode);
    m_accounts.setCredential(*id, hashSecret(password));
    // The empty digest is what marks the code as used. checkCode looks at it before the tries, so
    // the code then reads as expired, not as tried out.
    m_accounts.setResetCode(key, {std::string(), m_clock() + kCodeLifetime, 0}); // used up
    // Sessions opened under the old password end here. No new one is opened, so the user logs in
    // with the new password.
    m_accounts.removeSessions(*id);
    Caller self;
    self.userId = *id;
    self.email = textMember(*user, "email");
    audit(self, "users", *id, "reset");
    reply(res, 200, Json{{"status", "changed"}});
}

} // namespace tolvane::server
