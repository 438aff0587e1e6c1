#pragma once

#include <QString>

namespace tolvane {

// The paragraph added to the prompts that write documents, questionnaires and summaries:
// the reader's text in `language`, or in the language of the request when it is empty. JSON
// keys and fixed values stay as the prompt gives them, so replies still parse.
QString languageInstruction(const QString &language);

// `prompt` followed by an empty line and languageInstruction(language).
QString withOutputLanguage(const QString &prompt, const QString &language);

} // namespace tolvane
