// tolvane-server: the backend of Tolvane — accounts and sessions, tables of JSON records with
// the rights of each account, and the mail endpoint.

#include "server/accounts/email_address.h"
#include "server/api_server.h"
#include "server/base/clock.h"
#include "server/base/token.h"
#include "server/mail/mailer.h"
#include "server/records/pg_connection.h"
#include "server/records/record_store.h"
#include "server/storage.h"

#include <curl/curl.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace tolvane;
using namespace tolvane::server;
namespace fs = std::filesystem;

namespace {

// Printed by --help. The defaults named here are written again in cmdServe and in ServerConfig, so
// a change to one has to be made in all three places.
constexpr const char *kUsage = R"(tolvane-server — the Tolvane backend (accounts, records and mail)

Usage:
  tolvane-server init DIR
      Creates the data folder DIR and prints a new API token (once: only its SHA-256
      digest is kept). Refuses a folder that already holds a token.
  tolvane-server new-token DIR
      Replaces the token of DIR by a new one and prints it.
  tolvane-server serve --data DIR [options]
      Serves /auth/ (accounts and sessions), /database.php and /mail.php.
        --bind ADDR      address to listen on (default 127.0.0.1)
        --port N         port (default 8470; 0 picks a free one)
        --sender ADDR    the only `from` address mail may use (or TOLVANE_SENDER)
        --outbox DIR     where mail goes without a relay (default DIR/outbox)
        --smtp-url URL   SMTP relay, smtp://host:587 or smtps://host:465 (or TOLVANE_SMTP_URL;
                         credentials from TOLVANE_SMTP_USER and TOLVANE_SMTP_PASSWORD)
        --cert FILE --key FILE   serve HTTPS with this certificate and private key (PEM)
        --threads N      threads serving connections (default: one per core, at least 2)
        --keep-alive N   requests served on one connection before it is closed (default 1000)
        --session-days N a session ends N days after its last use (default 30)
        --trusted-proxy ADDR[,ADDR]  reverse proxies in front of this server: a request
                         from one of them counts against the limits of the client its
                         X-Forwarded-For names last
        --metrics-from ADDR[,ADDR]  addresses that may read GET /healthz and GET /metrics
                         (Prometheus text) without a credential (default 127.0.0.1,::1;
                         others need the API token)
        --access-log on|off  one line per request on the error output (default on): time,
                         request id (also sent back as X-Request-Id), client, method, route,
                         the query's parameter names, status, milliseconds
        --drain-seconds N  on SIGTERM or SIGINT, stop taking connections and give the
                         requests in flight up to N seconds to finish (default 10)
        --web-answers-per-hour N  answers one client address may send through
                         questionnaire share links (/q/CODE) in an hour (default 600; 0: no
                         limit)
        --database URL   keep records, accounts, sessions, limits and the audit log in the
                         PostgreSQL database of URL (postgresql://USER@HOST/DB; or
                         TOLVANE_DATABASE_URL, which keeps a password out of the process list)
                         instead of DIR/records.db. DIR remembers it (DIR/database), so the
                         commands below on DIR use it too. Several processes may serve one
                         database, each with a data folder of its own or one shared.
      The API token is TOLVANE_API_TOKEN when set, else the one made by `init`.
      Prints "listening on URL" once it accepts requests.
  tolvane-server migrate --from DIR --to URL
      Copies the SQLite store of DIR (records, accounts, sessions, reset codes, limits, locks
      and the audit log) into the empty PostgreSQL database of URL in one transaction, checks
      that every table arrived whole and prints the counts. DIR is only read.
  tolvane-server set-role DIR EMAIL|ID ROLE
      Sets the role of the user with that e-mail or id (how the first administrator is
      made) and prints which account it changed. When several accounts have the address
      (a store made before addresses were unique), it changes none and lists their ids.
  tolvane-server import DIR TABLE FILE.json
      Adds the records of a JSON list to TABLE (all or none). A user's `password` (the
      SHA-256 text the app sends) becomes the account's credential and leaves the record; a
      questionnaire's `password` becomes its lock.
  tolvane-server backup DIR FILE
      Writes a consistent copy of the SQLite store of DIR into FILE while the server may go
      on serving (for a store in PostgreSQL it says how to use pg_dump instead).
  tolvane-server restore FILE DIR
      Brings a copy made by backup into DIR, a new or empty folder, and prints a new API
      token for it (or keep the old one in TOLVANE_API_TOKEN).
  tolvane-server audit DIR [--since DATE] [--user EMAIL]
      Prints the log of writes, oldest first, one per line, tab-separated: the time (UTC),
      who ("ID EMAIL", "api-token" or "command line"), the table, the record id and the
      operation. --since keeps those at or after DATE (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ,
      UTC); --user those of the account with that e-mail.
  set-role, import and audit take --database URL too (else TOLVANE_DATABASE_URL, else the
  database DIR remembers, else DIR/records.db).
  tolvane-server --help
)";

// Returns the exit status 2, so callers can write `return usageError(...)`. Exceptions that reach
// main end with 1 instead, which lets a script tell a wrong call from a failed operation.
int usageError(const std::string &message) {
    std::cerr << "tolvane-server: " << message << "\n(see tolvane-server --help)\n";
    return 2;
}

std::string tokenPath(const std::string &dir) {
    return (fs::path(dir) / "token.sha256").string();
}

// Only the digest reaches the disk. It is written to a second file that is then renamed over the
// old one, so a server starting at that moment reads either the old digest or the new one, not a
// part of it.
void writeTokenDigest(const std::string &dir, const std::string &token) {
    const std::string path = tokenPath(dir), tmp = path + ".part";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << toHex(sha256(token)) << '\n';
        if (!out) throw std::runtime_error("cannot write " + tmp);
    }
    ::chmod(tmp.c_str(), 0600);
    fs::rename(tmp, path);
}

// Serves both init and new-token, which differ in what they expect to find: init (`replace` false)
// refuses a folder that has a token, and new-token refuses one that has none. Neither can
// therefore do the other's work by mistake.
int cmdInit(const std::string &dir, bool replace) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return usageError("cannot create " + dir + ": " + ec.message());
    ::chmod(dir.c_str(), 0700);
    if (!replace && fs::exists(tokenPath(dir)))
        return usageError(dir + " already holds a token (use new-token to replace it)");
    if (replace && !fs::exists(tokenPath(dir))) return usageError(dir + " is not a data folder (run init first)");
    openStorage(dir, {}); // creates records.db and its tables
    const std::string token = newToken();
    // Stored before it is printed: if the writing throws, no token is shown that the server would
    // not accept. cmdServe reads the digest once at its start, so a new token counts from the next
    // start.
    writeTokenDigest(dir, token);
    std::cout << token << std::endl;
    return 0;
}

// Set by the signal handlers, which may do little more than write a flag of this type, and by
// cmdServe itself once listen() has returned. The watcher thread polls it.
volatile std::sig_atomic_t g_stop = 0;

// Turns the options into a ServerConfig and a MailConfig, checks them, and only then opens the
// store and the socket, so a wrong option changes nothing on disk. ApiServer keeps references to
// the two stores and to the mailer; these are declared before it so that they are destroyed after
// it.
int cmdServe(const std::map<std::string, std::string> &opts) {
    // Looks at the command line first, then at the environment variable if one is named, then
    // takes the fallback. An empty variable counts as unset, but an empty option counts as given:
    // `--smtp-url ""` selects the outbox even when TOLVANE_SMTP_URL is set.
    auto opt = [&](const char *name, const char *env = nullptr, std::string fallback = {}) {
        if (auto it = opts.find(name); it != opts.end()) return it->second;
        if (env) {
            if (const char *v = std::getenv(env); v && *v) return std::string(v);
        }
        return fallback;
    };
    const std::string dir = opt("data");
    if (dir.empty()) return usageError("serve needs --data DIR");
    if (!fs::is_directory(dir)) return usageError(dir + " is not a data folder (run init first)");

    ServerConfig config;
    config.bind = opt("bind", nullptr, "127.0.0.1");
    // std::stoi throws both for text that does not start with a number and for a number too large
    // for int; the one handler covers both.
    try {
        config.port = std::stoi(opt("port", nullptr, "8470"));
        config.threads = std::stoi(opt("threads", nullptr, "0"));
        config.keepAliveRequests = std::stoi(opt("keep-alive", nullptr, "1000"));
        config.sessionDays = std::stoi(opt("session-days", nullptr, "30"));
        config.drainSeconds = std::stoi(opt("drain-seconds", nullptr, "10"));
        config.webAnswersPerHour = std::stoi(opt("web-answers-per-hour", nullptr, "600"));
    } catch (const std::exception &) {
        return usageError("--port, --threads, --keep-alive and --session-days take numbers");
    }
    // Values out of range are refused, not clamped. Zero is allowed where it has a meaning: a free
    // port, one thread per core, a stop that does not wait, and no hourly limit on answers.
    if (config.port < 0 || config.port > 65535 || config.threads < 0 || config.threads > 1024 ||
        config.keepAliveRequests < 1 || config.sessionDays < 1 || config.sessionDays > 3650 ||
        config.drainSeconds < 0 || config.drainSeconds > 3600 || config.webAnswersPerHour < 0)
        return usageError("--port, --threads, --keep-alive or --session-days out of range");
    config.sender = opt("sender", "TOLVANE_SENDER");
    if (const std::string from = opt("metrics-from"); !from.empty()) {
        // A list given here replaces the default loopback addresses, so they must be named again
        // if they are still wanted.
        config.metricsFrom.clear();
        for (std::string rest = from; !rest.empty();) {
            const auto comma = rest.find(',');
            config.metricsFrom.push_back(rest.substr(0, comma));
            rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        }
    }
    // Only the exact word off silences the log; other values leave it on.
    config.accessLog = opt("access-log", nullptr, "on") != "off";
    for (std::string rest = opt("trusted-proxy"); !rest.empty();) {
        const auto comma = rest.find(',');
        config.trustedProxies.push_back(rest.substr(0, comma));
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
    }
    config.certFile = opt("cert");
    config.keyFile = opt("key");
    // True when exactly one of the two is missing.
    if (config.certFile.empty() != config.keyFile.empty()) return usageError("--cert and --key go together");

    // The environment goes before the file, so a folder can be served with a token other than the
    // one it holds, as after a restore. The configuration receives only the digest.
    if (const char *env = std::getenv("TOLVANE_API_TOKEN"); env && *env) {
        config.tokenDigest = sha256(env);
    } else {
        std::ifstream in(tokenPath(dir));
        std::string hex;
        in >> hex;
        auto digest = fromHex(hex);
        // A missing, empty or damaged file ends here too, because fromHex accepts nothing but 64
        // hex digits.
        if (!digest) return usageError("no API token: set TOLVANE_API_TOKEN or run init " + dir);
        config.tokenDigest = *digest;
    }

    MailConfig mail;
    mail.outboxDir = opt("outbox", nullptr, (fs::path(dir) / "outbox").string());
    mail.relayUrl = opt("smtp-url", "TOLVANE_SMTP_URL");
    // The relay's credentials have no option of their own, since arguments can be seen in the
    // process list.
    if (const char *u = std::getenv("TOLVANE_SMTP_USER")) mail.relayUser = u;
    if (const char *p = std::getenv("TOLVANE_SMTP_PASSWORD")) mail.relayPassword = p;

    const std::string database = databaseOf(dir, opt("database"));
    Storage storage = openStorage(dir, database);
    if (storage.migrated > 0)
        std::cerr << "tolvane-server: moved the passwords of " << storage.migrated
                  << " records into credentials and locks\n";
    // Runs only after the store was opened with this URL. A URL that came from the environment is
    // not written into the folder.
    if (!opt("database").empty()) rememberDatabase(dir, database); // for set-role, import and audit on DIR
    Mailer mailer(mail);
    ApiServer server(*storage.records, *storage.accounts, mailer, config);
    // The port actually bound, which the address printed below needs when --port 0 let the system
    // choose.
    const int port = server.bind();
    if (port < 0) {
        std::cerr << "tolvane-server: cannot listen on " << config.bind << ":" << config.port
                  << (config.certFile.empty() ? "" : " (or the certificate and key cannot be loaded)") << '\n';
        return 1;
    }
    const bool loopback = config.bind.rfind("127.", 0) == 0 || config.bind == "::1" || config.bind == "localhost";
    if (!server.tls() && !loopback)
        std::cerr << "tolvane-server: warning: plain HTTP on " << config.bind
                  << " sends the API token across the network in clear; use --cert and --key\n";
    if (config.sender.empty()) std::cerr << "tolvane-server: warning: no --sender, so no mail will be sent\n";

    // Stop cleanly on SIGINT/SIGTERM: a watcher thread notices the flag and lets the requests
    // in flight finish (ApiServer::stop).
    std::signal(SIGINT, [](int) { g_stop = 1; });
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    // stop() is called from this thread because listen() blocks the main one and a signal handler
    // could not do such work. It uses `server` by reference, so it has to be joined before
    // cmdServe returns.
    std::thread watcher([&server] {
        while (!g_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        server.stop();
    });

    // An IPv6 address needs brackets in a URL to set its colons apart from the one before the
    // port: ::1 becomes [::1]:8470.
    const std::string host = config.bind.find(':') != std::string::npos ? "[" + config.bind + "]" : config.bind;
    // std::endl flushes, so a program that started the server and reads its output through a pipe
    // gets the line at once.
    std::cout << "listening on " << (server.tls() ? "https://" : "http://") << host << ":" << port << std::endl;
    std::cout << "store: " << storage.where << std::endl;
    std::cout << "mail: "
              << (mailer.usesRelay() ? std::string("SMTP relay") : "outbox " + fs::absolute(mail.outboxDir).string())
              << std::endl;
    const bool ok = server.listen();
    // listen() can also return without a signal. Without this line the watcher would keep polling
    // and join() would wait for ever.
    g_stop = 1;
    watcher.join();
    return ok ? 0 : 1;
}

int cmdMigrate(const std::vector<std::string> &args) {
    std::string from, to;
    // args[0] is the command itself, so the options start at 1 and are read as pairs of name and
    // value. A name without a value is refused, and of a repeated option the last value counts.
    for (size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return usageError("unexpected argument " + args[i]);
        if (args[i] == "--from") {
            from = args[i + 1];
        } else if (args[i] == "--to") {
            to = args[i + 1];
        } else {
            return usageError("unknown option " + args[i]);
        }
    }
    if (from.empty() || to.empty()) return usageError("migrate takes --from DIR --to postgresql://...");
    // A folder with this file has its current data in PostgreSQL, so its SQLite file is no longer
    // the one to copy from.
    if (fs::exists(databaseFile(from)))
        return usageError(from + " already keeps its store in PostgreSQL (" + databaseFile(from) + ")");
    const auto counts = copyToPostgres(from, to);
    std::cout << "copied into " << maskedUrl(to) << ":\n";
    for (const auto &[table, n] : counts)
        std::cout << "  " << table << '\t' << n << '\n';
    // Addresses are unique from now on; accounts that already share one are reported, not merged.
    const Storage copied = openStorage(from, to);
    // By now the copy is complete. Shared addresses lead to a warning only, and the command still
    // ends with 0.
    for (const auto &group : lookalikeGroups(copied.records->userEmails())) {
        std::cout << "warning: these accounts share an e-mail address (set-role and login cannot tell them "
                     "apart; remove or change all but one):\n";
        for (const auto &[id, email] : group)
            std::cout << "  " << id << '\t' << email << '\n';
    }
    // Migrating does not itself call rememberDatabase; the first serve with --database does. The
    // word URL is printed as it stands, so a password inside the given URL is not repeated here.
    std::cout << "serve it with: tolvane-server serve --data " << from << " --database URL\n";
    return 0;
}

// main has already taken --database out of `args`, which leaves the command, DIR and pairs of
// options.
int cmdAudit(const std::vector<std::string> &args, const std::string &database) {
    if (args.size() < 2) return usageError("audit takes DIR [--since DATE] [--user EMAIL]");
    const std::string dir = args[1];
    std::optional<std::int64_t> since;
    std::string user;
    for (size_t i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return usageError("unexpected argument " + args[i]);
        if (args[i] == "--since") {
            // A date alone means midnight UTC, so --since 2026-12-16 includes that whole day.
            // Without the option `since` stays empty and sets no lower bound.
            since = parseUtc(args[i + 1]);
            if (!since) return usageError("--since takes YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ");
        } else if (args[i] == "--user") {
            user = args[i + 1];
        } else {
            return usageError("unknown option " + args[i]);
        }
    }
    // init creates this file in each data folder, whichever store is used later. openStorage would
    // create it where it is absent, so without this check a mistyped DIR would turn into a new,
    // empty store.
    if (!fs::exists(sqlitePath(dir))) return usageError(dir + " is not a data folder (run init first)");
    Storage storage = openStorage(dir, databaseOf(dir, database));
    for (const AuditEntry &e : storage.accounts->audit(since, user))
        std::cout << utcStamp(e.at) << '\t' << e.who << '\t' << e.table << '\t' << e.recordId << '\t' << e.operation
                  << '\n';
    return 0;
}

// Sets the role of one account, named by its e-mail address or its id. An address that
// several accounts share (or that look alike: stores made before addresses were kept unique)
// changes none of them: the command lists them, to be named by id.
int cmdSetRole(Storage &storage, const std::string &who, const std::string &role) {
    const auto users = storage.records->userEmails();
    std::vector<std::pair<std::int64_t, std::string>> found;
    // Text with an @ is never taken as an id. When `who` is neither an id nor an address that can
    // be normalised, `found` stays empty and the command reports that no user matches.
    if (const auto id = idNumber(who); id && who.find('@') == std::string::npos) {
        for (const auto &u : users)
            if (u.first == *id) found.push_back(u);
    } else if (const auto normal = normalEmail(who)) {
        found = usersLike(users, *normal);
    }
    if (found.empty()) {
        std::cerr << "tolvane-server: no user has the e-mail or id " << who << '\n';
        return 1;
    }
    // Leaves before anything is written. The ids printed here can be given back as EMAIL|ID to
    // pick one account.
    if (found.size() > 1) {
        std::cerr << "tolvane-server: " << found.size() << " accounts have an address like " << who
                  << "; none was changed. Name one by its id:\n";
        for (const auto &[id, email] : found)
            std::cerr << "  " << id << '\t' << email << '\n';
        return 1;
    }
    const auto [id, email] = found.front();
    storage.records->merge("users", id, Json{{"role", role}});
    // Comes after the change, so when merge throws, the log does not show a role that was never
    // set.
    storage.accounts->addAudit({systemSeconds(), "command line", "", "users", std::to_string(id), "set-role"});
    std::cout << "role of " << id << " " << email << " set to " << role << '\n';
    return 0;
}

} // namespace

// Picks the command from the first argument; each command returns its own exit status. Exceptions
// from the stores, files and mail set-up end in the handlers below, which print the reason and
// return 1.
int main(int argc, char **argv) {
    std::setlocale(LC_CTYPE, "C.UTF-8"); // case folding of searches beyond ASCII
    // Whatever the server writes (the store, its journal, mail, the token's digest) is its
    // owner's alone, whatever folder it is in.
    ::umask(077);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usageError("no command");
    const std::string cmd = args[0];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::cout << kUsage;
        return 0;
    }
    // Must run while there is only one thread. Otherwise the first curl_easy_init would do it,
    // from whichever request happens to send mail first.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    try {
        // set-role, import and audit: --database URL anywhere after the command.
        std::string database;
        if (cmd == "set-role" || cmd == "import" || cmd == "audit") {
            // The bound leaves a --database without a value in place, and the command then refuses
            // it: set-role finds five arguments instead of four, and audit finds a name without
            // its value.
            for (size_t i = 1; i + 1 < args.size(); ++i) {
                if (args[i] != "--database") continue;
                database = args[i + 1];
                // Removes the name and its value so that the argument counts below hold wherever
                // the option stood: import --database URL DIR users f.json shrinks to four
                // entries. Only the first is removed; a second one is refused as an extra
                // argument.
                args.erase(args.begin() + std::ptrdiff_t(i), args.begin() + std::ptrdiff_t(i) + 2);
                break;
            }
        }
        if (cmd == "init" || cmd == "new-token") {
            if (args.size() != 2) return usageError(cmd + " takes DIR");
            return cmdInit(args[1], cmd == "new-token");
        }
        if (cmd == "serve") {
            std::map<std::string, std::string> opts;
            for (size_t i = 1; i < args.size(); ++i) {
                const std::string &a = args[i];
                // Whatever follows a name is its value, even if it starts with dashes. In
                // `--sender --port 80` the sender becomes "--port", and 80 is then reported as
                // unexpected.
                if (a.rfind("--", 0) != 0 || i + 1 >= args.size()) return usageError("unexpected argument " + a);
                // A new option has to be added here, read through opt() in cmdServe and described
                // in kUsage. A name missing from this list stops the start, so a misspelt option
                // is not silently ignored.
                static const char *known[] = {"data",
                                              "bind",
                                              "port",
                                              "sender",
                                              "outbox",
                                              "smtp-url",
                                              "cert",
                                              "key",
                                              "threads",
                                              "keep-alive",
                                              "session-days",
                                              "database",
                                              "trusted-proxy",
                                              "metrics-from",
                                              "access-log",
                                              "drain-seconds",
                                              "web-answers-per-hour"};
                const std::string name = a.substr(2);
                if (std::find(std::begin(known), std::end(known), name) == std::end(known))
                    return usageError("unknown option " + a);
                // Steps over the value as well, so the loop goes on at the next name. A repeated
                // option keeps its last value.
                opts[name] = args[++i];
            }
            return cmdServe(opts);
        }
        if (cmd == "set-role") {
            // The count includes the command, so 4 means three arguments after it.
            if (args.size() != 4) return usageError("set-role takes DIR EMAIL ROLE");
            if (!fs::exists(sqlitePath(args[1]))) return usageError(args[1] + " is not a data folder (run init first)");
            Storage storage = openStorage(args[1], databaseOf(args[1], database));
            return cmdSetRole(storage, args[2], args[3]);
        }
        if (cmd == "import") {
            if (args.size() != 4) return usageError("import takes DIR TABLE FILE.json");
            if (!fs::exists(sqlitePath(args[1]))) return usageError(args[1] + " is not a data folder (run init first)");
            // The table name and the whole file are checked before the store is opened, so a bad
            // call leaves it untouched.
            if (!validTableName(args[2])) return usageError("invalid table name " + args[2]);
            std::ifstream in(args[3], std::ios::binary);
            if (!in) return usageError("cannot read " + args[3]);
            Json records;
            // Handled here and not by the outer handlers, so a file that is not JSON counts as a
            // wrong call and ends with 2.
            try {
                records = Json::parse(in);
            } catch (const Json::exception &e) {
                return usageError(args[3] + " is not JSON: " + e.what());
            }
            Storage storage = openStorage(args[1], databaseOf(args[1], database));
            const int n = storage.accounts->importRecords(args[2], std::move(records), systemSeconds());
            std::cout << n << " records added to " << args[2] << '\n';
            return 0;
        }
        if (cmd == "audit") return cmdAudit(args, database);
        if (cmd == "backup") {
            if (args.size() != 3) return usageError("backup takes DIR FILE");
            if (!fs::exists(sqlitePath(args[1]))) return usageError(args[1] + " is not a data folder (run init first)");
            // The folder still has a records.db when its data lives in PostgreSQL. Copying that
            // file would look like a backup without holding the current records, so the command
            // stops with 1 and names the tools to use.
            if (const std::string url = databaseOf(args[1], {}); !url.empty()) {
                std::cerr << "tolvane-server: " << args[1] << " keeps its store in PostgreSQL (" << maskedUrl(url)
                          << "): back it up with pg_dump, which takes a consistent copy while the server runs:\n"
                          << "  pg_dump -Fc -d URL -f FILE\nand bring it back into an empty database with:\n"
                          << "  pg_restore -d URL FILE\n";
                return 1;
            }
            backupSqlite(args[1], args[2]);
            std::cout << "copied " << sqlitePath(args[1]) << " into " << args[2] << '\n';
            return 0;
        }
        // The order is FILE DIR, from source to target, the reverse of backup's DIR FILE.
        if (cmd == "restore") {
            if (args.size() != 3) return usageError("restore takes FILE DIR");
            restoreSqlite(args[1], args[2]);
            openStorage(args[2], {}); // the tables of this server's version
            // The token's digest lives in a file beside the store and is not part of the copy, so
            // the restored folder needs a token of its own.
            const std::string token = newToken();
            writeTokenDigest(args[2], token);
            // The explanation goes to the error output, which leaves the token alone on standard
            // output for a script to capture.
            std::cerr << "restored into " << args[2]
                      << "; its new API token (kept only as a digest) follows; or "
                         "keep serving with the old one through TOLVANE_API_TOKEN\n";
            std::cout << token << std::endl;
            return 0;
        }
        if (cmd == "migrate") return cmdMigrate(args);
    } catch (const RequestError &e) {
        std::cerr << "tolvane-server: " << e.what() << '\n';
        return 1;
    } catch (const std::exception &e) {
        std::cerr << "tolvane-server: " << e.what() << '\n';
        return 1;
    }
    // Reached only when no command matched, because each branch above returns. A new command has
    // to return as well, or it would be reported as unknown after doing its work.
    return usageError("unknown command " + cmd);
}
