#pragma once

#include "server/accounts/account_store.h"
#include "server/accounts/caller.h"
#include "server/base/clock.h"
#include "server/base/server_config.h"
#include "server/mail/mailer.h"
#include "server/records/record_store.h"
#include "server/transport/http_transport.h"

#include <boost/asio/thread_pool.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace tolvane::server {

// What a reset code meets.
enum class CodeCheck { Matches, Incorrect, Expired, TriedOut };

// Accounts and sessions: the /auth/ endpoints, and who a request's credential names.
class AccountService {
public:
    AccountService(RecordStore &records, AccountStore &accounts, Mailer &mailer, const ServerConfig &config,
                   Clock clock);
    ~AccountService(); // waits for the work still running after an answer (a reset code's mail)

    // The caller named by the request's `Authorization: Bearer X`; nullopt when there is no
    // such credential, or the session is unknown, expired or revoked. Uses the session.
    std::optional<Caller> authenticate(const HttpRequest &req);

    // Answers a POST to /auth/...; throws RequestError for refusals.
    void handle(const HttpRequest &req, HttpResponse &res);

    // True when `sent` opens the questionnaire's lock (`hash`; without one only "" does).
    // Guesses are limited as logins are: 429 while this questionnaire or this client address
    // must wait after wrong ones; a wrong one counts, a right one clears the questionnaire's.
    bool lockOpens(std::int64_t questionnaireId, const std::optional<std::string> &hash, std::string_view sent,
                   const std::string &remote);

    // Adds a user record. Its e-mail, when it has one, is kept in the normal form and must look
    // like no other account's (409 with `field` "email"). Its id is drawn here, unless
    // `keepId` (the API token restoring a record), and is never one a removed user had (409
    // with `field` "id"). Returns the record as stored.
    Json addUser(Json record, bool keepId);
    // Writes `fields` into user `id`: a new e-mail is checked as addUser checks it. The stored text.
    std::string updateUser(std::int64_t id, Json fields);

    // Where failed logins are counted (the /metrics numbers); none by default.
    void setFailedLoginCounter(std::function<void()> counter) { m_failedLogin = std::move(counter); }

    void audit(const Caller &caller, const std::string &table, std::int64_t id, const std::string &operation);
    std::int64_t now() const { return m_clock(); }

private:
    void signup(const Json &body, const std::string &remote, HttpResponse &res);
    void login(const Json &body, const std::string &remote, HttpResponse &res);
    void logout(const Caller &caller, HttpResponse &res);
    void changePassword(const Caller &caller, const Json &body, HttpResponse &res);
    void requestReset(const Json &body, const std::string &remote, HttpResponse &res);
    void checkReset(const Json &body, HttpResponse &res);
    void confirmReset(const Json &body, HttpResponse &res);

    Caller requireSession(const HttpRequest &req);
    // The e-mail member of a user record as it is kept; 400 when it is no address, 409 when it
    // looks like that of another account than `except`. Call with the sign-up lock held.
    std::string uniqueEmail(const Json &value, std::optional<std::int64_t> except);
    std::int64_t drawUserId();
    // Runs `work` while no other sign-up or e-mail change runs, in this process or another.
    void withAccountsHeld(const std::function<void()> &work);
    // Refuses (429, "SENTENCE Try again in ...") while any of `keys` (key, threshold) must
    // still wait after its failures.
    void refuseWhileWaiting(const char *sentence, std::initializer_list<std::pair<std::string, int>> keys);
    // The stored form of a reset code: keyed, so that the store alone does not give it away.
    std::string codeDigest(const std::string &emailKey, const std::string &code) const;
    // Mails `code` to the account of the address, when there is one.
    void mailResetCode(const std::string &emailKey, const std::string &code);
    // A new session of the user; its token.
    std::string openSession(std::int64_t userId);
    // True when `code` is the address's live code; a wrong code uses up a try.
    // What a reset code sent for `emailKey` meets; a wrong one uses up a try.
    CodeCheck checkCode(const std::string &emailKey, const std::string &code);
    // Throws the 400 that says why the code does not open the reset.
    void requireCode(const std::string &emailKey, const std::string &code);
    // 403 "Incorrect password" unless `body`'s `current` is the account's password.
    void requireCurrentPassword(std::int64_t userId, const Json &body);
    // Seconds `key` must still wait after its failed logins, 0 when none.
    std::int64_t waitFor(const std::string &key, int threshold);
    void strike(const std::string &key, int threshold);

    RecordStore &m_records;
    AccountStore &m_accounts;
    Mailer &m_mailer;
    const ServerConfig &m_config;
    Clock m_clock;
    // The e-mail and id checks and the insert go together; so do the reads and writes of
    // failure counts, code requests and code tries. The mutexes order this process's threads,
    // AccountStore::serialized the processes that share a store.
    std::mutex m_signupMutex;
    std::mutex m_limitsMutex;
    std::string m_codeKey; // see codeDigest
    std::function<void()> m_failedLogin;
    // Work done after its request has been answered; declared last, so it ends first.
    boost::asio::thread_pool m_after{1};
};

// Throws the 429 refusal "SENTENCE Try again in ..." with `retryAfter` (ApiServer adds the
// Retry-After header from it).
[[noreturn]] void refuseTooMany(const std::string &sentence, std::int64_t seconds);

} // namespace tolvane::server
