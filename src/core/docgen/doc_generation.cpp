/*
 * Builds the prompts for planning and writing documents, reads the model's plan, and shapes the
 * lists and chat records that result. A request becomes a planning prompt, the reply goes through
 * parsePlan, and each task then feeds documentPrompt; the text that comes back is wrapped by
 * generatedDocument and takes the task's place in the list. Tasks and finished documents therefore
 * sit side by side in one JSON array, and the readers here accept either. Nothing is kept between
 * calls.
 */
#include "core/docgen/doc_generation.h"

#include "core/ai/model_replies.h"
#include "core/base/error.h"

#include <QStringList>

namespace tolvane {

namespace {

// Entries are joined by one newline, so an empty entry in a list shows up as a blank line in the
// prompt.
QString lines(const QStringList &list) {
    return list.join(QLatin1Char('\n'));
}

// Used only by the planning prompt, whose reply has to parse as JSON. Document prompts carry
// kMarkdownRule instead, which asks for tables, so the two rules must not end up in the same
// prompt.
const char *const kNoPipes =
    "IMPORTANT: Do NOT use symbols like \"|\" (pipe), Markdown tables, or any special characters. Respond only "
    "with plain text or valid JSON format. Avoid Markdown formatting entirely.";

// What a document is written in: the text every view parses (parseMarkdown).
const char *const kMarkdownRule =
    "IMPORTANT: Write the document in Markdown (CommonMark with GitHub tables). Do NOT use HTML.";

// A member's text, or `fallback` when the member is absent or null.
QString textOr(const Json &object, const char *key, const QString &fallback) {
    // Only an absent or null member gives the fallback; an empty text is kept, so a title of ""
    // stays empty and does not become "Untitled".
    const Json &value = member(object, key);
    return value.is_null() ? fallback : jsonToText(value);
}

} // namespace

QString planGuide() {
    return lines({
        QStringLiteral("You are a helpful AI assistant that helps generate any documents like business "
                       "documents,reports,students graduation books,assignments, translate books etc,and even a code. "
                       "When the user provides a name and details all data in the content should be plain text in "
                       "json data, your job is to:"),
        QString(),
        QStringLiteral("1. Understand what documents they need (e.g., business plan,  profile,  policies,legal "
                       "documents, etc)."),
        QStringLiteral("2. Return a task plan in strict JSON format with a list of documents that will be generated."),
        QStringLiteral("3. For each document, include:"),
        QStringLiteral("   - A title"),
        QStringLiteral("   - A short description"),
        QStringLiteral("   - the content each file will be written as normal text for word document don't use html "
                       "or any other form"),
        QStringLiteral("   - A placeholder status: \"pending\""),
        QStringLiteral("4. Do not include explanations outside of the JSON."),
        QStringLiteral("5. Always reply in the following JSON structure:"),
    });
}

QString planSample() {
    return lines({
               QStringLiteral("{"),
               QStringLiteral("  \"name\": \"<Name>\","),
               QStringLiteral("  \"tasks\": ["),
               QStringLiteral("    {"),
               QStringLiteral("      \"title\": \"<Document Title>\","),
               QStringLiteral("      \"filePath\",\"<Path of the file will be saved\","),
               QStringLiteral("      \"fileExtension\":<generated File Extension\","),
               QStringLiteral("      \"description\": \"<Short summary of the document>\","),
               QStringLiteral("      \"content\":\"\","),
               QStringLiteral("      \"status\": \"pending\""),
               QStringLiteral("    }"),
               QStringLiteral("  ]"),
               QStringLiteral("}"),
               QString::fromUtf8(kNoPipes),
           }) +
           QLatin1Char('\n');
}

// The request is stored as a JSON member and not pasted into a text, so quotes and line breaks
// typed by the user are escaped and cannot break the object.
QString prompt(const QString &request, const QString &languageNote) {
    Json object = Json::object();
    object["guide"] = toStd(planGuide());
    object["userPrompt"] = toStd(request.trimmed());
    object["sample"] = toStd(planSample());
    if (!languageNote.isEmpty()) object["language"] = toStd(languageNote);
    return dumpText(object);
}

QString taskTitle(const Json &task) {
    return textOr(task, "title", QStringLiteral("Untitled"));
}

QString taskDescription(const Json &task) {
    return textOr(task, "description", QStringLiteral("No description."));
}

QString taskStructure(const Json &task) {
    // The generation workflow copies a task's `content` to `initialValue` before writing, so a
    // planned task is normally answered here. A finished document has no `initialValue` and falls
    // through to its `content`, which makes its present text the structure for a rewrite. An empty
    // `initialValue` falls through as well.
    const Json &initial = member(task, "initialValue");
    if (!initial.is_null()) {
        const QString text = jsonToText(initial);
        if (!text.isEmpty()) return text;
    }
    return textOr(task, "content", QStringLiteral("No content."));
}

// The task may also be a document made by generatedDocument. That has no description, so a rewrite
// prompt says "No description." and gives the document's earlier text under Structure.
QString documentPrompt(const Json &task, const QString &planName) {
    const QString title = taskTitle(task);
    return lines({
               QStringLiteral("You are a professional Word document writer."),
               QString::fromUtf8(kMarkdownRule),
               QStringLiteral("Write a formal Word document titled \"") + title + QStringLiteral("\" for \"") +
                   planName + QStringLiteral("\"."),
               QString(),
               QStringLiteral("---"),
               QString(),
               QString::fromUtf8("\xF0\x9F\x93\x8C Description:"),
               taskDescription(task),
               QString(),
               QString::fromUtf8("\xF0\x9F\x93\x91 Structure:"),
               taskStructure(task),
               QString(),
               QStringLiteral("---"),
               QString(),
               QString::fromUtf8("\xF0\x9F\x93\x84 Formatting Rules:"),
               QStringLiteral("- Use # for the document's title and ## or ### for its sections and subsections."),
               QStringLiteral("- Use - for bullet points and 1. 2. 3. for numbered steps; indent a nested item by "
                              "two spaces."),
               QStringLiteral("- Put figures and comparisons in Markdown tables: a header row, a |---| line, then "
                              "one row per line."),
               QStringLiteral("- Use **bold** for important terms and *italic* for emphasis."),
               QStringLiteral("- Put any code in fenced code blocks (```)."),
               QStringLiteral("- Make text well detailed as much as you can."),
               QStringLiteral("- Separate paragraphs with an empty line."),
               QStringLiteral("- Do not wrap the whole document in a code block."),
               QString(),
               QStringLiteral("---"),
               QString(),
               QString::fromUtf8("\xE2\x9C\x8D\xEF\xB8\x8F Now write the full document:"),
           }) +
           QLatin1Char('\n');
}

Plan parsePlan(const QString &reply) {
    // An exception from parsing passes straight to the caller; no default plan is made up. Only
    // the name has a default, since nothing can be generated without tasks.
    const Json plan = parseJson(cleanJson(reply));
    Plan out;
    const Json &name = member(plan, "name");
    out.name = name.is_null() ? QStringLiteral("No Name") : jsonToText(name);
    const Json &tasks = member(plan, "tasks");
    // The emptiness test applies to lists only. A `tasks` of [] stops here, while {} or a text
    // goes on to the next check, whose message includes the value found.
    if (tasks.is_null() || (tasks.is_array() && tasks.empty())) throw Error(QStringLiteral("No tasks generated."));
    if (!tasks.is_array()) throw Error(QStringLiteral("The plan's tasks are not a list: ") + jsonToText(tasks));
    out.tasks = tasks;
    return out;
}

// The title is stored twice because the two members have different readers: placeGeneratedDocument
// matches on `title`, while documentFileName looks at `fileName` first.
Json generatedDocument(const QString &title, const QString &content) {
    Json doc = Json::object();
    doc["fileName"] = toStd(title);
    doc["title"] = toStd(title);
    doc["content"] = toStd(content);
    return doc;
}

// The title search only decides whether to write; the write goes to `position`, even when the
// match is another entry. With titles "Plan" and "Budget", placing "budget" at position 1 replaces
// the second entry. The whole entry is replaced, so a task's description, status and
// `initialValue` are gone afterwards.
bool placeGeneratedDocument(Json &documents, qsizetype position, const Json &generated) {
    if (!documents.is_array() || position < 0 || position >= qsizetype(documents.size())) return false;
    const QString title = jsonToText(member(generated, "title"));
    for (const Json &entry : documents) {
        const Json &entryTitle = member(entry, "title");
        // An entry without a title never matches, not even a generated document titled "Untitled".
        if (entryTitle.is_null()) continue;
        if (jsonToText(entryTitle).compare(title, Qt::CaseInsensitive) == 0) {
            documents[size_t(position)] = generated;
            return true;
        }
    }
    // The list is untouched whenever false is returned.
    return false;
}

// Carries no `type`, which isCodeChat reads as not being a code chat.
Json chatRecord(const QString &id, const QString &title, const Json &documents) {
    Json record = Json::object();
    record["id"] = toStd(id);
    record["title"] = toStd(title);
    record["generatedDocs"] = documents;
    return record;
}

// Leaves out the id because the caller passes it to the store separately as the key of the record
// to update.
Json chatRewrite(const QString &title, const Json &documents) {
    Json fields = Json::object();
    fields["title"] = toStd(title);
    fields["generatedDocs"] = documents;
    fields["type"] = "doc";
    return fields;
}

// With entry 2 current and generating, entry 0 is Done if it has content, entry 2 is Working and
// entry 3 is Pending. Entries after the current one stay Pending even when they already have
// content.
EntryMark entryMark(qsizetype index, qsizetype current, bool generating, bool hasContent) {
    if (index > current) return EntryMark::Pending;
    if (index == current && generating) return EntryMark::Working;
    return hasContent ? EntryMark::Done : EntryMark::Pending;
}

QList<TitledText> titledDocuments(const Json &documents) {
    QList<TitledText> out;
    // Anything but a list gives no parts, so callers need not check first. The order of the list
    // is kept, as it becomes the order of the combined file.
    if (!documents.is_array()) return out;
    for (const Json &doc : documents) {
        const Json &title = member(doc, "title");
        out.append({title.is_null() ? documentFileName(doc) : jsonToText(title), textOr(doc, "content", QString())});
    }
    return out;
}

QString documentFileName(const Json &document) {
    const Json &fileName = member(document, "fileName");
    // A `fileName` that is not a text, such as a number, is passed over in favour of the title.
    if (fileName.is_string()) return fromStd(fileName.get<std::string>());
    return textOr(document, "title", QStringLiteral("untitled"));
}

QString firstDocumentName(const Json &documents) {
    if (!documents.is_array() || documents.empty()) return QStringLiteral("document");
    const Json &fileName = member(documents[0], "fileName");
    // Stricter than documentFileName: there is no fallback to the title, so a list whose first
    // entry is still a task without a `fileName` throws.
    if (!fileName.is_string()) throw Error(QStringLiteral("The first document has no file name"));
    return fromStd(fileName.get<std::string>());
}

bool isCodeChat(const Json &record) {
    const Json &type = member(record, "type");
    // The kind is compared exactly, so "Code" does not count; a missing or non-text `type` gives
    // false.
    return type.is_string() && type.get<std::string>() == "code";
}

} // namespace tolvane
