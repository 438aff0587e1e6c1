/*
 * Names a questionnaire's submissions, finds those another copy lacks and adds them to a record.
 * The functions that change a record work on parsed copies and write them back at the end, so
 * rejected input leaves the record as it was. An entry's submissionId reappears in responseIds at
 * the index of its answer in responses, which ties the two lists together. Older records need
 * giveSubmissionIds first, because idsOf and missingFrom skip entries without an id. A transfer
 * then goes from idsOf on one copy through missingFrom on the other to add.
 */
#include "common/submissions.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <unordered_map>

namespace tolvane::submissions {

namespace {

constexpr const char *kEntryId = "submissionId";
constexpr const char *kAnswerIds = "responseIds";

// The namespace of the names given to submissions that were recorded without an id.
constexpr std::array<unsigned char, 16> kLegacyNamespace = {0x6b, 0x1f, 0x3c, 0x52, 0x0e, 0x8d, 0x4a, 0x77,
                                                            0x9c, 0x21, 0x5e, 0x43, 0xd0, 0x6a, 0xb4, 0x19};

std::string uuidText(const unsigned char *bytes) {
    static const char *hex = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 0xf];
    }
    return out;
}

// RFC 4122 version 5: SHA-1 of the namespace and the name.
std::string nameBasedId(const std::string &name) {
    // The raw 16 namespace bytes come before the name. Changing them, or how callers build the
    // name, would give copies of one record different ids.
    std::string input(reinterpret_cast<const char *>(kLegacyNamespace.data()), kLegacyNamespace.size());
    input += name;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr) != 1 || length < 16)
        throw std::runtime_error("SHA-1 is not available");
    // The top four bits become version 5 and, in byte 8, the top two become binary 10, the
    // variant: 0x3e turns into 0x5e and 0xe7 into 0xa7.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0f) | 0x50);
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3f) | 0x80);
    return uuidText(digest);
}

// A record id of "7" and one of 7 both give the text 7, so name-based ids agree however a copy
// stores its id. A missing id gives the text null.
std::string textOf(const Json &value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The identity of a question id for lookups: JSON equality ("7" and 7 differ).
std::string questionKey(const Json &id) {
    return id.dump();
}

const std::string *entryId(const Json &entry) {
    const Json &id = member(entry, kEntryId);
    return id.is_string() ? &id.get_ref<const std::string &>() : nullptr;
}

// The record's questions as a list, and whether they were kept as JSON text.
struct Questions {
    Json list = Json::array();
    bool asText = false;
    bool usable = true;
};

// Missing or null questions count as an empty, usable list. Text that does not parse to a list,
// the empty text included, makes them unusable, and callers then leave the stored value alone or
// refuse it rather than overwrite it.
Questions readQuestions(const Json &record) {
    Questions q;
    const Json &value = member(record, "questions");
    if (value.is_array()) {
        q.list = value;
    } else if (value.is_string()) {
        q.asText = true;
        Json parsed = Json::parse(value.get<std::string>(), nullptr, false);
        if (parsed.is_array())
            q.list = std::move(parsed);
        else
            q.usable = false;
    } else if (!value.is_null()) {
        q.usable = false;
    }
    return q;
}

void writeQuestions(Json &record, Questions q) {
    if (q.asText)
        record["questions"] = q.list.dump(-1, ' ', false, Json::error_handler_t::replace);
    else
        record["questions"] = std::move(q.list);
}

// A missing `location` becomes JSON text, as only an existing list stays a list. The replace
// handler keeps invalid UTF-8 from making dump throw.
void writeEntries(Json &record, Json entries) {
    const Json &old = member(record, "location");
    if (old.is_array())
        record["location"] = std::move(entries);
    else
        record["location"] = entries.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json &answerIds(Json &question) {
    Json &ids = question[kAnswerIds];
    if (!ids.is_array()) ids = Json::array();
    return ids;
}

} // namespace

namespace {

Json entriesOf(const Json &value) {
    if (value.is_array()) return value;
    if (!value.is_string()) return Json::array();
    Json parsed = Json::parse(value.get<std::string>(), nullptr, false);
    return parsed.is_array() ? parsed : Json::array();
}

} // namespace

Json locationEntries(const Json &record) {
    return entriesOf(member(record, "location"));
}

std::size_t count(const Json &record) {
    return locationEntries(record).size();
}

std::string newId() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random source");
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    return uuidText(bytes);
}

// Lists the entries without an id, works out how many entries must be made so that each unnamed
// answer has one, then rebuilds `location` and fills the questions' id lists. Running it again on
// its own result changes nothing.
bool giveSubmissionIds(Json &record) {
    if (!record.is_object()) return false;
    Questions questions = readQuestions(record);
    Json entries = locationEntries(record);
    const std::string recordName = textOf(member(record, "id"));

    // The entries recorded without an id, by position.
    std::vector<std::size_t> unnamed;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // An entry that is no object is replaced by an empty one instead of dropped, so positions,
        // which go into the names, do not shift.
        if (!entries[i].is_object()) entries[i] = Json::object();
        if (!entryId(entries[i])) unnamed.push_back(i);
    }

    // How many answers of each question have no id yet; more than the unnamed entries means
    // that entries were lost, and that many are made again at the front.
    std::size_t excess = 0;
    bool answersUnnamed = false;
    if (questions.usable) {
        for (const Json &question : questions.list) {
            const Json &responses = member(question, "responses");
            const Json &ids = member(question, kAnswerIds);
            const std::size_t answers = responses.is_array() ? responses.size() : 0;
            const std::size_t named = ids.is_array() ? ids.size() : 0;
            if (named != answers) answersUnnamed = true;
            // With 5 answers, 1 of them named, and 2 unnamed entries, 5 - 1 - 2 = 2 entries have
            // to be made. The question needing the most decides, and comparing first keeps the
            // unsigned subtraction from wrapping.
            if (answers > named + unnamed.size()) excess = std::max(excess, answers - named - unnamed.size());
        }
    }
    if (unnamed.empty() && !answersUnnamed) return false;

    Json rebuilt = Json::array();
    std::vector<std::string> legacyIds; // the ids of the entries without one, made ones first
    for (std::size_t k = 0; k < excess; ++k) {
        Json entry = Json::object();
        entry["userId"] = nullptr;
        entry["latitude"] = 0.0;
        entry["longitude"] = 0.0;
        entry["responseIndex"] = k;
        entry["timestamp"] = "";
        // Made entries have no user or time, so the record and their number name them;
        // "unrecorded" keeps these names apart from those of stored entries.
        entry[kEntryId] = nameBasedId(recordName + "\nunrecorded\n" + std::to_string(k));
        legacyIds.push_back(entry[kEntryId].get<std::string>());
        rebuilt.push_back(std::move(entry));
    }
    std::size_t nextUnnamed = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Json &entry = entries[i];
        if (nextUnnamed < unnamed.size() && unnamed[nextUnnamed] == i) {
            ++nextUnnamed;
            // Uses the position in the stored list, before made entries shift it, and dump(),
            // which turns a missing user or time into null.
            const std::string id =
                nameBasedId(recordName + "\n" + std::to_string(i) + "\n" + member(entry, "userId").dump() + "\n" +
                            member(entry, "timestamp").dump());
            entry[kEntryId] = id;
            legacyIds.push_back(id);
        }
        rebuilt.push_back(std::move(entry));
    }

    if (questions.usable && answersUnnamed) {
        for (Json &question : questions.list) {
            if (!question.is_object()) continue;
            const Json &responses = member(question, "responses");
            // Counted before answerIds, which may insert a member and, since ordered_json keeps
            // members in a vector, move `responses`.
            const std::size_t answers = responses.is_array() ? responses.size() : 0;
            Json &ids = answerIds(question);
            if (ids.size() > answers) {
                // More ids than answers: only the last ones can still be paired.
                Json kept(ids.end() - static_cast<std::ptrdiff_t>(answers), ids.end());
                ids = std::move(kept);
                continue;
            }
            const std::size_t missing = answers - ids.size();
            if (missing == 0) continue;
            Json named = Json::array();
            // `missing` never exceeds legacyIds.size(), because excess was sized for the neediest
            // question. With ids A, B, C, D and 2 missing, C and D go in front of the ids already
            // there, so the first answers get them and the later ids stay at their answers'
            // indexes.
            for (std::size_t j = legacyIds.size() - missing; j < legacyIds.size(); ++j)
                named.push_back(legacyIds[j]);
            for (Json &id : ids)
                named.push_back(std::move(id));
            ids = std::move(named);
        }
        writeQuestions(record, std::move(questions));
    }
    writeEntries(record, std::move(rebuilt));
    return true;
}

// Looks without changing anything, so a caller can avoid the rebuild. Questions passed as JSON
// text are not examined, while `location` may be text or a list.
bool lacksIds(const Json &questions, const Json &location) {
    for (const Json &entry : entriesOf(location))
        if (!entryId(entry)) return true;
    for (const Json &question : questions.is_array() ? questions : Json::array()) {
        const Json &responses = member(question, "responses");
        const Json &ids = member(question, kAnswerIds);
        if ((responses.is_array() ? responses.size() : 0) != (ids.is_array() ? ids.size() : 0)) return true;
    }
    return false;
}

std::unordered_set<std::string> idsOf(const Json &record) {
    std::unordered_set<std::string> ids;
    for (const Json &entry : locationEntries(record))
        if (const std::string *id = entryId(entry)) ids.insert(*id);
    return ids;
}

// Entries come first, then one pass over the questions hands each answer to its submission through
// `position`, the index in `out`. Entries without an id are left out, and of entries sharing an id
// only the first is taken.
Json missingFrom(const Json &record, const std::unordered_set<std::string> &known) {
    Json out = Json::array();
    std::unordered_map<std::string, std::size_t> position;
    for (const Json &entry : locationEntries(record)) {
        const std::string *id = entryId(entry);
        if (!id || known.count(*id) || position.count(*id)) continue;
        position.emplace(*id, out.size());
        out.push_back(Json{{"entry", entry}, {"answers", Json::array()}});
    }
    if (position.empty()) return out;
    const Questions questions = readQuestions(record);
    if (!questions.usable) return out;
    for (const Json &question : questions.list) {
        const Json &responses = member(question, "responses");
        const Json &ids = member(question, kAnswerIds);
        if (!responses.is_array() || !ids.is_array()) continue;
        for (std::size_t i = 0; i < responses.size() && i < ids.size(); ++i) {
            if (!ids[i].is_string()) continue;
            auto at = position.find(ids[i].get<std::string>());
            if (at == position.end()) continue;
            out[at->second]["answers"].push_back(Json::array({member(question, "id"), responses[i]}));
        }
    }
    return out;
}

// Later code reads "entry" and "answers" with const operator[], which requires the member to
// exist, so this check has to come before the loop in add and before idOf. An empty list passes.
void checkWire(const Json &wireSubmissions) {
    if (!wireSubmissions.is_array()) throw std::invalid_argument("the submissions must be a list");
    for (const Json &s : wireSubmissions) {
        const Json &entry = member(s, "entry");
        const Json &answers = member(s, "answers");
        const std::string *id = entryId(entry);
        if (!id || id->empty() || id->size() > 64)
            throw std::invalid_argument("a submission needs an entry with a submissionId");
        if (!answers.is_array()) throw std::invalid_argument("a submission's answers must be a list");
        for (const Json &pair : answers)
            if (!pair.is_array() || pair.size() != 2)
                throw std::invalid_argument("an answer must be [question id, answer]");
    }
}

std::string idOf(const Json &wireSubmission) {
    return *entryId(wireSubmission["entry"]);
}

// Validation precedes any change, and the record is written only after the loop. An entry is added
// even when its answers match no question or the questions are unusable.
std::vector<std::string> add(Json &record, const Json &wireSubmissions) {
    checkWire(wireSubmissions);
    std::vector<std::string> added;
    if (wireSubmissions.empty()) return added;

    Json entries = locationEntries(record);
    std::unordered_set<std::string> have;
    for (const Json &entry : entries)
        if (const std::string *id = entryId(entry)) have.insert(*id);
    Questions questions = readQuestions(record);
    std::unordered_map<std::string, std::size_t> byId;
    if (questions.usable)
        for (std::size_t i = 0; i < questions.list.size(); ++i)
            byId.emplace(questionKey(member(questions.list[i], "id")), i);

    for (const Json &s : wireSubmissions) {
        const std::string id = *entryId(s["entry"]);
        // Ids seen in this batch count too, so a repeated submission is added once and sending the
        // same list again adds nothing.
        if (!have.insert(id).second) continue;
        entries.push_back(s["entry"]);
        for (const Json &pair : s["answers"]) {
            auto at = byId.find(questionKey(pair[0]));
            if (at == byId.end()) continue;
            Json &question = questions.list[at->second];
            if (!question.is_object()) continue;
            Json &responses = question["responses"];
            if (!responses.is_array()) responses = Json::array();
            Json &ids = answerIds(question);
            // Lists that do not pair up (an older record) are named before they grow.
            if (ids.size() != responses.size()) continue;
            responses.push_back(pair[1]);
            ids.push_back(id);
        }
        added.push_back(id);
    }
    if (added.empty()) return added;
    writeEntries(record, std::move(entries));
    if (questions.usable) writeQuestions(record, std::move(questions));
    return added;
}

// Everything happens on a copy, so a throw halfway leaves the record unchanged. Here unusable
// questions are refused, where add leaves them aside.
void mergeQuestions(Json &record, const Json &questions, bool takeSummary) {
    if (!questions.is_array()) throw std::invalid_argument("the questions must be a list");
    Questions own = readQuestions(record);
    if (!own.usable) throw std::invalid_argument("the record's questions are not a list");
    std::unordered_map<std::string, std::size_t> byId;
    for (std::size_t i = 0; i < own.list.size(); ++i)
        byId.emplace(questionKey(member(own.list[i], "id")), i);
    for (const Json &incoming : questions) {
        if (!incoming.is_object()) throw std::invalid_argument("a question must be an object");
        const std::string key = questionKey(member(incoming, "id"));
        auto at = byId.find(key);
        if (at == byId.end()) {
            Json entry = incoming;
            // The incoming answers are dropped, so that add can later bring them in together with
            // their ids.
            entry["responses"] = Json::array();
            entry[kAnswerIds] = Json::array();
            byId.emplace(key, own.list.size());
            own.list.push_back(std::move(entry));
        } else if (takeSummary) {
            Json &entry = own.list[at->second];
            if (!entry.is_object()) throw std::invalid_argument("a question must be an object");
            entry["summary"] = member(incoming, "summary");
        }
    }
    writeQuestions(record, std::move(own));
}

} // namespace tolvane::submissions
