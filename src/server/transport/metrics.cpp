/*
 * Counts requests, failed logins and added answers in memory, renders them as Prometheus text, and
 * gives requests the short names that the metrics and the access log use. routeOf reduces a
 * request to a label from a fixed set; accessLine prints that label, and Metrics::request takes a
 * label as its map key, so the set bounds how far the maps grow. The Metrics methods take one
 * mutex, which text() holds while it builds its output, so one exposition is a consistent
 * snapshot.
 */
#include "server/transport/metrics.h"

#include "server/base/clock.h"

#include <cstdio>
#include <initializer_list>

namespace tolvane::server {

namespace {

// Exact and case-sensitive: "/Healthz" does not match "/healthz", and routeOf then calls it
// "other".
bool oneOf(std::string_view value, std::initializer_list<std::string_view> known) {
    for (auto k : known)
        if (value == k) return true;
    return false;
}

// Up to nine significant digits without trailing zeros: 0.0025 gives "0.0025" and 1 gives "1". The
// bucket bounds go through here into the le label, so a new format would start new series.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

} // namespace

std::string routeOf(const HttpRequest &head) {
    const std::string &p = head.path;
    if (oneOf(p, {"/auth/signup", "/auth/login", "/auth/logout", "/auth/password", "/auth/reset/request",
                  "/auth/reset/check", "/auth/reset/confirm", "/mail.php", "/healthz", "/metrics"}))
        return p;
    // A share link's code is its credential: never logged.
    if (p.rfind("/q/", 0) == 0) return p == "/q/form.js" ? p : "/q/CODE";
    // Paths not matched so far share one label, so requests for random addresses add no series of
    // their own.
    if (p != "/database.php") return "other";
    const std::string *path = head.param("path");
    if (!path) return "/database.php";
    const std::string_view full(*path);
    // With no slash, find gives npos and the whole value is the table. "users/get/17" splits into
    // "users" and "get"; the rest is dropped, since it may hold an id.
    const std::string_view table = full.substr(0, full.find('/'));
    // Without a slash, table is as long as full and substr(size + 1) would throw; the size test
    // gives an empty operation instead.
    std::string_view op = full.size() > table.size() ? full.substr(table.size() + 1) : std::string_view();
    op = op.substr(0, op.find('/'));
    const bool knownTable = oneOf(table, {"users", "questionnaires", "transactions", "expenses"});
    const bool knownOp = oneOf(op, {"get", "count", "post", "put", "patch", "delete", "publish", "check-lock", "lock",
                                    "share", "links", "close-link"});
    // Table and operation are judged apart, so "users/foo" becomes "/database.php users/other".
    // Four tables and twelve operations, each with "other", make at most 5 * 13 = 65 labels.
    return "/database.php " + std::string(knownTable ? table : "other") + "/" + std::string(knownOp ? op : "other");
}

std::string accessLine(const HttpRequest &head, int status, double seconds, std::int64_t now) {
    std::string names;
    for (const auto &[name, value] : head.params) {
        // routeOf already shows the useful part of `path`.
        if (name == "path") continue;
        // A name is printed as it came if it has 1 to 64 bytes of printable ASCII without spaces;
        // another becomes "?", so a line break in a name cannot split the log line. The names
        // "limit" and "a b" give "[limit,?]".
        bool plain = !name.empty() && name.size() <= 64;
        for (unsigned char c : name)
            plain = plain && c > 0x20 && c < 0x7f;
        names += (names.empty() ? "" : ",") + (plain ? name : std::string("?"));
    }
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f", seconds * 1000);
    return utcStamp(now) + " " + (head.requestId.empty() ? "-" : head.requestId) + " " +
           (head.remote.empty() ? "-" : head.remote) + " " + (head.method.empty() ? "-" : head.method) + " " +
           routeOf(head) + (names.empty() ? "" : " [" + names + "]") + " " + std::to_string(status) + " " + ms + "ms";
}

void Metrics::request(const std::string &route, int status, double seconds) {
    std::lock_guard lock(m_mutex);
    ++m_requests[{route, status}];
    Latency &l = m_latency[route];
    // Buckets are cumulative, as Prometheus expects: 0.03 s raises the seven from 0.05 up to 5. A
    // request slower than 5 s raises none and shows in count alone.
    for (std::size_t i = 0; i < kBuckets.size(); ++i)
        if (seconds <= kBuckets[i]) ++l.buckets[i];
    ++l.count;
    l.sum += seconds;
}

void Metrics::failedLogin() {
    std::lock_guard lock(m_mutex);
    ++m_failedLogins;
}

void Metrics::answersAdded(std::size_t n) {
    std::lock_guard lock(m_mutex);
    m_answersAdded += n;
}

std::string Metrics::text(std::size_t openConnections, std::int64_t sessions) const {
    std::lock_guard lock(m_mutex);
    std::string out;
    out += "# HELP tolvane_requests_total Requests answered, by route and status.\n";
    out += "# TYPE tolvane_requests_total counter\n";
    // Label values are written without escaping, so a route must hold no quote, backslash or line
    // break; the labels from routeOf hold none.
    for (const auto &[key, n] : m_requests)
        out += "tolvane_requests_total{route=\"" + key.first + "\",status=\"" + std::to_string(key.second) + "\"} " +
               std::to_string(n) + "\n";
    out += "# HELP tolvane_request_duration_seconds Time from a request's head to its answer, by route.\n";
    out += "# TYPE tolvane_request_duration_seconds histogram\n";
    for (const auto &[route, l] : m_latency) {
        for (std::size_t i = 0; i < kBuckets.size(); ++i)
            out += "tolvane_request_duration_seconds_bucket{route=\"" + route + "\",le=\"" + number(kBuckets[i]) +
                   "\"} " + std::to_string(l.buckets[i]) + "\n";
        // The +Inf bucket has to equal the count, so both are printed from the same field.
        out += "tolvane_request_duration_seconds_bucket{route=\"" + route + "\",le=\"+Inf\"} " +
               std::to_string(l.count) + "\n";
        out += "tolvane_request_duration_seconds_sum{route=\"" + route + "\"} " + number(l.sum) + "\n";
        out += "tolvane_request_duration_seconds_count{route=\"" + route + "\"} " + std::to_string(l.count) + "\n";
    }
    out += "# HELP tolvane_open_connections Connections open now.\n# TYPE tolvane_open_connections gauge\n";
    out += "tolvane_open_connections " + std::to_string(openConnections) + "\n";
    out += "# HELP tolvane_sessions Sessions that have not ended.\n# TYPE tolvane_sessions gauge\n";
    out += "tolvane_sessions " + std::to_string(sessions) + "\n";
    out += "# HELP tolvane_failed_logins_total Logins refused for a wrong address or password.\n";
    out += "# TYPE tolvane_failed_logins_total counter\n";
    out += "tolvane_failed_logins_total " + std::to_string(m_failedLogins) + "\n";
    out += "# HELP tolvane_answers_added_total Submissions added to questionnaires by publications.\n";
    out += "# TYPE tolvane_answers_added_total counter\n";
    out += "tolvane_answers_added_total " + std::to_string(m_answersAdded) + "\n";
    return out;
}

} // namespace tolvane::server
