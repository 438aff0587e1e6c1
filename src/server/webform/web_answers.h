#pragma once

#include "server/base/clock.h"
#include "server/records/record_store.h"
#include "server/transport/http_transport.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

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

    // A new link code: 128 random bits, URL-safe base64 (22 characters).
    static std::string newCode();
    static bool validCode(std::string_view code);

private:
    void answer(const ShareLink &link, const Json &questionnaire, const HttpRequest &req, HttpResponse &res);
    bool allow(const std::string &remote);

    RecordStore &m_store;
    Clock m_clock;
    int m_answersPerHour;
    std::function<void()> m_added;
    std::mutex m_mutex;
    std::unordered_map<std::string, std::deque<std::int64_t>> m_posts; // client address → times
    std::int64_t m_lastSweep = 0;
};

} // namespace tolvane::server
