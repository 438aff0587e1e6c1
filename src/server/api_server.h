#pragma once

#include "server/accounts/account_service.h"
#include "server/accounts/account_store.h"
#include "server/base/clock.h"
#include "server/base/server_config.h"
#include "server/base/token.h"
#include "server/mail/mailer.h"
#include "server/records/record_store.h"
#include "server/transport/http_transport.h"
#include "server/transport/metrics.h"
#include "server/webform/web_answers.h"

#include <functional>
#include <memory>
#include <string>

namespace tolvane::server {

class SqliteAccountStore;
class SqliteRecordStore;

// The HTTP face of the backend: /auth/ (accounts and sessions), /database.php (records, with
// the rights of the caller), /mail.php (mail) and /q/ (the questionnaire pages of share links).
class ApiServer {
public:
    // Keeps accounts in the record store's file.
    ApiServer(SqliteRecordStore &store, Mailer &mailer, ServerConfig config);
    ApiServer(RecordStore &store, AccountStore &accounts, Mailer &mailer, ServerConfig config,
              Clock clock = systemSeconds);
    ~ApiServer();

    // Binds the socket; returns the port, or -1 when it cannot.
    int bind();
    // Serves until stop() (blocks).
    bool listen();
    void stop();
    bool tls() const;

    // Answers one request as the HTTP server does once it has read it (the request checks,
    // the operations, the JSON errors). Used by the routes, the rules tests and the fuzzer.
    void handle(const HttpRequest &req, HttpResponse &res);

private:
    // What a request may send, from its head (see HttpTransport::Admit).
    HttpTransport::Admission admit(const HttpRequest &head);
    // /database.php: the questionnaires' own operations, then the record operations, each
    // after the caller's right on the table and the request's method are checked.
    void database(const HttpRequest &req, const Caller &caller, HttpResponse &res);
    struct RecordCall;
    void getRecords(const RecordCall &call);
    void postRecord(const RecordCall &call);
    void updateRecord(const RecordCall &call);
    void deleteRecord(const RecordCall &call);
    void mail(const HttpRequest &req, HttpResponse &res);
    // GET /healthz and /metrics: from the addresses the settings allow, or with the API token.
    void health(const HttpRequest &req, HttpResponse &res);
    void metrics(const HttpRequest &req, HttpResponse &res);
    bool mayWatch(const HttpRequest &req);
    // Share links of questionnaire `id` (`op` share, links or close-link): its owner's or an
    // administrator's.
    void shareLinks(const std::string &op, std::int64_t id, const HttpRequest &req, const Caller &caller,
                    HttpResponse &res);
    void checkLock(std::int64_t id, const HttpRequest &req, HttpResponse &res);
    // Sets, changes or removes (`password` "") questionnaire `id`'s lock; the proof is the
    // `current` password where it has one. `locked` in the record follows.
    void changeLock(std::int64_t id, const HttpRequest &req, const Caller &caller, HttpResponse &res);
    // Adds to a questionnaire the questions and submissions it lacks (see publish in the
    // protocol): one transaction, submissions by id, nothing replaced.
    void publish(std::int64_t id, const HttpRequest &req, const Caller &caller, HttpResponse &res);
    // The questionnaire record (or listing) text with the submissions kept beside each record
    // joined in, as the record held them before they were kept apart.
    std::string withSubmissions(const std::string &text);
    // The fields of an update as a session may send them; 403 for a change it may not make.
    void checkUpdate(const std::string &table, std::int64_t id, const Json &fields, const HttpRequest &req,
                     const Caller &caller);
    void startTransport();

    std::unique_ptr<SqliteAccountStore> m_ownAccounts;
    RecordStore &m_store;
    AccountStore &m_accounts;
    Mailer &m_mailer;
    ServerConfig m_config;
    AccountService m_service;
    Metrics m_metrics;
    WebAnswers m_web;
    std::unique_ptr<HttpTransport> m_http;
};

} // namespace tolvane::server
