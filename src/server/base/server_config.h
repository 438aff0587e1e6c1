#pragma once

#include "server/base/token.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tolvane::server {

struct ServerConfig {
    std::string bind = "127.0.0.1";
    int port = 8470;      // 0: any free port
    Digest tokenDigest{}; // SHA-256 of the API token
    std::string sender;   // the only accepted `from` of mail
    std::string certFile; // both set: HTTPS
    std::string keyFile;
    int threads = 0;              // event loop threads; 0: one per core (at least two)
    int keepAliveRequests = 1000; // requests on one connection before it is closed
    std::size_t maxBody = 10 * 1024 * 1024;
    int sessionDays = 30;                    // a session ends this long after its last use
    std::vector<std::string> trustedProxies; // see TransportConfig
    // Addresses that may read /healthz and /metrics without a credential (anyone else needs
    // the API token).
    std::vector<std::string> metricsFrom{"127.0.0.1", "::1"};
    bool accessLog = true; // one line per request on the error output
    int drainSeconds = 10; // how long a stop waits for the requests in flight
    // Answers one client address may send through share links in an hour (0: no limit). A
    // class behind one school router shares an address, so it is not small.
    int webAnswersPerHour = 600;
};

} // namespace tolvane::server
