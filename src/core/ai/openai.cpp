/*
 * Builds the address and body of a chat-completions request and reads the text and token counts
 * out of the reply. The text is required and its absence throws, while missing counts are simply
 * left absent.
 */
#include "core/ai/openai.h"

#include "core/base/error.h"

namespace tolvane {

QUrl openAiUrl(const QString &baseUrl) {
    QString base = baseUrl.trimmed();
    // Strips every trailing slash, so both ".../v1" and ".../v1//" lead to
    // ".../v1/chat/completions".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QStringLiteral("/chat/completions"), QUrl::StrictMode);
}

QByteArray openAiBody(const QString &prompt, const QString &model, bool stream) {
    Json body = {{"model", toStd(model)},
                 {"messages", Json::array({Json{{"role", "user"}, {"content", toStd(prompt)}}})}};
    if (stream) {
        body["stream"] = true;
        // Without this option a stream does not report its token counts, and the call would be
        // summed as unreported.
        body["stream_options"] = {{"include_usage", true}};
    }
    const std::string text = dumpCompact(body);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QString openAiReplyText(const QString &body) {
    Json reply;
    try {
        reply = parseJson(body);
    } catch (const Error &e) {
        throw Error(QStringLiteral("The model's reply could not be read: ") + e.message());
    }
    const Json &choices = member(reply, "choices");
    // Stays null when there is no first choice, which is then reported like a null content. An
    // empty string is still accepted as a text.
    const Json *text = nullptr;
    if (choices.is_array() && !choices.empty()) text = &member(member(choices[0], "message"), "content");
    if (!text || text->is_null())
        throw Error(QStringLiteral("The model's reply holds no text (choices[0].message.content is missing)"));
    if (!text->is_string()) throw Error(QStringLiteral("The model's reply text is not a text: ") + jsonToText(*text));
    return fromStd(text->get<std::string>());
}

CallUsage openAiUsage(const Json &reply) {
    CallUsage usage;
    const Json &u = member(reply, "usage");
    // A count that is not a whole number is treated as not told, never as 0.
    if (const Json &in = member(u, "prompt_tokens"); in.is_number_integer()) usage.input = in.get<qint64>();
    if (const Json &out = member(u, "completion_tokens"); out.is_number_integer()) usage.output = out.get<qint64>();
    return usage;
}

} // namespace tolvane
