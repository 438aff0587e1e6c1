#pragma once

#include "account_store.h"
#include "caller.h"
#include "clock.h"
#include "http_transport.h"
#include "mailer.h"
#include "record_store.h"
#include "server_config.h"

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

    // The caller named by the request's `Authorization: Bearer X`; nullopt when there is no
    // such credential, or the session is unknown, expired or revoked. Uses the session.
    std::optional<Caller> authenticate(const HttpRequest &req);

    // Answers a POST to /auth/...; throws RequestError for refusals.
    void handle(const HttpRequest &req, HttpResponse &res);

    void audit(const Caller &caller, const std::string &table, std::int64_t id, const std::string &operation);
    std::int64_t now() const { return m_clock(); }

private:
    void signup(const Json &body, HttpResponse &res);
    void login(const Json &body, const std::string &remote, HttpResponse &res);
    void logout(const Caller &caller, HttpResponse &res);
    void changePassword(const Caller &caller, const Json &body, HttpResponse &res);
    void requestReset(const Json &body, const std::string &remote, HttpResponse &res);
    void checkReset(const Json &body, HttpResponse &res);
    void confirmReset(const Json &body, HttpResponse &res);

    Caller requireSession(const HttpRequest &req);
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
};

// An e-mail address as accounts compare it: trimmed, ASCII letters in lower case.
std::string foldEmail(std::string_view email);

// Throws the 429 refusal "SENTENCE Try again in ..." with `retryAfter` (ApiServer adds the
// Retry-After header from it).
[[noreturn]] void refuseTooMany(const std::string &sentence, std::int64_t seconds);

} // namespace tolvane::server
