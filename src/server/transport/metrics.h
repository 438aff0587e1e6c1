#pragma once

#include "server/transport/http_transport.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace tolvane::server {

// The server's numbers for GET /metrics, in Prometheus's text format: requests by route and
// status, a latency histogram by route, failed logins and answers added. Routes are a closed
// set ("/auth/login", "/database.php users/get", ..., "other"), so that no request can add
// series of its own. Safe to use from many threads.
class Metrics {
public:
    static constexpr std::array<double, 12> kBuckets{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                     0.1,   0.25,   0.5,   1,    2.5,   5};

    void request(const std::string &route, int status, double seconds);
    void failedLogin();
    void answersAdded(std::size_t n);

    // The exposition, with the gauges measured by the caller.
    std::string text(std::size_t openConnections, std::int64_t sessions) const;

private:
    struct Latency {
        std::array<std::uint64_t, kBuckets.size()> buckets{};
        std::uint64_t count = 0;
        double sum = 0;
    };
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, int>, std::uint64_t> m_requests;
    std::map<std::string, Latency> m_latency;
    std::uint64_t m_failedLogins = 0;
    std::uint64_t m_answersAdded = 0;
};

// The route of a request as the metrics and the access log name it: the path, and for
// /database.php the table and operation of its `path` (tables and operations the server
// knows; "other" for the rest). Never an id, a filter value or a credential.
std::string routeOf(const HttpRequest &head);

// One access-log line: time, request id, client, method, route, the query's parameter names
// (no values), status and milliseconds.
std::string accessLine(const HttpRequest &head, int status, double seconds, std::int64_t now);

} // namespace tolvane::server
