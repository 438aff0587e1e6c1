/*
 * Lays out a questionnaire's answers as a table with one row per submission. The constructor does
 * the matching: it numbers the submissions, then uses their IDs to note, for each question, which
 * response belongs to which row. row() only follows those indexes, and must emit cells in the
 * order in which the constructor appended the columns. Rows and responses are held as pointers
 * into the stored submissions and the shared questions, so neither may change while the sheet is
 * in use.
 */
#include "core/export/response_sheet.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace tolvane {

namespace {

// The list may arrive as an array or as a string holding one in JSON; text that fails to parse
// gives no submissions.
Json submissionsOf(const Json &stored) {
    if (stored.is_array()) return stored;
    if (!stored.is_string()) return Json::array();
    try {
        Json parsed = parseJson(stored.get<std::string>());
        if (parsed.is_array()) return parsed;
    } catch (const std::exception &) {
        // Not a list: no submissions.
    }
    return Json::array();
}

const Json &listMember(const Json &object, const char *key) {
    // Static because the constructor keeps the address of the returned list.
    static const Json empty = Json::array();
    const Json &value = member(object, key);
    return value.is_array() ? value : empty;
}

QString textOrEmpty(const Json &value) {
    return value.is_null() ? QString() : jsonToText(value);
}

} // namespace

// The aliasing pointer refers to the questions but shares ownership of the whole record, keeping
// it alive.
ResponseSheet::ResponseSheet(std::shared_ptr<const Json> record)
    : ResponseSheet(std::shared_ptr<const Json>(record, &member(*record, "questions")), member(*record, "location")) {}

ResponseSheet::ResponseSheet(std::shared_ptr<const Json> questions, const Json &location)
    : m_questionList(std::move(questions)), m_locations(submissionsOf(location)) {
    std::unordered_map<std::string_view, qint32> rowOf;
    rowOf.reserve(m_locations.size());
    for (const Json &entry : m_locations) {
        const qint32 index = qint32(m_rows.size());
        m_rows.push_back(&entry);
        const Json &id = member(entry, "submissionId");
        // The first row of a repeated ID is kept. A later duplicate, like an entry without a
        // string ID, still has its row but gets no answers.
        if (id.is_string()) rowOf.emplace(id.get_ref<const std::string &>(), index);
    }

    m_columns = {{QStringLiteral("Time"), CellKind::DateTime},
                 {QStringLiteral("Latitude"), CellKind::Auto},
                 {QStringLiteral("Longitude"), CellKind::Auto},
                 {QStringLiteral("User ID"), CellKind::Text}};
    static const Json none = Json::array();
    const Json &list = m_questionList && m_questionList->is_array() ? *m_questionList : none;
    m_questions.reserve(list.size());
    for (size_t q = 0; q < list.size(); ++q) {
        const Json &entry = list[q];
        Question question;
        question.responses = &listMember(entry, "responses");
        question.multiple = member(entry, "type") == "checkbox";
        QString title = textOrEmpty(member(entry, "question"));
        if (title.trimmed().isEmpty()) title = QStringLiteral("Question %1").arg(q + 1);
        m_columns.append({title, CellKind::Auto});
        // A checkbox question with options A and B takes three columns: the joined answer, then
        // one per option.
        if (question.multiple) {
            for (const Json &option : listMember(entry, "options")) {
                question.options << textOrEmpty(option);
                m_columns.append({title + QStringLiteral(": ") + question.options.back(), CellKind::Auto});
            }
        }
        question.answerOf.assign(m_rows.size(), -1);
        const Json &ids = listMember(entry, "responseIds");
        // IDs and responses pair up by position, so the surplus of the longer list is ignored.
        const size_t answers = std::min(ids.size(), question.responses->size());
        for (size_t i = 0; i < answers; ++i) {
            if (!ids[i].is_string()) continue;
            const auto found = rowOf.find(ids[i].get_ref<const std::string &>());
            if (found == rowOf.end()) continue;
            qint32 &slot = question.answerOf[size_t(found->second)];
            // The first response wins when a submission ID occurs twice.
            if (slot < 0) slot = qint32(i);
        }
        m_questions.push_back(std::move(question));
    }
}

void ResponseSheet::row(qint64 index, QStringList &cells) const {
    cells.clear();
    const Json &entry = *m_rows[size_t(index)];
    cells << textOrEmpty(member(entry, "timestamp")) << textOrEmpty(member(entry, "latitude"))
          << textOrEmpty(member(entry, "longitude")) << textOrEmpty(member(entry, "userId"));
    for (const Question &question : m_questions) {
        const qint32 at = question.answerOf[size_t(index)];
        const Json *answer = at >= 0 ? &(*question.responses)[size_t(at)] : nullptr;
        if (!question.multiple) {
            cells << (answer ? textOrEmpty(*answer) : QString());
            continue;
        }
        if (!answer) {
            // The bound is inclusive to cover the joined column too: two options need three
            // blanks.
            for (qsizetype i = 0; i <= question.options.size(); ++i)
                cells << QString();
            continue;
        }
        QStringList chosen;
        if (answer->is_array()) {
            for (const Json &item : *answer)
                chosen << textOrEmpty(item);
        } else if (!answer->is_null()) {
            chosen << jsonToText(*answer);
        }
        cells << chosen.join(QStringLiteral("; "));
        // With options Red, Blue and Green, the answer [Red, Green] gives "Red; Green", 1, 0, 1.
        for (const QString &option : question.options)
            cells << (chosen.contains(option) ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

QString responsesFileName(const Json &record) {
    // Trimmed before the test, so a name of spaces alone also takes the fallback.
    QString name = textOrEmpty(member(record, "name")).trimmed();
    if (name.isEmpty()) name = QStringLiteral("questionnaire");
    return name + QStringLiteral(" responses");
}

} // namespace tolvane
