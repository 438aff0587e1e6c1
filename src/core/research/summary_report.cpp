/*
 * Prepares the request for a questionnaire's summary report and turns the model's reply into
 * Markdown text. reportRequest packs the record's data into a guide with the wanted format, rules
 * and a worked example, and reportPrompt prints it as text. The reply then goes to reportText,
 * which reads the same member names the guide asked for and mixes in summaries taken straight from
 * the record. The remaining functions derive export names from the record.
 */
#include "core/research/summary_report.h"

#include "core/base/error.h"
#include "core/export/safe_name.h"

namespace tolvane {

namespace {

// Builds the list item by item, so a single text still becomes a list of one. The output format
// relies on this for Findings and Recommendations, which reportText accepts only as lists.
Json texts(std::initializer_list<const char *> items) {
    Json list = Json::array();
    for (const char *item : items)
        list.push_back(item);
    return list;
}

} // namespace

Json reportRequest(const Json &record) {
    Json summaries = Json::array();
    const Json &questions = member(record, "questions");
    // Adds one element per question, null included, so positions in summaryData match those of the
    // questions. A record without a question list gives an empty summaryData.
    if (questions.is_array())
        for (const Json &entry : questions)
            summaries.push_back(member(entry, "summary"));

    Json input = Json::object();
    input["title"] = member(record, "name");
    input["totalRespondents"] = member(record, "respondents");
    input["summaryData"] = std::move(summaries);

    // The values here describe what the model should write; they are not data. The member names
    // are the contract with reportText, which looks them up with exactly this spelling and case,
    // so a name changed here must change there and in the example.
    Json output = Json::object();
    output["title"] = "The questionnaire title provided in input";
    output["totalRespondents"] = "Total number of respondents provided in input";
    output["Introduction"] =
        "A short paragraph introducing the questionnaire purpose, context, and number of respondents.";
    output["Findings"] = texts({"List of bullet-style insights extracted directly from summaryData"});
    output["Conclusion"] = "A synthesized summary of the key patterns, trends, or issues from the findings.";
    output["Recommendations"] = texts({"Practical, action-oriented steps based on the findings and conclusion."});

    // A sample reply in the shape of the output format, with the same six members. Its contents
    // are fixed and do not come from the record.
    Json example = Json::object();
    example["title"] = "Community Water and Sanitation Survey";
    example["totalRespondents"] = 8;
    example["Introduction"] =
        "This report summarizes the findings from a community water and sanitation survey conducted among 8 "
        "participants. The survey aimed to understand demographic characteristics, water sources, sanitation "
        "practices, and related health concerns.";
    example["Findings"] = texts({
        "Most respondents were aged 26-35, with smaller groups aged 18-25 and 36-45.",
        "The gender distribution leaned male, with one female respondent and one identifying outside the binary.",
        "Boreholes were reported as the main water source, with chlorination and filtration as common treatment "
        "methods.",
        "Sanitation practices varied, including pit latrines, flush toilets, and open defecation.",
        "Health concerns reported included Typhoid, Diarrhea, and Cholera.",
    });
    example["Conclusion"] =
        "The survey highlights heavy reliance on boreholes for water, inconsistent sanitation practices, and "
        "recurring health issues linked to water quality. While treatment methods like chlorination are used, gaps "
        "in sanitation contribute to ongoing health risks.";
    example["Recommendations"] = texts({
        "Expand access to diverse and safe water sources.",
        "Promote affordable and sustainable water treatment options, including solar disinfection.",
        "Improve sanitation infrastructure to reduce open defecation.",
        "Conduct health awareness programs to prevent waterborne diseases.",
        "Scale up future surveys to capture broader community perspectives.",
    });

    Json guide = Json::object();
    guide["purpose"] = "Generate a structured report from summarized questionnaire responses, including metadata "
                       "like title and total respondents.";
    guide["input_format"] = std::move(input);
    guide["output_format"] = std::move(output);
    // The demand for valid JSON matters to reportText, which throws when the reply does not parse
    // to an object.
    guide["rules"] = texts({
        "Always include the questionnaire title and total respondents in the output JSON.",
        "Keep the Introduction, Findings, Conclusion, and Recommendations sections clear and professional.",
        "Findings must be derived from summaryData, rewritten clearly and concisely.",
        "Avoid redundancy; group similar details together if possible.",
        "Always respond in valid JSON format.",
    });
    guide["example"] = std::move(example);

    Json request = Json::object();
    request["guide"] = std::move(guide);
    return request;
}

QString reportPrompt(const Json &record) {
    return jsonToText(reportRequest(record));
}

QString summaryDetailsOrPlaceholder(const Json &entry) {
    const Json &details = member(member(entry, "summary"), "details");
    // Null covers a missing summary, missing details and details stored as null. The type is
    // tested before get_ref, which throws when the value is not a string. Text made only of spaces
    // is not empty and is shown as it is.
    if (details.is_null() || (details.is_string() && details.get_ref<const std::string &>().empty()))
        return QStringLiteral("No summary yet");
    return jsonToText(details);
}

QString reportText(const QString &reply, const Json &record) {
    // The findings and recommendations below are references into this value, so it has to live
    // until the text is finished.
    const Json report = parseJson(reply);
    if (!report.is_object()) throw Error(QStringLiteral("The report is not a JSON object"));
    const Json &findings = member(report, "Findings");
    const Json &recommendations = member(report, "Recommendations");
    // Both lists are checked before any text is built. Without the check a plain string would be
    // iterated as a single item and an object by its values, giving a report that looks complete.
    // The other members are not checked and are printed through jsonToText whatever they hold.
    if (!findings.is_array()) throw Error(QStringLiteral("The report's Findings are not a list"));
    if (!recommendations.is_array()) throw Error(QStringLiteral("The report's Recommendations are not a list"));

    QString text;
    // Ends every line with a line feed, so an empty string makes the blank line between sections
    // and the finished text ends with a line feed too.
    auto line = [&text](const QString &s) { text += s + u'\n'; };
    line(QStringLiteral("# 📘 ") + jsonToText(member(report, "title")));
    // Title and number of respondents are taken from the reply, not from the record.
    line(QStringLiteral("Respondents: ") + jsonToText(member(report, "totalRespondents")));
    line(QString());
    line(QStringLiteral("## Introduction"));
    line(jsonToText(member(report, "Introduction")));
    line(QString());
    line(QStringLiteral("## Summaries"));
    // The summaries come from the record, so they appear as stored even where the model reworded
    // or left out something. Each question gets a line, with the placeholder where it has no
    // details, which keeps the lines in question order.
    const Json &questions = member(record, "questions");
    if (questions.is_array())
        for (const Json &entry : questions)
            line(QStringLiteral("- ") + summaryDetailsOrPlaceholder(entry));
    line(QString());
    line(QStringLiteral("## Findings"));
    // An empty list is accepted and leaves the heading with nothing under it.
    for (const Json &finding : findings)
        line(QStringLiteral("- ") + jsonToText(finding));
    line(QString());
    line(QStringLiteral("## Conclusion"));
    line(jsonToText(member(report, "Conclusion")));
    line(QString());
    line(QStringLiteral("## Recommendations"));
    for (const Json &recommendation : recommendations)
        line(QStringLiteral("- ") + jsonToText(recommendation));
    return text;
}

QString reportFileName(const Json &record) {
    const Json &name = member(record, "name");
    // A missing name becomes empty text here instead of being printed as a null value.
    const QString text = name.is_null() ? QString() : jsonToText(name);
    QString out;
    // Works on UTF-16 units and keeps just the three ASCII ranges and the space. "Café 2" becomes
    // "Caf 2", and both halves of an emoji are dropped. A name with none of the kept characters
    // gives an empty result.
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u' ') out += c;
    }
    return out;
}

QString reportImageFolderName(const Json &record) {
    QString name = jsonToText(member(record, "name"));
    name.replace(u' ', u'_');
    const qsizetype comma = name.indexOf(u',');
    // The comma itself goes too: "Soil, 2 sites" is "Soil,_2_sites" at this point and becomes
    // "Soil". A name that starts with a comma is cut to nothing before safeFileName sees it.
    if (comma >= 0) name.truncate(comma);
    return safeFileName(name);
}

QString reportImageFileName(int position) {
    return QStringLiteral("question_%1.png").arg(position);
}

} // namespace tolvane
