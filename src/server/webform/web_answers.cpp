/*
 * Serves the questionnaire form behind a share link and takes the answers sent from it. handle()
 * goes through fixed steps: the script, the method, the hourly limit for posts, the link's page,
 * and then either the form or answer(). page() caches what a link needs for a second, and answer()
 * drops that copy through forget() when a submission may have changed the link. The limiter and
 * the page cache have a mutex each, and neither is held while the store is read or written.
 */
#include "server/webform/web_answers.h"

#include "common/submissions.h"
#include "server/base/token.h"
#include "server/webform/web_form.h"

#include <sodium.h>

#include <ctime>
#include <iostream>
#include <tuple>

namespace tolvane::server {

namespace {

constexpr std::string_view kPrefix = "/q/";
constexpr std::int64_t kHour = 3600;
constexpr std::size_t kTrackedAddresses = 100'000;

// Shared by html() and json(). no-store matters for the form too: each one carries a new
// submission id, which a cached copy would hand out again.
void securityHeaders(HttpResponse &res) {
    res.headers.emplace_back("Content-Security-Policy", webform::contentSecurityPolicy());
    res.headers.emplace_back("Referrer-Policy", "no-referrer"); // the code is in the address
    res.headers.emplace_back("X-Content-Type-Options", "nosniff");
    res.headers.emplace_back("Cache-Control", "no-store");
}

void html(HttpResponse &res, int status, std::string body) {
    res.status = status;
    res.contentType = "text/html; charset=utf-8";
    res.body = std::move(body);
    securityHeaders(res);
}

void json(HttpResponse &res, int status, const Json &body) {
    res.status = status;
    res.contentType = "application/json; charset=utf-8";
    // dump() throws on invalid UTF-8 by default; this handler writes the replacement character
    // instead.
    res.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    securityHeaders(res);
}

// "YYYY-MM-DD HH:MM:SS.mmm" in this computer's local time, as the app stamps submissions.
std::string localStamp(std::int64_t seconds) {
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    // localtime_r fills the caller's tm, whereas localtime shares one between threads. The clock
    // counts whole seconds, so the milliseconds are a fixed 000.
    localtime_r(&t, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S.000", &tm);
    return out;
}

// The form's script adds js=1 to its posts and expects JSON back; a form sent without the script
// gets HTML. The first "js" field decides.
bool fromScript(const webform::Fields &fields) {
    for (const auto &[k, v] : fields)
        if (k == "js") return v == "1";
    return false;
}

} // namespace

WebAnswers::WebAnswers(RecordStore &store, Clock clock, int answersPerHour, std::function<void()> added)
    : m_store(store), m_clock(std::move(clock)), m_answersPerHour(answersPerHour), m_added(std::move(added)) {}

bool WebAnswers::handles(const HttpRequest &req) {
    return req.path.rfind(kPrefix, 0) == 0;
}

bool WebAnswers::writes(const HttpRequest &req) {
    return handles(req) && req.method == "POST";
}

// 16 bytes make 22 characters without padding, 23 with the terminating zero, which fits in out.
// validCode tests for the same length and alphabet, so the two must change together.
std::string WebAnswers::newCode() {
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    char out[32];
    sodium_bin2base64(out, sizeof out, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return out;
}

// Tests the shape alone, sparing a store lookup for malformed codes. "form.js" has seven
// characters, so no code can clash with the script's path.
bool WebAnswers::validCode(std::string_view code) {
    if (code.size() != 22) return false;
    for (char c : code)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

// A sliding window of post times per address. With a limit of 2 and posts at 0 and 1000 s, one at
// 2000 is refused, and one at 3600 is taken because the first has expired. A refused post is not
// recorded, so retrying does not lengthen the wait.
bool WebAnswers::allow(const std::string &remote) {
    if (m_answersPerHour <= 0) return true;
    const std::int64_t now = m_clock();
    std::lock_guard lock(m_mutex);
    // Addresses quiet for an hour are forgotten, so the table holds only the last hour's; and
    // it holds at most kTrackedAddresses of them, so that a client rotating through addresses
    // (an IPv6 prefix, say) cannot grow it without bound: once full, a new address waits.
    const auto isFull = [&] { return m_posts.size() >= kTrackedAddresses && !m_posts.contains(remote); };
    // A full table is swept at most once a minute (a sweep reads every address).
    if (now - m_lastSweep >= kHour || (isFull() && now - m_lastSweep >= 60)) {
        // Times are appended as posts come, so back() is the latest one, and it decides whether
        // the address has been quiet for an hour.
        std::erase_if(m_posts, [&](const auto &p) { return p.second.empty() || now - p.second.back() >= kHour; });
        m_lastSweep = now;
    }
    // Tested again because the sweep may have made room. It must come before the lookup below,
    // which inserts a missing address.
    if (isFull()) return false;
    auto &times = m_posts[remote];
    while (!times.empty() && now - times.front() >= kHour)
        times.pop_front();
    if (int(times.size()) >= m_answersPerHour) return false;
    times.push_back(now);
    return true;
}

void WebAnswers::handle(const HttpRequest &req, HttpResponse &res) {
    const std::string_view rest = std::string_view(req.path).substr(kPrefix.size());
    // Comes before the code check, which would answer 404 for this name.
    if (rest == "form.js" && req.method == "GET") {
        res.status = 200;
        res.contentType = "text/javascript; charset=utf-8";
        res.body = webform::formScript();
        res.headers.emplace_back("X-Content-Type-Options", "nosniff");
        // The script is the same for every link, so caches may keep it for a day; a changed script
        // can take that long to reach a browser.
        res.headers.emplace_back("Cache-Control", "public, max-age=86400");
        return;
    }
    if (req.method != "GET" && req.method != "POST") {
        html(res, 405, webform::messagePage("Not allowed", "This page only takes answers sent from its form."));
        res.headers.emplace_back("Allow", "GET, POST");
        return;
    }
    const bool post = req.method == "POST";
    const webform::Fields fields = post ? webform::parseFields(req.body) : webform::Fields{};
    const bool script = post && fromScript(fields);
    // The script parses replies as JSON and shows `message`, so it gets no HTML page and no title.
    auto refuse = [&](int status, const std::string &title, const std::string &text) {
        if (script) return json(res, status, Json{{"message", text}});
        html(res, status, webform::messagePage(title, text));
    };
    // Runs before the lookup, so posts to unknown codes and posts with invalid answers use up the
    // allowance as well.
    if (post && !allow(req.remote)) {
        refuse(429, "Too many answers", "Too many answers came from this network in the last hour. Try again later.");
        res.headers.emplace_back("Retry-After", "600");
        return;
    }
    // A malformed code, an unknown one and a missing questionnaire end in the same 404.
    const std::shared_ptr<const Page> found = validCode(rest) ? page(std::string(rest)) : nullptr;
    if (!found) return refuse(404, "Not found", "There is no questionnaire at this address.");
    // Only a GET stops here. A POST goes on to answer(), where the store gives the verdict and a
    // repeated submission has a result of its own.
    if (!found->link.takesAnswers(m_clock()) && !post)
        return html(res, 410, webform::messagePage("Questionnaire closed", webform::kNoLongerTaking, found->rtl));
    // The cached halves are shared by all visitors; the new id between them tells their
    // submissions apart.
    if (!post) return html(res, 200, found->before + submissions::newId() + found->after);
    answer(*found, fields, res);
}

// The cache is keyed by code digest and a questionnaire can have several links, so the whole map
// is searched. A request still using a removed page keeps it alive through its shared_ptr.
void WebAnswers::forget(std::int64_t questionnaireId) {
    std::lock_guard lock(m_pagesMutex);
    std::erase_if(m_pages, [&](const auto &p) { return p.second->link.questionnaireId == questionnaireId; });
}

std::shared_ptr<const WebAnswers::Page> WebAnswers::page(const std::string &code) {
    const std::string digest = toHex(sha256(code));
    // Taken before the store is read, so a page's age includes the time the reading took. The
    // steady clock ignores changes to the system time.
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(m_pagesMutex);
        const auto it = m_pages.find(digest);
        if (it != m_pages.end() && now - it->second->read < std::chrono::seconds(1)) return it->second;
    }
    // Read without the lock, so a slow store does not hold up other links. Two threads may read
    // the same link at once; the later one replaces the entry. A failed lookup is not cached.
    const std::optional<ShareLink> link = m_store.linkByDigest(digest);
    const std::optional<std::string> text = link ? m_store.find("questionnaires", link->questionnaireId) : std::nullopt;
    if (!text) return nullptr;
    const Json record = Json::parse(*text, nullptr, false);
    auto fresh = std::make_shared<Page>();
    fresh->link = *link;
    fresh->questionnaire = webform::formQuestionnaire(record);
    fresh->rtl = webform::rightToLeft(fresh->questionnaire);
    std::tie(fresh->before, fresh->after) = webform::formAround(fresh->questionnaire);
    fresh->read = now;
    std::lock_guard lock(m_pagesMutex);
    if (m_pages.size() >= 4096) m_pages.clear(); // links in use come back within a second
    m_pages[digest] = fresh;
    return fresh;
}

void WebAnswers::answer(const Page &found, const webform::Fields &fields, HttpResponse &res) {
    const ShareLink &link = found.link;
    const Json &questionnaire = found.questionnaire;
    const bool script = fromScript(fields);
    const bool rtl = found.rtl;
    const webform::Checked checked = webform::checkAnswers(questionnaire, fields);
    if (!checked.errors.empty()) {
        if (script) return json(res, 422, Json{{"errors", checked.errors}});
        // The returned form keeps the id it was sent with, so the corrected answers count as the
        // same submission; a malformed id is replaced.
        const std::string sid =
            webform::validSubmissionId(checked.submissionId) ? checked.submissionId : submissions::newId();
        return html(res, 422, webform::formPage(questionnaire, sid, fields, checked.errors));
    }
    const std::int64_t now = m_clock();
    const Json wire = webform::wireSubmission(checked, localStamp(now));
    const WebAnswer result = m_store.addWebSubmission(link.id, link.questionnaireId, checked.submissionId,
                                                      wire.dump(-1, ' ', false, Json::error_handler_t::replace), now);
    // The link may have closed since the cached page was read, so the store's result counts here,
    // not found.link.
    if (result == WebAnswer::Closed) {
        if (script) return json(res, 410, Json{{"message", webform::kNoLongerTaking}});
        return html(res, 410, webform::messagePage("Questionnaire closed", webform::kNoLongerTaking, rtl));
    }
    if (result != WebAnswer::Again) forget(link.questionnaireId); // its count, or it closed meanwhile
    // Only a newly stored answer is reported. A repeat still gets the thanks below, so a client
    // that lost the first reply sees success.
    if (result == WebAnswer::Added && m_added) m_added();
    const std::string title = member(questionnaire, "name").is_string()
                                  ? member(questionnaire, "name").get<std::string>()
                                  : std::string("Questionnaire");
    if (script)
        return json(
            res, 200,
            Json{{"status", "received"}, {"submissionId", checked.submissionId}, {"message", webform::kThanks}});
    html(res, 200, webform::messagePage(title, webform::kThanks, rtl));
}

} // namespace tolvane::server
