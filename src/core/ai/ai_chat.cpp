/*
 * Builds the prompt of a chat message and strips the fence markers from a reply, as plain text
 * functions that share no state. The contact paragraph is made first and passed into chatPrompt as
 * one of its lines.
 */
#include "core/ai/ai_chat.h"

#include "core/base/error.h"

#include <QStringList>

namespace tolvane {

QString contactParagraph(const QString &contact, const QString &address) {
    // The single line feed at the end joins the one that chatPrompt's join adds, which leaves an
    // empty line after the address.
    return QStringLiteral("Our Contact: ") + contact + QStringLiteral("\n\nAddress: ") + address + QLatin1Char('\n');
}

QString chatPrompt(const QString &message, const QString &makerName, const QString &contact) {
    // Each empty entry becomes a blank line once joined. The message is not an entry of its own:
    // it continues the last sentence, between the quote that ends that text and the closing one.
    const QStringList lines{
        QStringLiteral("guide: you are an ai assistant to answer users questions based on the knowledge below in any "
                       "language please don't add you response special character"),
        QString(),
        QStringLiteral("Knowledge:"),
        QString(),
        QStringLiteral("Tolvane AI Assistant is a Windows and Android app developed by ") + makerName +
            QStringLiteral(" It helps users collect analyze and generate insights from data It is useful for "
                           "universities NGOs institutions and organizations that need efficient data management"),
        QString(),
        QStringLiteral("What users can do with Tolvane AI"),
        QString(),
        QStringLiteral("Collect data from surveys questionnaires and research projects"),
        QString(),
        QStringLiteral("Analyze data for graduation books academic reports and institutional use"),
        QString(),
        QStringLiteral("Generate summaries insights and visualizations for NGOs and universities"),
        QString(),
        QStringLiteral("also generate any type of document and saving it as word or pdf"),
        QString(),
        QStringLiteral("Support decision making with data analysis in multiple fields"),
        QString(),
        contact,
        QStringLiteral("Users can also use their own ai api key from Google AI Studio"),
        QStringLiteral("Click Docs in the app log in with Google create or copy your api key then paste it in the app"),
        QString(),
        QStringLiteral("Tolvane AI supports many languages and is designed to help anyone collect and analyze data "
                       "quickly and easily \"") +
            message + QStringLiteral("\"\n"),
    };
    return lines.join(QLatin1Char('\n'));
}

QString chatAnswerText(const QString &text) {
    QString out = text;
    // The longer marker has to go first: with the order reversed, "```json{}```" would become
    // "json{}" instead of "{}". A marker only half arrived in a stream may show briefly, until the
    // next call gets the longer text.
    out.remove(QStringLiteral("```json"));
    out.remove(QStringLiteral("```"));
    return out;
}

} // namespace tolvane
