// The backend server's request handling with arbitrary requests: a method, a target (path and
// query) and a body, as the HTTP layer hands them over once a request has been read, with a
// valid token or with no credential at all (as /auth/ is reached). Every answer must be a JSON reply below 500; an
// exception that escapes (which the HTTP layer would turn into a 500) or a sanitizer report is a finding.
//
// Input: the first byte picks the method (its value modulo 5) and the credential (the token
// when its value divided by 5 is odd, none otherwise), then the target up to the first line
// feed, then the body.

#include "server/api_server.h"
#include "server/base/token.h"
#include "server/mail/mailer.h"
#include "server/records/sqlite_record_store.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

using namespace tolvane::server;

namespace {

constexpr const char *kToken = "fuzzfuzzfuzzfuzzfuzzfuzzfuzzfuzzfuzzf";

struct Server {
    std::filesystem::path dir;
    std::unique_ptr<SqliteRecordStore> store;
    std::unique_ptr<Mailer> mailer;
    std::unique_ptr<ApiServer> api;

    Server() {
        dir = std::filesystem::temp_directory_path() / ("tolvane-fuzz-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "outbox");
        // In memory: the fuzzer runs one request at a time, so the store's one connection is
        // reused throughout (and no disk write limits the pace).
        store = std::make_unique<SqliteRecordStore>(":memory:");
        MailConfig mail;
        mail.outboxDir = (dir / "outbox").string();
        mailer = std::make_unique<Mailer>(mail);
        ServerConfig config;
        config.tokenDigest = sha256(kToken);
        config.sender = "no-reply@tolvane.test";
        api = std::make_unique<ApiServer>(*store, *mailer, config);
    }
    ~Server() { std::filesystem::remove_all(dir); }
};

// A fresh store every so many requests, so that the records posted so far do not pile up.
Server &server() {
    static std::unique_ptr<Server> s;
    static int uses = 0;
    if (!s || ++uses % 20000 == 0) {
        s.reset();
        s = std::make_unique<Server>();
    }
    return *s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    static const char *methods[] = {"GET", "POST", "PATCH", "PUT", "DELETE"};
    const std::string input(reinterpret_cast<const char *>(data) + 1, size - 1);
    const size_t lineEnd = input.find('\n');
    const std::string target = input.substr(0, lineEnd);
    HttpRequest req;
    req.method = methods[data[0] % 5];
    parseTarget(target, req);
    req.body = lineEnd == std::string::npos ? std::string() : input.substr(lineEnd + 1);
    if ((data[0] / 5) % 2) req.authorization = std::string("Bearer ") + kToken;

    HttpResponse res;
    try {
        server().api->handle(req, res);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "an exception escaped (a 500 reply): %s\n", e.what());
        std::abort();
    }
    if (res.status >= 500 && res.status != 502) { // 502: the mail relay failed, not the request
        std::fprintf(stderr, "status %d: %s\n", res.status, res.body.c_str());
        std::abort();
    }
    if (!nlohmann::json::accept(res.body)) {
        std::fprintf(stderr, "not JSON: %s\n", res.body.substr(0, 200).c_str());
        std::abort();
    }
    return 0;
}
