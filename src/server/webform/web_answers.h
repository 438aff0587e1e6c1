#pragma once

#include "server/base/clock.h"
#include "server/records/record_store.h"
#include "server/transport/http_transport.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvane::server {

// The questionnaire pages that respondents reach through a share link: GET /q/CODE (the
// form), POST /q/CODE (the answers) and GET /q/form.js. Nobody logs in and no cookie is set:
// the link's code is the only credential, checked against its digest. Answers are checked
// against the questions, stored beside the questionnaire once per submission id, and limited
// per client address.
class WebAnswers {
public:
    // `answersPerHour`: posts one client address may make in an hour (0: no limit).
    // `added` is told of every answer stored.
    WebAnswers(RecordStore &store, Clock clock, int answersPerHour, std::function<void()> added);

    static bool handles(const HttpRequest &req);
    // POSTs write to the store: they run off the event loop.
    static bool writes(const HttpRequest &req);
    void handle(const HttpRequest &req, HttpResponse &res);

    // Forgets what the pages of questionnaire `id` read, after it or one of its links changed.
    void forget(std::int64_t questionnaireId);

    // A new link code: 128 random bits, URL-safe base64 (22 characters).
    static std::string newCode();
    static bool validCode(std::string_view code);

private:
    // What a link's pages need, read from the store at most once a second per link: the link,
    // the questionnaire's name, questions and location setting, and its form around the
    // submission id. A page costs the same whatever the stored record holds (answers kept in
    // it by earlier servers, say); an answer is still checked against the link in its own
    // transaction.
    struct Page {
        ShareLink link;
        Json questionnaire;
        bool rtl = false;
        std::string before, after;
        std::chrono::steady_clock::time_point read;
    };
    std::shared_ptr<const Page> page(const std::string &code);
    void answer(const Page &page, const std::vector<std::pair<std::string, std::string>> &fields, HttpResponse &res);
    bool allow(const std::string &remote);

    RecordStore &m_store;
    Clock m_clock;
    int m_answersPerHour;
    std::function<void()> m_added;
    std::mutex m_mutex;
    std::unordered_map<std::string, std::deque<std::int64_t>> m_posts; // client address → times
    std::int64_t m_lastSweep = 0;
    std::mutex m_pagesMutex;
    std::unordered_map<std::string, std::shared_ptr<const Page>> m_pages; // by code digest
};

} // namespace tolvane::server
