/*
 * Builds the text sent to a language model to have a questionnaire generated: fixed instructions,
 * a JSON schema and numbered rules, followed by the user's request. The schema's member names and
 * type words are the ones the record code reads, so the two must change together.
 */
#include "core/research/questionnaire_prompt.h"

#include <QStringList>

namespace tolvane {

// The request is appended by plain concatenation, not as a format argument, so percent signs,
// quotes and line breaks in it arrive unchanged. It is not trimmed or checked; an empty one leaves
// a blank line after the last heading.
QString aiGuide(const QString &request) {
    // Built once, on the first call, and shared by later ones, so nothing that depends on the
    // request may go in here. `locked` and `gpsEnabled` are asked for as strings because isLocked
    // compares with text, and "openEnded" must keep the spelling questionEntry tests for. An empty
    // QString yields a blank line between sections.
    static const QStringList lines = {
        QStringLiteral("You are a Questionnaire Agent."),
        QStringLiteral("Your task is to generate questionnaires in strict JSON format only. "),
        QStringLiteral("Do not add explanations, markdown, or extra text."),
        QString(),
        QStringLiteral("Schema:"),
        QStringLiteral("{"),
        QStringLiteral(
            "  \"id\": \"(auto-generate a unique number id for the questionnaire) 7 characters long only numbers\","),
        QStringLiteral("  \"name\": \"string (title of the questionnaire, derived from the user prompt) it should only "
                       "include alphapets only don't add any special character \","),
        QStringLiteral("  \"respondents\": \"string or number (expected number of respondents)\","),
        QStringLiteral("  \"locked\":\"string false\","),
        QStringLiteral("  \"gpsEnabled\":\"string false\","),
        QStringLiteral("  \"password\":\"\","),
        QStringLiteral("  \"questions\": ["),
        QStringLiteral("    { "),
        QStringLiteral("      \"summary\": {},"),
        QStringLiteral("      \"location\": {},"),
        QStringLiteral("      \"id\": \"string (auto-generate a unique id for each question)\","),
        QStringLiteral("      \"type\": \"string (choose from: option, checkbox, openEnded)\","),
        QStringLiteral("      \"chartType\": \"Bar Or Pie\","),
        QStringLiteral("      \"question\": \"string (the actual question text)\","),
        QStringLiteral("      \"options\": [\"string (for 'option' or 'checkbox' type questions)\"],"),
        QStringLiteral("      \"responses\": []"),
        QStringLiteral("    }"),
        QStringLiteral("  ]"),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("Rules:"),
        QStringLiteral("1. Always output valid JSON only, no extra text outside the JSON object."),
        QStringLiteral("2. Start every questionnaire with **user demographic questions** such as:"),
        QStringLiteral("   - Age"),
        QStringLiteral("   - Sex "),
        QStringLiteral("   - Educational Level"),
        QStringLiteral("   - Occupation"),
        QStringLiteral("   - Location"),
        QStringLiteral("3. After demographics, generate at least 15 questions and respondents (unless the user "
                       "explicitly sets a number)."),
        QStringLiteral("4. For 'option' type, include 2\u20135 options unless the user specifies otherwise."),
        QStringLiteral("5. For 'checkbox' type, include at least 2 options unless the user specifies otherwise."),
        QStringLiteral("6. For 'openEnded' type, leave 'options' as []."),
        QStringLiteral("7. Always initialize 'responses' as []."),
        QStringLiteral("8. IDs must be unique strings (numeric or alphanumeric)."),
        QStringLiteral("9. The questionnaire must be consistent with the user request."),
        QString(),
        QStringLiteral("User request:"),
    };
    QString prompt;
    // The last line gets its line break too, so a request "Survey on sleep" starts on its own line
    // below "User request:".
    for (const QString &line : lines)
        prompt += line + u'\n';
    return prompt + request + u'\n';
}

} // namespace tolvane
