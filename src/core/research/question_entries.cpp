/*
 * Builds the entry a questionnaire stores for one question from the dialog's texts, carrying over
 * from an existing entry what the dialog does not edit, such as its answers and summary.
 */
#include "core/research/question_entries.h"

namespace tolvane {

namespace {

// May return the fallback itself, often a temporary of the caller, so the result must be copied
// within the same expression.
const Json &orDefault(const Json *existing, const char *key, const Json &fallback) {
    if (!existing) return fallback;
    const Json &value = member(*existing, key);
    return value.is_null() ? fallback : value;
}

} // namespace

// For example, "Yes, ,No,Yes" gives Yes, No, Yes.
QStringList splitOptions(const QString &text) {
    QStringList out;
    for (const QString &piece : text.split(QLatin1Char(','))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) out << trimmed;
    }
    return out;
}

Json questionEntry(const Json *existing, const QString &question, const QString &type, const QString &optionsText,
                   qint64 nowMs) {
    Json entry = Json::object();
    // An edited question keeps its id; only one without an id gets the time.
    entry["id"] =
        existing && !member(*existing, "id").is_null() ? member(*existing, "id") : Json(std::to_string(nowMs));
    entry["question"] = toStd(question);
    entry["type"] = toStd(type);
    entry["chartType"] = orDefault(existing, "chartType", Json("Pie"));
    entry["summary"] = orDefault(existing, "summary", Json::object());
    entry["responses"] = orDefault(existing, "responses", Json::array());
    // The submission of each answer, when the answers have ids (see research/submissions.h).
    if (existing && member(*existing, "responseIds").is_array())
        entry["responseIds"] = member(*existing, "responseIds");
    Json options = Json::array();
    // Open-ended questions get an empty list even when the options text is filled.
    if (type != QStringLiteral("openEnded"))
        for (const QString &option : splitOptions(optionsText))
            options.push_back(toStd(option));
    entry["options"] = std::move(options);
    return entry;
}

} // namespace tolvane
