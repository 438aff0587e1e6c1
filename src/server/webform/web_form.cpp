/*
 * Builds the web form's HTML, its script and its security policy, and turns posted fields into
 * checked answers. A stored record is trimmed by formQuestionnaire and written by formAround as
 * two halves around the submission id; the browser's post returns through parseFields and
 * checkAnswers to wireSubmission. Page and check have to agree, so both take the questions from
 * questionList, the field names from fieldName and the choices from optionsOf. The functions share
 * no changing state: the script and the policy are built on first use and then stay as they are.
 */
#include "server/webform/web_form.h"

#include "server/base/token.h"
#include "server/transport/http_transport.h"

#include <sodium.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

namespace tolvane::server::webform {

namespace {

// Small enough for a slow phone line; no font, image or framework is fetched.
constexpr const char *kStyle =
    "body{margin:0;font:17px/1.45 system-ui,-apple-system,'Segoe UI',Roboto,'Noto Sans',sans-serif;"
    "color:#1b1b1f;background:#f4f4f7}"
    "main{max-width:40rem;margin:0 auto;padding:1rem}"
    "h1{font-size:1.4rem;margin:.5rem 0 1rem}"
    "fieldset{background:#fff;border:1px solid #c9c9d1;border-radius:10px;margin:0 0 1rem;padding:.75rem 1rem}"
    "legend{font-weight:600;padding:0 .25rem}"
    "label.choice{display:flex;gap:.6rem;align-items:center;min-height:44px}"
    "input[type=radio],input[type=checkbox]{width:1.3rem;height:1.3rem;margin:0;flex:none}"
    "textarea{box-sizing:border-box;width:100%;min-height:6rem;font:inherit;padding:.5rem;"
    "border:1px solid #767680;border-radius:6px}"
    "button{font:inherit;font-weight:600;color:#fff;background:#3949ab;border:0;border-radius:8px;"
    "min-height:48px;padding:0 1.5rem}"
    ":focus-visible{outline:3px dashed #b35000;outline-offset:2px}"
    ".errors{background:#fdecea;border:1px solid #b3261e;color:#8c1d18;border-radius:8px;padding:.5rem 1rem;"
    "margin-bottom:1rem}"
    "#status:empty{display:none}#status{background:#e8eaf6;border-radius:8px;padding:.5rem 1rem;margin-bottom:1rem}";

// Kept in the browser while answering: the answers of each link, and the sends waiting for a
// connection (each with its submission id, so a resend is stored once).
constexpr const char *kScript = R"JS((function () {
  'use strict';
  var form = document.getElementById('answers');
  var status = document.getElementById('status');
  var store = null;
  try { store = window.localStorage; store.getItem('x'); } catch (e) { store = null; }
  // Without storage (turned off in the browser) the outbox lives as long as the page.
  var memory = {};
  if (!store) store = {
    getItem: function (k) { return k in memory ? memory[k] : null; },
    setItem: function (k, v) { memory[k] = String(v); },
    removeItem: function (k) { delete memory[k]; }
  };
  var here = location.pathname;
  var keptKey = 'tolvane-answers:' + here;
  var outboxKey = 'tolvane-outbox';
  var busy = false;

  function say(text) { if (status) status.textContent = text; }
  function read(key, fallback) {
    try { var v = JSON.parse(store.getItem(key)); return v === null ? fallback : v; } catch (e) { return fallback; }
  }
  function write(key, value) { try { store.setItem(key, JSON.stringify(value)); } catch (e) {} }
  function forget(key) { store.removeItem(key); }

  function pairs() {
    var out = [];
    new FormData(form).forEach(function (value, name) { out.push([name, String(value)]); });
    return out;
  }
  function keep() { write(keptKey, pairs()); }
  function restore() {
    var kept = read(keptKey, null);
    if (!kept) return;
    var els = form.elements;
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      if (!el.name || el.name === 'lat' || el.name === 'lon') continue;
      var values = kept.filter(function (p) { return p[0] === el.name; }).map(function (p) { return p[1]; });
      if (el.type === 'radio' || el.type === 'checkbox') el.checked = values.indexOf(el.value) >= 0;
      else if (values.length) el.value = values[0];
    }
  }
  function showThanks(message) {
    var main = document.querySelector('main');
    var h = document.createElement('h1');
    h.textContent = document.title;
    var p = document.createElement('p');
    p.setAttribute('role', 'status');
    p.textContent = message;
    main.replaceChildren(h, p);
  }
  function showRefusal(reply) {
    var list = reply && reply.errors && reply.errors.length ? reply.errors : [reply && reply.message || 'The answers were not accepted.'];
    say(list.join(' '));
  }
  function send() {
    var outbox = read(outboxKey, []);
    if (busy || !outbox.length) return;
    busy = true;
    var item = outbox[0];
    fetch(item.url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: item.body,
      credentials: 'omit',
      cache: 'no-store'
    }).then(function (response) {
      return response.json().then(function (reply) { return { status: response.status, reply: reply }; },
                                  function () { return { status: response.status, reply: null }; });
    }).then(function (result) {
      busy = false;
      if (result.status === 429 || result.status >= 500) {
        // Kept, and tried again: say why it waits.
        if (item.url === here && result.reply && result.reply.message) say(result.reply.message);
        later();
        return;
      }
      write(outboxKey, read(outboxKey, []).filter(function (o) { return o.id !== item.id; }));
      if (item.url === here && form) {
        if (result.status === 200) { forget(keptKey); showThanks(result.reply ? result.reply.message : ''); }
        else showRefusal(result.reply);
      } else if (result.status === 200) {
        forget('tolvane-answers:' + item.url);
      }
      send();
    }, function () {
      busy = false;
      if (item.url === here) say('No connection. Your answers are kept on this device and will be sent when the connection returns.');
      later();
    });
  }
  var timer = null;
  function later() { if (!timer) timer = setTimeout(function () { timer = null; send(); }, 5000); }

  window.addEventListener('online', send);
  if (form) {
    restore();
    form.addEventListener('input', keep);
    form.addEventListener('change', keep);
    if (form.getAttribute('data-location') === 'true' && navigator.geolocation) {
      navigator.geolocation.getCurrentPosition(function (p) {
        form.elements.lat.value = p.coords.latitude;
        form.elements.lon.value = p.coords.longitude;
      }, function () {}, { timeout: 15000, maximumAge: 600000 });
    }
    form.addEventListener('submit', function (event) {
      event.preventDefault();
      var sid = form.elements.sid.value;
      var body = new URLSearchParams(new FormData(form));
      body.append('js', '1');
      var outbox = read(outboxKey, []).filter(function (o) { return o.id !== sid; });
      outbox.push({ id: sid, url: here, body: body.toString() });
      write(outboxKey, outbox);
      keep();
      say('Sending…');
      send();
    });
  }
  send();
})();
)JS";

// Uses the standard alphabet with padding, the form in which contentSecurityPolicy writes its
// hash, unlike the URL-safe one of link codes.
std::string base64(const unsigned char *data, std::size_t size) {
    // The encoded length includes a terminating zero: a 32-byte digest needs 45 characters here,
    // and the resize below leaves 44.
    std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Covers element text and quoted attribute values alike. The five characters are ASCII and cannot
// occur inside a multi-byte UTF-8 sequence, so working byte by byte leaves other text whole. Call
// it once per value: a second pass would turn "&lt;" into "&amp;lt;".
std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Gives JSON values one text form, so they can be compared with posted fields, which are strings:
// 7 becomes "7", true becomes "true", and null becomes empty.
std::string textOf(const Json &value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return std::string();
    return value.dump();
}

// The question list: `questions` as the server keeps it (JSON text) or as a list.
Json questionList(const Json &questionnaire) {
    // Anything but a list, or text that parses to one, gives an empty list, so callers can loop
    // without checking. The result is a copy, which a range-for keeps alive for the whole loop.
    const Json &q = member(questionnaire, "questions");
    if (q.is_array()) return q;
    if (q.is_string()) {
        Json parsed = Json::parse(q.get<std::string>(), nullptr, false);
        if (parsed.is_array()) return parsed;
    }
    return Json::array();
}

// Options go through textOf, so a numeric option 3 is shown, posted and compared as "3". Options
// that are not a list give no choices.
std::vector<std::string> optionsOf(const Json &question) {
    std::vector<std::string> out;
    const Json &options = member(question, "options");
    if (options.is_array())
        for (const Json &o : options)
            out.push_back(textOf(o));
    return out;
}

std::string typeOf(const Json &question) {
    return textOf(member(question, "type"));
}

// Characters of valid UTF-8 text, or nullopt.
std::optional<std::size_t> characters(std::string_view s) {
    // Counts code points, not bytes: an "e" with an acute accent, stored as one code point, takes
    // two bytes and counts as one.
    std::size_t n = 0;
    int32_t i = 0;
    const auto length = int32_t(s.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(s.data(), i, length, c);
        // U8_NEXT gives a negative value for an ill-formed sequence; one of them makes the whole
        // text unreadable.
        if (c < 0) return std::nullopt;
        ++n;
    }
    return n;
}

// Takes the first field of that name that is not empty; the form sends lat and lon empty when no
// position was found, which counts as none. A bad value is treated like a missing one and raises
// no error.
std::optional<double> coordinate(const Fields &fields, const char *name, double limit) {
    for (const auto &[k, v] : fields) {
        if (k != name || v.empty()) continue;
        double d = 0;
        auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
        // The number must fill the whole field, so "12.5x" is refused, as is 91 with a limit of
        // 90. from_chars also accepts "nan" and "inf", and a NaN would pass the limit comparison,
        // hence isfinite.
        if (ec != std::errc() || ptr != v.data() + v.size() || !std::isfinite(d) || std::fabs(d) > limit)
            return std::nullopt;
        return d;
    }
    return std::nullopt;
}

// Matches name and value together, because each ticked checkbox posts a field of its own under the
// question's name.
bool given(const Fields &fields, const std::string &name, const std::string &value) {
    return std::any_of(fields.begin(), fields.end(),
                       [&](const auto &f) { return f.first == name && f.second == value; });
}

// The first field of that name wins; a missing one reads as empty text.
std::string givenText(const Fields &fields, const std::string &name) {
    for (const auto &[k, v] : fields)
        if (k == name) return v;
    return std::string();
}

// Leaves the head element open, so formAround can add its script; each caller writes the closing
// tag. The empty data: icon keeps browsers from asking the server for a favicon.
std::string head(const std::string &title, bool rtl) {
    std::string out = "<!DOCTYPE html>\n<html dir=\"";
    out += rtl ? "rtl" : "ltr";
    out +=
        "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, "
        "initial-scale=1\"><meta name=\"referrer\" content=\"no-referrer\"><link rel=\"icon\" href=\"data:,\"><title>";
    out += escape(title);
    out += "</title><style>";
    // Must stand between the tags byte for byte: the policy allows this style by its hash, and one
    // added space or line break would make browsers ignore it.
    out += kStyle;
    out += "</style>";
    return out;
}

} // namespace

// Keeps the order and the repeats, since several ticked boxes share one name. "q.1=a&q.1=b&&x"
// gives (q.1, a), (q.1, b) and (x, empty); the empty piece is dropped.
Fields parseFields(std::string_view body) {
    Fields out;
    std::size_t at = 0;
    while (at <= body.size()) {
        // Without a further '&' the piece runs to the end, and `at` then becomes size + 1, which
        // ends the loop. An empty body takes one pass and gives no fields.
        const std::size_t end = std::min(body.find('&', at), body.size());
        const std::string_view piece = body.substr(at, end - at);
        if (!piece.empty()) {
            const std::size_t eq = piece.find('=');
            // Split first and decoded afterwards, so an encoded "%26" or "%3D" stays part of its
            // value instead of acting as a separator.
            out.emplace_back(decodeUrl(piece.substr(0, eq), true),
                             eq == std::string_view::npos ? std::string() : decodeUrl(piece.substr(eq + 1), true));
        }
        at = end + 1;
    }
    return out;
}

// Copies just what the form and the check read, so the cached copy stays small however much the
// record holds. The questions come out as a list even when they were stored as JSON text, which
// spares later calls the parsing.
Json formQuestionnaire(const Json &record) {
    Json questions = Json::array();
    for (const Json &q : questionList(record)) {
        Json entry = Json::object();
        for (const char *key : {"id", "question", "type", "options"})
            if (q.is_object() && q.contains(key)) entry[key] = q[key];
        // Added even when the question is not an object, so the positions, and with them the
        // numbers shown, match the stored list.
        questions.push_back(std::move(entry));
    }
    return Json{
        {"name", member(record, "name")}, {"gpsEnabled", member(record, "gpsEnabled")}, {"questions", questions}};
}

// The first letter with a strong direction decides, looking at the name and then at the questions
// in order. Digits, spaces and punctuation have none: a name of "2024" followed by an Arabic word
// gives right to left. Without a strong letter the page runs left to right.
bool rightToLeft(const Json &questionnaire) {
    std::vector<std::string> texts{textOf(member(questionnaire, "name"))};
    for (const Json &q : questionList(questionnaire))
        texts.push_back(textOf(member(q, "question")));
    for (const std::string &t : texts) {
        int32_t i = 0;
        const auto length = int32_t(t.size());
        while (i < length) {
            UChar32 c;
            U8_NEXT(t.data(), i, length, c);
            // Skips ill-formed bytes; U8_NEXT has already moved i on, so the loop still ends.
            if (c < 0) continue;
            switch (u_charDirection(c)) {
            case U_LEFT_TO_RIGHT:
                return false;
            case U_RIGHT_TO_LEFT:
            case U_RIGHT_TO_LEFT_ARABIC:
                return true;
            default:
                break;
            }
        }
    }
    return false;
}

// The prefix keeps questions apart from the form's own fields: a question whose id is "sid" posts
// as "q.sid".
std::string fieldName(const Json &question) {
    return "q." + textOf(member(question, "id"));
}

// Used for sending a refused form back, with the respondent's answers filled in and the errors on
// top.
std::string formPage(const Json &questionnaire, const std::string &submissionId, const Fields &fields,
                     const std::vector<std::string> &errors) {
    const auto [before, after] = formAround(questionnaire, fields, errors);
    return before + escape(submissionId) + after;
}

// The cut falls inside the value attribute of the sid field. WebAnswers can thus cache both halves
// of an empty form and put a new id between them, without building the page again. The caller must
// insert an id that needs no escaping, or escape it as formPage does.
std::pair<std::string, std::string> formAround(const Json &questionnaire, const Fields &fields,
                                               const std::vector<std::string> &errors) {
    const std::string title = textOf(member(questionnaire, "name")).empty() ? std::string("Questionnaire")
                                                                            : textOf(member(questionnaire, "name"));
    std::string out = head(title, rightToLeft(questionnaire));
    // The policy permits scripts from this server and no inline ones, so the code has to be a
    // file. defer runs it once the page is parsed, when the elements it looks up exist.
    out += "<script src=\"/q/form.js\" defer></script></head><body><main><h1>" + escape(title) + "</h1>";
    out += "<div id=\"status\" role=\"status\" aria-live=\"polite\"></div>";
    if (!errors.empty()) {
        out += "<div class=\"errors\" role=\"alert\"><p>Your answers were not sent:</p><ul>";
        for (const std::string &e : errors)
            out += "<li>" + escape(e) + "</li>";
        out += "</ul></div>";
    }
    // Compared as text, so both the boolean true and the string "true" turn location on. The
    // script reads the attribute and asks the browser for a position.
    const bool location = textOf(member(questionnaire, "gpsEnabled")) == "true";
    out += "<form id=\"answers\" method=\"post\" data-location=\"";
    out += location ? "true" : "false";
    out += "\"><input type=\"hidden\" name=\"sid\" value=\"";
    // The move leaves `out` with unspecified content, so the next line must assign it rather than
    // append.
    std::string before = std::move(out);
    out = "\">";
    // Empty until the script fills them in. Without a script, a permission or a fix they are
    // posted empty, which checkAnswers takes as no position.
    out += "<input type=\"hidden\" name=\"lat\" value=\"\"><input type=\"hidden\" name=\"lon\" value=\"\">";
    int number = 0;
    for (const Json &q : questionList(questionnaire)) {
        ++number;
        const std::string name = fieldName(q);
        const std::string type = typeOf(q);
        // Element ids come from the position, not from the question's own id, which could hold
        // spaces or repeat. "f3-2" is the second option of the third question.
        const std::string id = "f" + std::to_string(number);
        const std::string legend = std::to_string(number) + ". " + textOf(member(q, "question"));
        if (type == "option" || type == "checkbox") {
            out += "<fieldset><legend>" + escape(legend) + "</legend>";
            int k = 0;
            for (const std::string &option : optionsOf(q)) {
                const std::string oid = id + "-" + std::to_string(++k);
                // The options of a question share one name, which lets the browser allow a single
                // radio button and send every ticked checkbox. The value is the option's text, and
                // checkAnswers looks for that same text.
                out += "<label class=\"choice\" for=\"" + oid + "\"><input id=\"" + oid + "\" type=\"" +
                       (type == "option" ? "radio" : "checkbox") + "\" name=\"" + escape(name) + "\" value=\"" +
                       escape(option) + "\"" + (given(fields, name, option) ? " checked" : "") + ">" + escape(option) +
                       "</label>";
            }
            out += "</fieldset>";
        } else if (type == "openEnded") {
            out += "<fieldset><legend>" + escape(legend) + "</legend><label for=\"" + id +
                   "\">Your answer</label><textarea id=\"" + id + "\" name=\"" + escape(name) + "\" maxlength=\"" +
                   std::to_string(kMaxTextAnswer) + "\">" + escape(givenText(fields, name)) + "</textarea></fieldset>";
        } else {
            // A question of another type shows its text without an input, and checkAnswers refuses
            // a value posted for it.
            out += "<fieldset><legend>" + escape(legend) + "</legend></fieldset>";
        }
    }
    out += "<button type=\"submit\">Send answers</button></form></main></body></html>\n";
    return {std::move(before), std::move(out)};
}

// Title and text are escaped here, so callers pass plain text, such as a questionnaire's name. The
// page loads no script.
std::string messagePage(const std::string &title, const std::string &text, bool rtl) {
    return head(title, rtl) + "</head><body><main><h1>" + escape(title) + "</h1><p>" + escape(text) +
           "</p></main></body></html>\n";
}

// Takes the lower-case UUID layout of 8-4-4-4-12 hexadecimal digits, with hyphens at 8, 13, 18 and
// 23. Upper-case letters are refused, so one id cannot arrive in two spellings.
bool validSubmissionId(std::string_view id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// Goes through all questions and collects their errors instead of stopping at the first, so the
// respondent sees them together. A question left blank is no error and adds no answer. With errors
// present, `answers` may hold just a part, so callers must look at `errors` first.
Checked checkAnswers(const Json &questionnaire, const Fields &fields) {
    Checked out;
    // The form's own fields; "js" is the one its script adds. Question names join them in the
    // loop, and a field outside this set marks the page as stale.
    std::set<std::string> known{"sid", "lat", "lon", "js"};
    const Json questions = questionList(questionnaire);
    int number = 0;
    for (const Json &q : questions) {
        ++number;
        const std::string name = fieldName(q);
        // Must come before the blank-answer test, or a field posted empty would count as unknown.
        known.insert(name);
        std::vector<std::string> values;
        for (const auto &[k, v] : fields)
            if (k == name) values.push_back(v);
        const std::string type = typeOf(q);
        const std::string which = "Question " + std::to_string(number) + ": ";
        // A blank textarea posts one empty value, while untouched radio buttons and checkboxes
        // post none. Past this line `values` holds at least one element, which the reads of
        // values[0] rely on.
        if (values.empty() || (values.size() == 1 && values[0].empty())) continue;
        if (type == "option") {
            const auto options = optionsOf(q);
            // Checks against the options as they are now, so a choice removed since the page was
            // loaded is refused.
            if (values.size() != 1 || std::find(options.begin(), options.end(), values[0]) == options.end()) {
                out.errors.push_back(which + "choose one of the options shown.");
                continue;
            }
            // Answers are pairs of id and value. The id keeps its JSON type: a numeric 7 with
            // "Yes" gives [7, "Yes"].
            out.answers.push_back(Json::array({member(q, "id"), values[0]}));
        } else if (type == "checkbox") {
            const auto options = optionsOf(q);
            // Sorting puts equal values side by side for adjacent_find. It also sets the stored
            // order: ticking "B" and "A" gives ["A", "B"], whatever order the form lists them in.
            std::sort(values.begin(), values.end());
            const bool distinct = std::adjacent_find(values.begin(), values.end()) == values.end();
            const bool offered = std::all_of(values.begin(), values.end(), [&](const std::string &v) {
                return std::find(options.begin(), options.end(), v) != options.end();
            });
            if (!distinct || !offered) {
                out.errors.push_back(which + "choose only among the options shown.");
                continue;
            }
            Json list = Json::array();
            for (const std::string &v : values)
                list.push_back(v);
            out.answers.push_back(Json::array({member(q, "id"), std::move(list)}));
        } else if (type == "openEnded") {
            // Two values for one text question and invalid UTF-8 get the same message. The length
            // limit counts characters, not bytes.
            const auto length = characters(values[0]);
            if (values.size() != 1 || !length) {
                out.errors.push_back(which + "the answer is not readable text.");
            } else if (*length > kMaxTextAnswer) {
                out.errors.push_back(which + "the answer is longer than " + std::to_string(kMaxTextAnswer) +
                                     " characters.");
            } else {
                out.answers.push_back(Json::array({member(q, "id"), values[0]}));
            }
        } else {
            out.errors.push_back(which + "this question takes no answer.");
        }
    }
    // An unknown name suggests that the page was loaded before a question was removed. Its message
    // goes first, since it can explain the errors after it, and one is enough, hence the break.
    for (const auto &[k, v] : fields) {
        if (known.count(k) == 0) {
            out.errors.insert(out.errors.begin(), kStalePage);
            break;
        }
    }
    out.submissionId = givenText(fields, "sid");
    // Can add the same message a second time. Both copies then stand at the front side by side,
    // where std::unique, which compares neighbours only, drops one.
    if (!validSubmissionId(out.submissionId)) out.errors.insert(out.errors.begin(), kStalePage);
    const auto lat = coordinate(fields, "lat", 90), lon = coordinate(fields, "lon", 180);
    // Taken as a pair or not at all: a valid latitude with a missing or refused longitude leaves
    // both at their initial values.
    if (lat && lon) {
        out.latitude = *lat;
        out.longitude = *lon;
    }
    // One message of each kind is enough.
    out.errors.erase(std::unique(out.errors.begin(), out.errors.end()), out.errors.end());
    return out;
}

// Builds what addWebSubmission stores, the entry and its answers side by side. Call it with a
// Checked that has no errors, since it tests nothing itself. The timestamp comes from the server's
// clock, not from the browser.
Json wireSubmission(const Checked &checked, const std::string &timestamp) {
    Json entry = Json::object();
    entry["userId"] = nullptr; // answered on the web, by nobody's account
    entry["latitude"] = checked.latitude;
    entry["longitude"] = checked.longitude;
    entry["responseIndex"] = 0;
    entry["timestamp"] = timestamp;
    entry["submissionId"] = checked.submissionId;
    return Json{{"entry", std::move(entry)}, {"answers", checked.answers}};
}

// The script's outbox depends on the statuses WebAnswers sends. After a 429, a 5xx or a lost
// connection it keeps the answers and tries again in five seconds with the same submission id;
// after any other status it drops them from the outbox. A passing failure must therefore not be
// reported as another 4xx, or the send would not be repeated.
const std::string &formScript() {
    static const std::string script = kScript;
    return script;
}

const std::string &contentSecurityPolicy() {
    // A local static is initialised once, even when threads arrive together, so the hash is
    // computed a single time and the reference stays valid.
    static const std::string policy = [] {
        // Hashing kStyle itself keeps the policy in step when the style is edited. With everything
        // denied by default, what the page needs is listed: its script, its style, fetch to this
        // server, the data: icon and the form's own post.
        const Digest d = sha256(kStyle);
        return "default-src 'none'; script-src 'self'; style-src 'sha256-" + base64(d.data(), d.size()) +
               "'; connect-src 'self'; img-src 'self' data:; form-action 'self'; base-uri 'none'; frame-ancestors "
               "'none'";
    }();
    return policy;
}

} // namespace tolvane::server::webform
