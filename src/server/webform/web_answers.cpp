#include "server/webform/web_answers.h"

#include "common/submissions.h"
#include "server/base/token.h"
#include "server/webform/web_form.h"

#include <sodium.h>

#include <ctime>
#include <iostream>

namespace tolvane::server {

namespace {

constexpr std::string_view kPrefix = "/q/";
constexpr std::int64_t kHour = 3600;

void securityHeaders(HttpResponse &res) {
    res.headers.emplace_back("Content-Security-Policy", webform::contentSecurityPolicy());
    res.headers.emplace_back("Referrer-Policy", "no-referrer"); // the code is in the address
    res.headers.emplace_back("X-Content-Type-Options", "nosniff");
    res.headers.emplace_back("Cache-Control", "no-store");
}

void page(HttpResponse &res, int status, std::string html) {
    res.status = status;
    res.contentType = "text/html; charset=utf-8";
    res.body = std::move(html);
    securityHeaders(res);
}

void json(HttpResponse &res, int status, const Json &body) {
    res.status = status;
    res.contentType = "application/json; charset=utf-8";
    res.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    securityHeaders(res);
}

// "YYYY-MM-DD HH:MM:SS.mmm" in this computer's local time, as the app stamps submissions.
std::string localStamp(std::int64_t seconds) {
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S.000", &tm);
    return out;
}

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

std::string WebAnswers::newCode() {
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    char out[32];
    sodium_bin2base64(out, sizeof out, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return out;
}

bool WebAnswers::validCode(std::string_view code) {
    if (code.size() != 22) return false;
    for (char c : code)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

bool WebAnswers::allow(const std::string &remote) {
    if (m_answersPerHour <= 0) return true;
    const std::int64_t now = m_clock();
    std::lock_guard lock(m_mutex);
    // Addresses quiet for an hour are forgotten, so the table holds only the last hour's.
    if (now - m_lastSweep >= kHour) {
        std::erase_if(m_posts, [&](const auto &p) { return p.second.empty() || now - p.second.back() >= kHour; });
        m_lastSweep = now;
    }
    auto &times = m_posts[remote];
    while (!times.empty() && now - times.front() >= kHour)
        times.pop_front();
    if (int(times.size()) >= m_answersPerHour) return false;
    times.push_back(now);
    return true;
}

void WebAnswers::handle(const HttpRequest &req, HttpResponse &res) {
    const std::string_view rest = std::string_view(req.path).substr(kPrefix.size());
    if (rest == "form.js" && req.method == "GET") {
        res.status = 200;
        res.contentType = "text/javascript; charset=utf-8";
        res.body = webform::formScript();
        res.headers.emplace_back("X-Content-Type-Options", "nosniff");
        res.headers.emplace_back("Cache-Control", "public, max-age=86400");
        return;
    }
    if (req.method != "GET" && req.method != "POST") {
        page(res, 405, webform::messagePage("Not allowed", "This page only takes answers sent from its form."));
        res.headers.emplace_back("Allow", "GET, POST");
        return;
    }
    const bool post = req.method == "POST";
    const webform::Fields fields = post ? webform::parseFields(req.body) : webform::Fields{};
    const bool script = post && fromScript(fields);
    auto refuse = [&](int status, const std::string &title, const std::string &text) {
        if (script) return json(res, status, Json{{"message", text}});
        page(res, status, webform::messagePage(title, text));
    };
    if (post && !allow(req.remote)) {
        refuse(429, "Too many answers", "Too many answers came from this network in the last hour. Try again later.");
        res.headers.emplace_back("Retry-After", "600");
        return;
    }
    std::optional<ShareLink> link;
    std::optional<std::string> text;
    if (validCode(rest)) link = m_store.linkByDigest(toHex(sha256(rest)));
    if (link) text = m_store.find("questionnaires", link->questionnaireId);
    if (!link || !text) return refuse(404, "Not found", "There is no questionnaire at this address.");
    const Json questionnaire = Json::parse(*text, nullptr, false);
    if (!link->takesAnswers(m_clock()) && !post)
        return page(res, 410,
                    webform::messagePage("Questionnaire closed", webform::kNoLongerTaking,
                                         webform::rightToLeft(questionnaire)));
    if (!post) return page(res, 200, webform::formPage(questionnaire, submissions::newId()));
    answer(*link, questionnaire, req, res);
}

void WebAnswers::answer(const ShareLink &link, const Json &questionnaire, const HttpRequest &req, HttpResponse &res) {
    const webform::Fields fields = webform::parseFields(req.body);
    const bool script = fromScript(fields);
    const bool rtl = webform::rightToLeft(questionnaire);
    const webform::Checked checked = webform::checkAnswers(questionnaire, fields);
    if (!checked.errors.empty()) {
        if (script) return json(res, 422, Json{{"errors", checked.errors}});
        const std::string sid =
            webform::validSubmissionId(checked.submissionId) ? checked.submissionId : submissions::newId();
        return page(res, 422, webform::formPage(questionnaire, sid, fields, checked.errors));
    }
    const std::int64_t now = m_clock();
    const Json wire = webform::wireSubmission(checked, localStamp(now));
    const WebAnswer result = m_store.addWebSubmission(link.id, link.questionnaireId, checked.submissionId,
                                                      wire.dump(-1, ' ', false, Json::error_handler_t::replace), now);
    if (result == WebAnswer::Closed) {
        if (script) return json(res, 410, Json{{"message", webform::kNoLongerTaking}});
        return page(res, 410, webform::messagePage("Questionnaire closed", webform::kNoLongerTaking, rtl));
    }
    if (result == WebAnswer::Added && m_added) m_added();
    const std::string title = member(questionnaire, "name").is_string()
                                  ? member(questionnaire, "name").get<std::string>()
                                  : std::string("Questionnaire");
    if (script) return json(res, 200, Json{{"status", "received"}, {"message", webform::kThanks}});
    page(res, 200, webform::messagePage(title, webform::kThanks, rtl));
}

} // namespace tolvane::server
