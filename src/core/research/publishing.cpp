#include "research/publishing.h"

#include "error.h"

#include <QRegularExpression>

namespace tolvane {

namespace {

bool missingOrNull(const Json &object, const char *key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null();
}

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

qint64 serverId(const Json &id) {
    const QString text = jsonToText(id);
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = false;
    const qint64 value = digits.match(text).hasMatch() ? text.toLongLong(&ok) : 0;
    if (!ok) throw Error(QStringLiteral("Invalid number: \"%1\"").arg(text));
    return value;
}

std::optional<qint64> parseTypedId(const QString &typed) {
    try {
        return serverId(Json(toStd(typed.trimmed())));
    } catch (const Error &) {
        return std::nullopt;
    }
}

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

bool isFirstPublication(const Json &serverReply) {
    if (serverReply.is_null()) return true;
    if (!serverReply.is_object()) {
        throw Error(QStringLiteral("Unexpected server reply: expected a questionnaire, got %1")
                        .arg(QString::fromLatin1(serverReply.type_name())));
    }
    return serverReply.contains("error");
}

Json firstPublicationBody(const Json &record) {
    Json body = record;
    body["questions"] = dumpCompact(record.value("questions", Json::array()));
    return body;
}

Json mergedServerCopy(Json serverCopy, const Json &record) {
    const Json &text = member(serverCopy, "questions");
    if (!text.is_string()) throw Error(QStringLiteral("The server's questions are not a JSON text"));
    Json serverQuestions = parseJson(text.get<std::string>());
    if (!serverQuestions.is_array()) throw Error(QStringLiteral("The server's questions are not a list"));

    for (const Json &local : member(record, "questions")) {
        const Json &localId = member(local, "id");
        auto found = std::find_if(serverQuestions.begin(), serverQuestions.end(),
                                  [&](const Json &q) { return member(q, "id") == localId; });
        if (found == serverQuestions.end()) {
            serverQuestions.push_back(local);
        } else if (found->is_object()) {
            (*found)["responses"] = member(local, "responses");
            (*found)["summary"] = member(local, "summary");
        } else {
            throw Error(QStringLiteral("The server's questions hold an entry that is not an object"));
        }
    }
    serverCopy["questions"] = dumpCompact(serverQuestions);
    serverCopy["location"] = member(record, "location");
    serverCopy["locked"] = toStd(jsonToText(member(record, "locked")));
    serverCopy["gpsEnabled"] = toStd(jsonToText(member(record, "gpsEnabled")));
    return serverCopy;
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
    if (record.empty() || record.contains("error")) return std::nullopt;
    record["questions"] = questionsFromText(member(record, "questions"));
    return record;
}

QString unusableQuestionnaireReason(const Json &reply) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!reply.is_object()) return QStringLiteral("The reply is not a questionnaire");
    if (reply.contains("error")) return jsonToText(reply["error"]);
    const Json &id = member(reply, "id");
    if (!id.is_string() || !digits.match(fromStd(id.get<std::string>())).hasMatch()) {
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
    return QStringLiteral("Questions: %1  |  Respondents: %2")
        .arg(questions.is_array() ? int(questions.size()) : 0)
        .arg(respondents.is_null() ? QStringLiteral("0") : jsonToText(respondents));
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
    const Json &questions = member(reply, "questions");
    if (!questions.is_null() && !questions.is_array()) throw Error(QStringLiteral("The questions are not a list"));
    int number = 0;
    for (const Json &entry : questions.is_array() ? questions : Json::array()) {
        ++number;
        if (!entry.is_null() && !entry.is_object()) {
            throw Error(QStringLiteral("Question %1 is not an object").arg(number));
        }
        lines << QStringLiteral("%1. ").arg(number) + field(entry, "question");
        lines << QStringLiteral("   Type: ") + field(entry, "type");
        const Json &options = member(entry, "options");
        if (options.is_array() && !options.empty()) {
            lines << QStringLiteral("   Options:");
            for (const Json &option : options) lines << QStringLiteral("   - ") + jsonToText(option);
        }
    }
    return lines;
}

} // namespace tolvane
