/*
 * Works on questionnaire records held as JSON, turning them into request bodies and turning
 * backend or model replies back into records and screen text, without sending or storing anything
 * itself. A record made here gets its identity first, is normalised, then goes out as a first body
 * without answers and afterwards as bodies carrying submissions; the ids that were sent are then
 * struck from its waiting list. Downloads take the opposite path: the reply is unpacked into a
 * record, then merged into the local one. Flags are kept as the texts "true" and "false", and both
 * directions depend on that form.
 */
#include "core/research/publishing.h"

#include "common/record_id.h"

#include "common/submissions.h"
#include "core/base/error.h"

#include <unordered_set>

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

namespace tolvane {

namespace {

// An explicit null counts as absent, but a present value of an unexpected type does not, so
// callers leave such a value untouched.
bool missingOrNull(const Json &object, const char *key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null();
}

// Accepts the list itself or its JSON text, the form firstPublicationBody sends. Blank text, text
// that does not parse and text holding something other than a list all give an empty list, so "{}"
// yields [].
Json questionsFromText(const Json &value) {
    if (value.is_array()) return value;
    if (value.is_string()) {
        const QString text = fromStd(value.get<std::string>()).trimmed();
        if (text.isEmpty()) return Json::array();
        try {
            Json parsed = parseJson(text);
            return parsed.is_array() ? parsed : Json::array();
        } catch (const Error &) {
            return Json::array();
        }
    }
    return Json::array();
}

} // namespace

// Catches only Error; another exception type would still reach the caller.
std::optional<qint64> parseTypedId(const QString &typed) {
    try {
        return serverId(Json(toStd(typed.trimmed())));
    } catch (const Error &) {
        return std::nullopt;
    }
}

// Questions held as JSON text would be replaced by an empty list here, so such a record must have
// its text turned into a list beforehand, as downloadedRecord does.
void normaliseForPublishing(Json &record) {
    if (!record["questions"].is_array()) record["questions"] = Json::array();
    for (Json &question : record["questions"]) {
        if (!question.is_object()) continue;
        question.erase("location");
        if (missingOrNull(question, "summary")) question["summary"] = Json::object();
        if (missingOrNull(question, "responses")) question["responses"] = Json::array();
        if (missingOrNull(question, "options")) question["options"] = Json::array();
    }
    if (missingOrNull(record, "location")) record["location"] = "[]";
    if (missingOrNull(record, "gpsEnabled")) record["gpsEnabled"] = "false";
    if (missingOrNull(record, "locked")) record["locked"] = "false";
}

QString drawQuestionnaireId() {
    // The upper bound is exclusive, so results run from 1000000 to 9999999: seven digits without a
    // leading zero. Nothing here checks whether the id is taken; otherQuestionnaire detects a
    // clash later.
    return QString::number(QRandomGenerator::system()->bounded(1000000, 10000000));
}

// Replaces both ids at once. On a record the backend already holds, this cuts the link:
// otherQuestionnaire would then report the backend's copy as a different one.
void giveNewIdentity(Json &record) {
    record["id"] = toStd(drawQuestionnaireId());
    record[kCreationId] = toStd(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// The test is one-sided. A local record without an identity never conflicts, whatever the copy
// has, while local "A" against a copy without one does.
bool otherQuestionnaire(const Json &local, const Json &serverCopy) {
    const Json &mine = member(local, kCreationId);
    if (!mine.is_string() || mine.get<std::string>().empty()) return false;
    return member(serverCopy, kCreationId) != mine;
}

// The proof is captured only by the first change that waits. If the backend has "a" and the user
// sets "b" and then "c", the second call skips the block, leaving "a" as proof and "c" as
// password. The capture must precede the last two assignments, which overwrite the old password.
void changeLock(Json &record, const QString &newPassword, const QString &knownPassword) {
    if (!lockPending(record)) {
        // What the backend holds now: the password known here, or none.
        const Json &own = member(record, "password");
        // A password left in an unlocked record is no proof, so it counts only while the record is
        // locked. An empty result falls back to the password the caller knows.
        QString proof = own.is_string() && isLocked(record) ? fromStd(own.get<std::string>()) : QString();
        if (proof.isEmpty()) proof = knownPassword;
        record[kLockProof] = toStd(proof);
        record[kLockPending] = "true";
    }
    record["locked"] = newPassword.isEmpty() ? "false" : "true";
    record["password"] = toStd(newPassword);
}

// Compares with text: a JSON boolean true does not count as locked.
bool isLocked(const Json &record) {
    return member(record, "locked") == "true";
}

bool lockPending(const Json &record) {
    return member(record, kLockPending) == "true";
}

// A reply of another type, such as a list, throws rather than counting as "not published", which
// would start a first publication on a malformed answer. Only the presence of `error` matters, not
// its value.
bool isFirstPublication(const Json &serverReply) {
    if (serverReply.is_null()) return true;
    if (!serverReply.is_object()) {
        throw Error(QStringLiteral("Unexpected server reply: expected a questionnaire, got %1")
                        .arg(QString::fromLatin1(serverReply.type_name())));
    }
    return serverReply.contains("error");
}

int waitingCount(const Json &record) {
    const Json &waiting = member(record, kWaitingSubmissions);
    return waiting.is_array() ? int(waiting.size()) : 0;
}

bool publicationQueued(const Json &record) {
    return member(record, kPublicationQueued) == "true";
}

// Removes by id instead of clearing the list, so submissions made while a publication ran keep
// waiting: [a, b, c] with a and b published leaves [c]. Entries that are not texts stay.
void markPublished(Json &record, const std::vector<std::string> &published) {
    if (!record.is_object()) return;
    const std::unordered_set<std::string> done(published.begin(), published.end());
    Json left = Json::array();
    for (const Json &id : member(record, kWaitingSubmissions))
        if (!id.is_string() || !done.count(id.get<std::string>())) left.push_back(id);
    record[kWaitingSubmissions] = std::move(left);
}

namespace {

// Empties `responses` and `responseIds` together so that the two stay in step. Entries that are
// not objects are copied unchanged.
Json withoutAnswers(const Json &questions) {
    Json out = Json::array();
    for (const Json &question : questions.is_array() ? questions : Json::array()) {
        Json entry = question;
        if (entry.is_object()) {
            entry["responses"] = Json::array();
            entry["responseIds"] = Json::array();
        }
        out.push_back(std::move(entry));
    }
    return out;
}

} // namespace

// Works on a copy, so the local record keeps its waiting submissions and lock proof. The creation
// identity stays in the body, since otherQuestionnaire later compares it with the backend's copy.
Json firstPublicationBody(const Json &record) {
    Json body = record;
    body.erase(kWaitingSubmissions);
    body.erase(kPublicationQueued);
    body.erase(kLockPending);
    body.erase(kLockProof);
    // The lock goes with the first publication: the backend locks the questionnaire with it.
    if (member(record, "locked") != "true") body["password"] = "";
    body["questions"] = dumpCompact(withoutAnswers(member(record, "questions")));
    body["location"] = "[]";
    return body;
}

// Unlike the first body, this one carries the questions as a list and drops the answer members
// entirely; answers travel only in `submissions`.
Json publicationBody(const Json &record, Json submissions) {
    Json body = Json::object();
    Json questions = Json::array();
    for (const Json &question : member(record, "questions")) {
        Json entry = question;
        if (entry.is_object()) {
            entry.erase("responses");
            entry.erase("responseIds");
        }
        questions.push_back(std::move(entry));
    }
    body["questions"] = std::move(questions);
    body["submissions"] = std::move(submissions);
    body["locked"] = toStd(jsonToText(member(record, "locked")));
    body["gpsEnabled"] = toStd(jsonToText(member(record, "gpsEnabled")));
    return body;
}

// Order matters: both sides need submission ids before they can be compared, and the questions are
// merged before the answers that belong to them are added. With s1 and s2 here and s2 and s3
// downloaded, only s3 is added and the result is 1.
int mergeDownload(Json &local, Json downloaded) {
    submissions::giveSubmissionIds(local);
    submissions::giveSubmissionIds(downloaded);
    try {
        submissions::mergeQuestions(local, member(downloaded, "questions"), false);
    } catch (const std::invalid_argument &e) {
        throw Error(QString::fromUtf8(e.what()));
    }
    const Json missing = submissions::missingFrom(downloaded, submissions::idsOf(local));
    const int added = int(submissions::add(local, missing).size());
    // Works in one direction: an unlocked download does not open a questionnaire locked here.
    if (isLocked(downloaded) && !isLocked(local)) local["locked"] = "true";
    // One questionnaire: the copy here takes the identity of the backend's.
    if (member(local, kCreationId).is_null() && member(downloaded, kCreationId).is_string())
        local[kCreationId] = downloaded[kCreationId];
    return added;
}

std::optional<Json> downloadedRecord(const Json &serverReply) {
    Json record;
    if (serverReply.is_object() && !serverReply.empty()) {
        record = serverReply;
    } else if (serverReply.is_array() && !serverReply.empty() && serverReply[0].is_object()) {
        record = serverReply[0];
    } else {
        return std::nullopt;
    }
    // Repeats the emptiness test for the list form, where the first element may be {}.
    if (record.empty() || record.contains("error")) return std::nullopt;
    record["questions"] = questionsFromText(member(record, "questions"));
    return record;
}

// The checks run in order and the first failure gives the reason. A numeric id such as 1234567 is
// refused; it has to be the text "1234567".
QString unusableQuestionnaireReason(const Json &reply) {
    if (!reply.is_object()) return QStringLiteral("The reply is not a questionnaire");
    if (reply.contains("error")) return jsonToText(reply["error"]);
    const Json &id = member(reply, "id");
    if (!id.is_string() || !idNumberOf(id)) {
        return QStringLiteral("The questionnaire has no valid id (a text of digits)");
    }
    if (!member(reply, "questions").is_array()) return QStringLiteral("The questionnaire has no list of questions");
    return {};
}

QString questionnaireRowTitle(const Json &record) {
    const Json &name = member(record, "name");
    return name.is_null() ? QStringLiteral("Unnamed") : jsonToText(name);
}

QString questionnaireRowSubtitle(const Json &record) {
    const Json &questions = member(record, "questions");
    const Json &respondents = member(record, "respondents");
    QString line = QStringLiteral("Questions: %1  |  Respondents: %2")
                       .arg(questions.is_array() ? int(questions.size()) : 0)
                       .arg(respondents.is_null() ? QStringLiteral("0") : jsonToText(respondents));
    if (const int waiting = waitingCount(record); waiting > 0)
        line += QStringLiteral("  |  %1 waiting to be published").arg(waiting);
    return line;
}

QStringList questionnairePreview(const QString &responseText) {
    const Json reply = parseJson(responseText);
    if (!reply.is_object()) throw Error(QStringLiteral("The response is not a JSON object"));
    auto field = [](const Json &object, const char *key) {
        const Json &value = member(object, key);
        return value.is_null() ? QString() : jsonToText(value);
    };
    QStringList lines;
    lines << QStringLiteral("Questionnaire: ") + field(reply, "name") << QStringLiteral("ID: ") + field(reply, "id")
          << QStringLiteral("Respondents: ") + field(reply, "respondents") << QStringLiteral("\x1e")
          << QStringLiteral("Questions:");
    // Missing questions are accepted and leave just the heading, whereas a value of another type
    // throws.
    const Json &questions = member(reply, "questions");
    if (!questions.is_null() && !questions.is_array()) throw Error(QStringLiteral("The questions are not a list"));
    int number = 0;
    for (const Json &entry : questions.is_array() ? questions : Json::array()) {
        ++number;
        // A null entry is shown with blank fields. The number is raised before this check, so the
        // message counts from 1.
        if (!entry.is_null() && !entry.is_object()) {
            throw Error(QStringLiteral("Question %1 is not an object").arg(number));
        }
        lines << QStringLiteral("%1. ").arg(number) + field(entry, "question");
        lines << QStringLiteral("   Type: ") + field(entry, "type");
        const Json &options = member(entry, "options");
        if (options.is_array() && !options.empty()) {
            lines << QStringLiteral("   Options:");
            for (const Json &option : options)
                lines << QStringLiteral("   - ") + jsonToText(option);
        }
    }
    return lines;
}

} // namespace tolvane
