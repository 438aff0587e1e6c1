// Share links and the questionnaire pages behind them: who may make and close a link, what a
// link takes (closing time, maximum, closed), how answers from the page are checked, stored
// once per submission id and read back with the questionnaire, and the limit per address.

#include "clocked_server.h"
#include "common/submissions.h"
#include "server/webform/web_form.h"

#include <QTest>

using namespace tolvane;
using namespace tolvane::server;

namespace {

// Sent in place of a user's session. Calls with it may change a role or delete a questionnaire,
// and a questionnaire published with it belongs to no user.
const std::string kToken = "install-token";

// Works byte by byte, so "caf\xe9" goes out as caf%E9 and reaches the server still invalid as
// UTF-8. An & or = inside a value is encoded too and cannot split a pair.
std::string encode(const std::string &text) {
    return QByteArray::fromStdString(text).toPercentEncoding().toStdString();
}

// A form body from name/value pairs.
std::string formBody(const std::vector<std::pair<std::string, std::string>> &fields) {
    // Order and repeated names are kept, because ticked boxes arrive as one pair each: two pairs
    // named q.b become q.b=Fish&q.b=Cat.
    std::string out;
    for (const auto &[k, v] : fields)
        out += (out.empty() ? "" : "&") + encode(k) + "=" + encode(v);
    return out;
}

// Returns the first header whose name matches exactly, letter case included. A missing header and
// an empty one both give an empty string.
std::string header(const HttpResponse &res, const std::string &name) {
    for (const auto &[k, v] : res.headers)
        if (k == name) return v;
    return {};
}

// One question of each type the tests use. The order matters: stored questions are read back by
// index, and the expected messages "Question 1" and "Question 2" mean a and b.
Json questionList() {
    return Json::array({
        Json{{"id", "a"}, {"question", "Favourite colour"}, {"type", "option"}, {"options", {"Red", "Blue"}}},
        Json{{"id", "b"}, {"question", "Pets"}, {"type", "checkbox"}, {"options", {"Cat", "Dog", "Fish"}}},
        Json{{"id", "c"}, {"question", "Anything else?"}, {"type", "openEnded"}, {"options", Json::array()}},
    });
}

// A server with an owner, another user and an administrator, and questionnaire 500 published
// by the owner.
struct Survey {
    ClockedServer s;
    // Session values as signUp returns them, passed as the caller of later requests.
    std::string owner, other, admin;

    // The default of 600 answers an hour is far more than these tests post, so the limit stays out
    // of the way unless a test passes a small number.
    explicit Survey(int answersPerHour = 600) : s(30, "no-reply@tolvane.test", {}, answersPerHour) {
        owner = s.signUp("owner@x.org", "pw");
        other = s.signUp("other@x.org", "pw");
        admin = s.signUp("admin@x.org", "pw");
        // signUp gives only a session, so a login is needed to learn the user id for the patch
        // below. The session kept in admin was opened before the role changes, so the
        // administrator cases also need the new role to count for a session already open.
        const Reply me = s.call("POST", "/auth/login", Json{{"email", "admin@x.org"}, {"password", sha("pw")}});
        const std::string adminId = std::to_string(recordId(me.body["user"]).value_or(0));
        // A failing QCOMPARE records the failure and returns from this constructor only, so the
        // test body still runs with whatever was set up until then.
        QCOMPARE(s.call("PATCH", "/database.php?path=users/patch/" + adminId, Json{{"role", "admin"}}, kToken).status,
                 200);
        QCOMPARE(post(owner, "500", "Survey"), 201);
    }

    // The questions travel as a JSON string inside the JSON body, and come back as a string that
    // has to be parsed again. The publish call, in contrast, is given them as an array.
    int post(const std::string &who, const std::string &id, const std::string &name) {
        return s
            .call("POST", "/database.php?path=questionnaires/post/",
                  Json{{"id", id}, {"name", name}, {"gpsEnabled", "false"}, {"questions", questionList().dump()}}, who)
            .status;
    }

    // Returns the whole reply so that refusals can be checked too. An empty body asks for a link
    // with neither a closing time nor a maximum.
    Reply share(const std::string &who, const Json &body = Json::object(), const std::string &id = "500") {
        return s.call("POST", "/database.php?path=questionnaires/share/" + id, body, who);
    }
    // The code of a new link made by the owner.
    std::string code(const Json &body = Json::object()) {
        // A refused link gives an empty code. Later requests then go to /q/ itself, which answers
        // 404, so the test fails at its next status check instead of throwing here.
        const Reply r = share(owner, body);
        return r.status == 201 ? r.body["code"].get<std::string>() : std::string();
    }
    // Posts as a visitor's browser would, without a session. The remote address is what the hourly
    // limit counts by, so answers sent with the default share one allowance.
    HttpResponse answer(const std::string &code, const std::vector<std::pair<std::string, std::string>> &fields,
                        const std::string &remote = "10.0.0.1") {
        return s.raw("POST", "/q/" + code, formBody(fields), remote);
    }
    // The questionnaire as the app downloads it.
    Json record(const std::string &id = "500") {
        return s.call("GET", "/database.php?path=questionnaires/get/" + id, Json(), owner).body;
    }
};

// A full set of valid answers in which only the submission id varies. Fish is sent before Cat on
// purpose: the stored answer is expected in the order of the options, Cat then Fish.
std::vector<std::pair<std::string, std::string>> answers(const std::string &sid) {
    return {{"sid", sid}, {"q.a", "Blue"}, {"q.b", "Fish"}, {"q.b", "Cat"}, {"q.c", "Fine"}};
}

} // namespace

// Each test that needs a server builds its own Survey, so links, stored answers, the clock and the
// address counts do not carry over between tests.
class TestShareLinks : public QObject {
    Q_OBJECT

private slots:
    void onlyTheOwnerOrAnAdministratorSharesAQuestionnaire() {
        Survey v;
        QCOMPARE(v.s.call("POST", "/database.php?path=questionnaires/post/",
                          Json{{"id", "501"}, {"name", "Old"}, {"questions", "[]"}}, kToken)
                     .status,
                 201); // no owner: published before questionnaires had owners
        // Covers who is asking and what is asked for. A questionnaire without an owner is not open
        // to everyone: an ordinary user gets 403 for 501, while the administrator may share it.
        struct Case {
            const char *who;
            std::string session;
            std::string questionnaire;
            int status;
        } cases[] = {
            {"owner", v.owner, "500", 201},
            {"other user", v.other, "500", 403},
            {"administrator", v.admin, "500", 201},
            {"API token", kToken, "500", 201},
            {"nobody", "", "500", 401},
            {"owner, no such", v.owner, "999", 404},
            {"user, no owner", v.owner, "501", 403},
            {"administrator, no owner", v.admin, "501", 201},
        };
        for (const Case &c : cases) {
            const Reply r = v.share(c.session, Json::object(), c.questionnaire);
            QVERIFY2(r.status == c.status, c.who);
            // A refusal carries no code, and reading one as a string would throw.
            if (r.status != 201) continue;
            QVERIFY2(WebAnswers::validCode(r.body["code"].get<std::string>()), c.who);
            QCOMPARE(r.body["path"].get<std::string>(), "/q/" + r.body["code"].get<std::string>());
        }
        // Listing and closing are the owner's too; a listing never shows a code or its digest.
        QCOMPARE(v.s.call("GET", "/database.php?path=questionnaires/links/500", Json(), v.other).status, 403);
        const Reply list = v.s.call("GET", "/database.php?path=questionnaires/links/500", Json(), v.owner);
        QCOMPARE(list.status, 200);
        // The owner, the administrator and the API token each made a link for 500. The
        // administrator's link for 501 is not in this list.
        QCOMPARE(list.body.size(), size_t(3));
        QVERIFY(!list.body[0].contains("code") && !list.body[0].contains("digest"));
        // A link is closed by its id, since the listing does not give the code.
        const Json firstLink = list.body[0]["id"];
        QCOMPARE(
            v.s.call("POST", "/database.php?path=questionnaires/close-link/500", Json{{"link", firstLink}}, v.other)
                .status,
            403);
        QCOMPARE(
            v.s.call("POST", "/database.php?path=questionnaires/close-link/500", Json{{"link", 99999}}, v.owner).status,
            404);
    }

    void linkSettingsAreChecked() {
        Survey v;
        // Taken from the server's own clock, in seconds. A closing time has to lie after it: now +
        // 3600 is accepted, now itself is refused.
        const std::int64_t now = v.s.now;
        // A null setting is accepted just like a missing one. A maximum must be a whole number of
        // at least 1, so 2.5 is refused and not rounded, and the body must be an object.
        struct Case {
            Json body;
            int status;
        } cases[] = {
            {Json{{"closes", now + 3600}, {"maxAnswers", 10}}, 201},
            {Json{{"closes", nullptr}, {"maxAnswers", nullptr}}, 201},
            {Json{{"closes", now}}, 400},
            {Json{{"closes", "tomorrow"}}, 400},
            {Json{{"maxAnswers", 0}}, 400},
            {Json{{"maxAnswers", 2.5}}, 400},
            {Json::array(), 400},
        };
        for (const Case &c : cases)
            QVERIFY2(v.share(v.owner, c.body).status == c.status, c.body.dump().c_str());
    }

    void anAnswerThroughTheLinkJoinsTheQuestionnaireOnce() {
        Survey v;
        const std::string code = v.code();
        // Fetched without a session: the code in the address is all a visitor needs.
        const HttpResponse form = v.s.raw("GET", "/q/" + code);
        QCOMPARE(form.status, 200);
        QVERIFY(form.contentType.starts_with("text/html"));
        for (const char *text : {"Favourite colour", "value=\"Blue\"", "type=\"checkbox\"", "<textarea", "<fieldset>",
                                 "<legend>", "name=\"sid\"", "dir=\"ltr\""})
            QVERIFY2(form.body.find(text) != std::string::npos, text);
        // Scripts may come only from the server itself, and no inline script or style is allowed,
        // so the page has to work with its script in a separate resource.
        QVERIFY(header(form, "Content-Security-Policy").find("script-src 'self'") != std::string::npos);
        QVERIFY(header(form, "Content-Security-Policy").find("unsafe-inline") == std::string::npos);
        QCOMPARE(header(form, "Referrer-Policy"), std::string("no-referrer"));
        QCOMPARE(header(form, "X-Content-Type-Options"), std::string("nosniff"));
        QVERIFY(header(form, "Set-Cookie").empty());

        // Kept in a variable because the resend below must carry the same id; that id is what
        // makes the two posts one submission.
        const std::string sid = submissions::newId();
        HttpResponse sent = v.answer(code, answers(sid));
        QCOMPARE(sent.status, 200);
        QVERIFY(sent.body.find(webform::kThanks) != std::string::npos);
        // A resend (the reply was lost on the way) changes nothing.
        QCOMPARE(v.answer(code, answers(sid)).status, 200);

        const Json record = v.record();
        QCOMPARE(submissions::count(record), size_t(1));
        // Each question holds one entry per answer. A checkbox answer is itself a list, so its
        // responses are a list of lists, and responseIds names the submission at the same
        // position.
        const Json questions = Json::parse(record["questions"].get<std::string>());
        QVERIFY(questions[0]["responses"] == Json::array({"Blue"}));
        QVERIFY(questions[1]["responses"] == Json::array({Json::array({"Cat", "Fish"})}));
        QVERIFY(questions[2]["responses"] == Json::array({"Fine"}));
        QVERIFY(questions[2]["responseIds"] == Json::array({sid}));
        const Json entry = submissions::locationEntries(record)[0];
        QCOMPARE(entry["submissionId"].get<std::string>(), sid);
        // The answer came without a session, so it is tied to no user.
        QVERIFY(entry["userId"].is_null());

        // A publication from the app that already holds the answer adds nothing; the count of
        // the link shows the one answer.
        const Reply published = v.s.call(
            "POST", "/database.php?path=questionnaires/publish/500",
            Json{{"questions", questionList()}, {"submissions", submissions::missingFrom(record, {})}}, v.owner);
        QCOMPARE(published.status, 200);
        // "added" counts only answers new to the server, while "submissions" is the total after
        // merging.
        QVERIFY(published.body["added"] == Json(0));
        QVERIFY(published.body["submissions"] == Json(1));
        const Reply list = v.s.call("GET", "/database.php?path=questionnaires/links/500", Json(), v.owner);
        QVERIFY(list.body[0]["answers"] == Json(1));

        // The script's post gets JSON back.
        std::vector<std::pair<std::string, std::string>> viaScript = answers(submissions::newId());
        // This field switches the reply from an HTML page to JSON. The new submission id makes it
        // a second answer, hence the count of 2 below.
        viaScript.emplace_back("js", "1");
        sent = v.answer(code, viaScript);
        QCOMPARE(sent.status, 200);
        QVERIFY(Json::parse(sent.body)["status"] == Json("received"));
        QCOMPARE(submissions::count(v.record()), size_t(2));
    }

    void aClosedExpiredOrFullLinkTakesNoMoreAnswers() {
        Survey v;
        // The clock is later moved by exactly these 600 seconds, so the test also fixes the
        // boundary: at its closing second a link is already closed.
        const std::string closing = v.code(Json{{"closes", v.s.now + 600}});
        const std::string limited = v.code(Json{{"maxAnswers", 2}});
        const std::string closed = v.code();
        const Reply list = v.s.call("GET", "/database.php?path=questionnaires/links/500", Json(), v.owner);
        // The list follows the order in which the links were made, so index 2 is the third one,
        // closed.
        const Reply closedNow = v.s.call("POST", "/database.php?path=questionnaires/close-link/500",
                                         Json{{"link", list.body[2]["id"]}}, v.owner);
        QVERIFY(closedNow.body["takesAnswers"] == Json(false));

        const std::string first = submissions::newId();
        QCOMPARE(v.answer(limited, answers(first)).status, 200);
        QCOMPARE(v.answer(limited, answers(submissions::newId())).status, 200);
        QCOMPARE(v.answer(closing, answers(submissions::newId())).status, 200);
        // Moved only after the expiring link has taken its one answer; from here on it is past its
        // time.
        v.s.now += 600;

        // All three reasons give the same status and the same text, for reading the form as well
        // as for posting.
        for (const std::string &code : {closing, limited, closed}) {
            const HttpResponse page = v.s.raw("GET", "/q/" + code);
            QCOMPARE(page.status, 410);
            QVERIFY(page.body.find(webform::kNoLongerTaking) != std::string::npos);
            QCOMPARE(v.answer(code, answers(submissions::newId())).status, 410);
        }
        // An answer that was stored before the link filled is still acknowledged when resent.
        QCOMPARE(v.answer(limited, answers(first)).status, 200);
        // Two answers through the limited link and one through the expiring one; neither the
        // refused posts nor the resend added any.
        QCOMPARE(submissions::count(v.record()), size_t(3));

        // Unknown codes, and addresses that are no code at all, are plain 404 pages.
        for (const std::string &path :
             {"/q/" + WebAnswers::newCode(), std::string("/q/short"), std::string("/q/"), "/q/" + closing + "/x"})
            QVERIFY2(v.s.raw("GET", path).status == 404, path.c_str());
        // A questionnaire removed takes its links with it.
        QCOMPARE(v.s.call("GET", "/database.php?path=questionnaires/delete/500", Json(), kToken).status, 200);
        // This link answered 410 before the removal. Now it is unknown, no longer merely full.
        QCOMPARE(v.s.raw("GET", "/q/" + limited).status, 404);
    }

    void forgedAnswersAreRefused() {
        Survey v;
        const std::string code = v.code();
        const std::string sid = submissions::newId();
        using Fields = std::vector<std::pair<std::string, std::string>>;
        // 5000 characters but 10000 bytes, to show that the limit on text counts characters.
        const std::string arabic5000 = [] {
            std::string t;
            for (int i = 0; i < 5000; ++i)
                t += "\xd8\xb3"; // س: two bytes, one character
            return t;
        }();
        // The first row stores an answer under sid, and the refused rows reuse that id. They still
        // get 422, so the fields are checked before a known id is acknowledged. An empty error
        // text matches any page, which leaves just the status to check in the accepted rows.
        struct Case {
            const char *what;
            Fields fields;
            int status;
            const char *error;
        } cases[] = {
            {"nothing answered", {{"sid", sid}}, 200, ""},
            {"an option that does not exist", {{"sid", sid}, {"q.a", "Green"}}, 422, "Question 1: choose one"},
            {"two choices for one", {{"sid", sid}, {"q.a", "Red"}, {"q.a", "Blue"}}, 422, "Question 1: choose one"},
            {"a box that does not exist",
             {{"sid", sid}, {"q.b", "Cat"}, {"q.b", "Cow"}},
             422,
             "Question 2: choose only"},
            {"a box twice", {{"sid", sid}, {"q.b", "Cat"}, {"q.b", "Cat"}}, 422, "Question 2: choose only"},
            {"text too long", {{"sid", sid}, {"q.c", std::string(5001, 'x')}}, 422, "longer than 5000 characters"},
            {"not UTF-8", {{"sid", sid}, {"q.c", "caf\xe9"}}, 422, "not readable text"},
            {"a question that does not exist", {{"sid", sid}, {"q.zzz", "1"}}, 422, "out of date"},
            {"no submission id", {{"q.a", "Red"}}, 422, "out of date"},
            {"a submission id not drawn by the page", {{"sid", "1"}, {"q.a", "Red"}}, 422, "out of date"},
            {"5000 characters of two bytes each", {{"sid", submissions::newId()}, {"q.c", arabic5000}}, 200, ""},
        };
        for (const Case &c : cases) {
            const HttpResponse r = v.answer(code, c.fields);
            QVERIFY2(r.status == c.status, c.what);
            QVERIFY2(r.body.find(c.error) != std::string::npos, c.what);
            if (r.status == 422) // the form again, with what was sent
                QVERIFY2(r.body.find("<form") != std::string::npos, c.what);
        }
        // The first and the last row were stored. The last has an id of its own, otherwise it
        // would count as a resend of the first.
        QCOMPARE(submissions::count(v.record()), size_t(2));
        // A refused post keeps the page's submission id, so that the corrected answers are one
        // submission.
        QVERIFY(v.answer(code, {{"sid", sid}, {"q.a", "Green"}}).body.find(sid) != std::string::npos);
        // A location is taken only when both coordinates make sense.
        const std::string located = submissions::newId();
        // Coordinates that make no sense do not cost the visitor the answer: the second post is
        // accepted too, and its location is stored as 0.0. These two follow the two answers above,
        // so they are entries 2 and 3.
        QCOMPARE(v.answer(code, {{"sid", located}, {"lat", "24.5"}, {"lon", "54.4"}}).status, 200);
        QCOMPARE(v.answer(code, {{"sid", submissions::newId()}, {"lat", "924.5"}, {"lon", "x"}}).status, 200);
        const Json entries = submissions::locationEntries(v.record());
        QVERIFY(entries[2]["latitude"] == Json(24.5));
        QVERIFY(entries[3]["latitude"] == Json(0.0));
    }

    void answersAreLimitedPerClientAddress() {
        // Three answers an hour, so the fourth from one address is the first to be refused.
        Survey v(3);
        const std::string code = v.code();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(v.answer(code, answers(submissions::newId())).status, 200);
        // A new submission id, so that this is a further answer and not a resend. The 429 also
        // tells the client when to try again.
        const HttpResponse refused = v.answer(code, answers(submissions::newId()));
        QCOMPARE(refused.status, 429);
        QVERIFY(!header(refused, "Retry-After").empty());
        // Another address has its own allowance, even on the same link.
        QCOMPARE(v.answer(code, answers(submissions::newId()), "10.0.0.2").status, 200);
        // One hour on the test clock frees the first address again without any real waiting.
        v.s.now += 3600;
        QCOMPARE(v.answer(code, answers(submissions::newId())).status, 200);
        // Reading the form is not limited.
        QCOMPARE(v.s.raw("GET", "/q/" + code).status, 200);
    }

    void theFormReadsInItsQuestionnairesDirection() {
        // The name decides first, and the questions count only when it has no letters: "Survey"
        // with an Arabic question stays left to right, an empty name with the same question is
        // right to left. With no text at all the result is left to right. Questions may be an
        // array, a string or missing.
        struct Case {
            Json questionnaire;
            bool rtl;
        } cases[] = {
            {Json{{"name", "استبيان"}, {"questions", "[]"}}, true},
            {Json{{"name", "סקר"}}, true},
            {Json{{"name", "2026: استبيان"}}, true}, // digits have no direction of their own
            {Json{{"name", "Survey"}, {"questions", Json::array({Json{{"question", "ما رأيك؟"}}})}}, false},
            {Json{{"name", ""}, {"questions", Json::array({Json{{"question", "ما رأيك؟"}}})}}, true},
            {Json::object(), false},
        };
        for (const Case &c : cases) {
            QCOMPARE(webform::rightToLeft(c.questionnaire), c.rtl);
            // The page must carry the same direction that the function reports. Both are called
            // directly, without a server.
            QVERIFY(
                webform::formPage(c.questionnaire, submissions::newId()).find(c.rtl ? "dir=\"rtl\"" : "dir=\"ltr\"") !=
                std::string::npos);
        }
        // Text from the questionnaire is escaped.
        const std::string page = webform::formPage(
            Json{{"name", "<b>x</b>"},
                 {"questions", Json::array({Json{{"id", "\"><script>"}, {"question", "a&b"}, {"type", "openEnded"}}})}},
            submissions::newId());
        // The question id begins with a quote and a closing bracket, which would end an attribute
        // if written out as it is, so values in attributes are covered as well as visible text.
        QVERIFY(page.find("<b>x") == std::string::npos && page.find("<script>") == std::string::npos);
        QVERIFY(page.find("a&amp;b") != std::string::npos);
    }
};

// Runs the slots with a core application, so no display is needed. The generated moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestShareLinks)
#include "test_share_links.moc"
