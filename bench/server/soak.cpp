// A bounded mixed load on tolvane-server, and a check that every acknowledged write is there.
//
//   server_soak load URL TOKEN SECONDS CONNECTIONS ACKED_FILE
//     CONNECTIONS clients, each on its own keep-alive connection, run for SECONDS a mix of
//     filtered reads (50 %), searched counts (5 %), new records (30 %) and merges into
//     their own records (15 %) on the `expenses` table. Prints the replies by status class; every id
//     whose post was acknowledged (201) goes to ACKED_FILE, one per line. Failed connections
//     (a server being restarted) are counted and retried, never counted as acknowledged.
//   server_soak verify URL TOKEN ACKED_FILE
//     Reads every id of ACKED_FILE back; prints how many are missing (exit status 1 if any).

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Tally {
    std::atomic<long> ok{0}, c4xx{0}, c5xx{0}, failed{0};
    std::mutex ackedMutex;
    std::vector<long long> acked;
    std::atomic<int> shown{0};
};

// Counts a reply by its class; the first few refusals are printed as they come.
bool count(Tally &t, const httplib::Result &r, const char *what) {
    if (!r) {
        ++t.failed;
        return false;
    }
    if (r->status >= 400) {
        ++(r->status >= 500 ? t.c5xx : t.c4xx);
        if (t.shown++ < 5) std::printf("%s: %d %s\n", what, r->status, r->body.substr(0, 120).c_str());
    } else {
        ++t.ok;
    }
    return true;
}

// Ids of one run: the start time in seconds, the client, a counter; so that runs against the
// same data never collide.
long long idBase(int index) {
    const long long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return seconds * 1000000000LL + index * 10000000LL;
}

void client(const std::string &url, const std::string &token, Clock::time_point end, int index, Tally &tally) {
    httplib::Client http(url);
    http.set_keep_alive(true);
    http.set_connection_timeout(2, 0);
    http.set_read_timeout(30, 0);
    const httplib::Headers headers = {{"Authorization", "Bearer " + token}};
    std::mt19937 rng(unsigned(index) * 7919u + 17u);
    std::uniform_int_distribution<int> pick(0, 99);
    std::vector<long long> mine;
    const long long base = idBase(index);
    long long next = 0;
    while (Clock::now() < end) {
        const int p = pick(rng);
        bool reached = true;
        if (p < 50) {
            const std::string who = std::to_string(rng() % 50);
            reached =
                count(tally, http.Get("/database.php?path=expenses/get/&userId=" + who + "&limit=20", headers), "get");
        } else if (p < 55) {
            reached = count(tally, http.Get("/database.php?path=expenses/count/&search=user1", headers), "count");
        } else if (p < 85 || mine.empty()) {
            const long long id = base + next++;
            nlohmann::ordered_json r = {{"id", std::to_string(id)},
                                        {"name", "soak expense"},
                                        {"amount", std::to_string(rng() % 100000) + ".50"},
                                        {"userName", "user" + std::to_string(rng() % 200)},
                                        {"userId", std::to_string(index)},
                                        {"date", "2026-03-10 09:30:00.000"}};
            auto res = http.Post("/database.php?path=expenses/post/", headers, r.dump(), "text/plain; charset=utf-8");
            reached = count(tally, res, "post");
            if (res && res->status == 201) {
                mine.push_back(id);
                std::lock_guard lock(tally.ackedMutex);
                tally.acked.push_back(id);
            }
        } else {
            const long long id = mine[rng() % mine.size()];
            const nlohmann::ordered_json fields = {{"amount", std::to_string(rng() % 1000)}};
            reached = count(tally,
                            http.Patch("/database.php?path=expenses/patch/" + std::to_string(id), headers,
                                       fields.dump(), "text/plain; charset=utf-8"),
                            "patch");
        }
        if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the server is down: wait a little
    }
}

int load(const std::string &url, const std::string &token, int seconds, int connections, const std::string &ackedFile) {
    Tally tally;
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i)
        threads.emplace_back(client, url, token, end, i, std::ref(tally));
    for (auto &t : threads)
        t.join();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::ofstream out(ackedFile);
    for (long long id : tally.acked)
        out << id << '\n';
    const long total = tally.ok + tally.c4xx + tally.c5xx;
    std::printf(
        "%ld replies in %.0f s (%.0f/s): %ld 2xx, %ld 4xx, %ld 5xx; %ld failed connections; %zu acknowledged writes\n",
        total, took, double(total) / took, long(tally.ok), long(tally.c4xx), long(tally.c5xx), long(tally.failed),
        tally.acked.size());
    return tally.c5xx == 0 && tally.c4xx == 0 ? 0 : 1;
}

int verify(const std::string &url, const std::string &token, const std::string &ackedFile) {
    httplib::Client http(url);
    http.set_keep_alive(true);
    const httplib::Headers headers = {{"Authorization", "Bearer " + token}};
    std::ifstream in(ackedFile);
    long checked = 0, missing = 0;
    for (std::string id; std::getline(in, id);) {
        if (id.empty()) continue;
        ++checked;
        auto r = http.Get("/database.php?path=expenses/get/" + id, headers);
        if (!r || r->status != 200 || r->body == "null") {
            if (missing < 10) std::printf("missing: %s\n", id.c_str());
            ++missing;
        }
    }
    std::printf("%ld acknowledged writes checked, %ld missing\n", checked, missing);
    return missing == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 6 && a[0] == "load") return load(a[1], a[2], std::stoi(a[3]), std::stoi(a[4]), a[5]);
    if (a.size() == 4 && a[0] == "verify") return verify(a[1], a[2], a[3]);
    std::fprintf(stderr, "usage: server_soak load URL TOKEN SECONDS CONNECTIONS ACKED_FILE\n"
                         "       server_soak verify URL TOKEN ACKED_FILE\n");
    return 2;
}
