/*
 * Ends a prompt with a paragraph that sets the language of the reply.
 */
#include "core/ai/output_language.h"

namespace tolvane {

QString languageInstruction(const QString &language) {
    const QString lang = language.trimmed();
    // The name was trimmed, so a blank one counts as empty; " German " gives "in German".
    const QString where =
        lang.isEmpty() ? QStringLiteral("in the same language as the request above") : QStringLiteral("in ") + lang;
    return QStringLiteral("Language: write all text meant for the reader ") + where +
           QStringLiteral(". Keep JSON keys and fixed values exactly as given.");
}

QString withOutputLanguage(const QString &prompt, const QString &language) {
    return prompt + QStringLiteral("\n\n") + languageInstruction(language);
}

} // namespace tolvane
