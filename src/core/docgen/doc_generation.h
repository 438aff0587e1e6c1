#pragma once

#include "core/export/markdown_tree.h"
#include "core/json/json.h"

#include <QString>

namespace tolvane {

// The rules of the document generator and the saved chats that need no window: the two
// prompts, reading the plan, the generated documents and the chat records.

// The planning prompt for the user's request: the compact JSON text of
// {"guide": ..., "userPrompt": request trimmed, "sample": ...}, followed by "language":
// `languageNote` when one is given (the prompt stays one JSON object).
QString prompt(const QString &request, const QString &languageNote = QString());
// The two fixed members of the planning prompt.
QString planGuide();
QString planSample();

// The three values a document prompt is made of, taken from a task (or a generated document):
// the title ("Untitled" when absent), the description ("No description." when absent) and the
// structure text (`initialValue` when present and not empty, else `content` when present, even
// when empty, else "No content.").
QString taskTitle(const Json &task);
QString taskDescription(const Json &task);
QString taskStructure(const Json &task);

// The prompt that asks for one document of the plan named `planName`.
QString documentPrompt(const Json &task, const QString &planName);

// A plan as the model returns it, read from its reply.
struct Plan {
    QString name; // "No Name" when absent or null
    Json tasks;   // a non-empty list
};

// Cleans the reply (cleanJson) and reads the plan. Throws Error with the parser's message
// when it is not JSON, "No tasks generated." when `tasks` is absent, null or empty, and an
// error naming the value when `tasks` is not a list.
Plan parsePlan(const QString &reply);

// {"fileName": title, "title": title, "content": content}.
Json generatedDocument(const QString &title, const QString &content);

// Puts `generated` in place of the entry at `position` when some entry of `documents` has
// the generated document's title (compared without regard to letter case). Returns whether
// it did.
bool placeGeneratedDocument(Json &documents, qsizetype position, const Json &generated);

// The chat record of a finished run, and the fields a regeneration merges into it.
Json chatRecord(const QString &id, const QString &title, const Json &documents);
Json chatRewrite(const QString &title, const Json &documents);

// The mark of a list entry, by its position against the selected one. A document without
// content (not written yet, or its run failed) is never marked done.
enum class EntryMark { Pending, Working, Done };
EntryMark entryMark(qsizetype index, qsizetype current, bool generating, bool hasContent);

// The documents of a combined export, in order: each one's title (its `title`, else its
// export name) and its `content`.
QList<TitledText> titledDocuments(const Json &documents);
// A document's export name: its `fileName`, else its title, else "untitled".
QString documentFileName(const Json &document);
// The combined files' name in the saved-chat view: the first document's `fileName`, or
// "document" when there are no documents. Throws Error when the first document's `fileName`
// is not a text.
QString firstDocumentName(const Json &documents);

// True for a chat record of the code kind (`type` "code"), exported as one ZIP.
bool isCodeChat(const Json &record);

} // namespace tolvane
