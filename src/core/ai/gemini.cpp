/*
 * Translates between the program's texts and the Gemini service's wire form: request addresses,
 * the JSON body, the reply's text and token counts. The functions keep no state between calls, and
 * geminiReplyText reports an unusable reply by throwing Error. Because the key is part of the
 * address, redactKey masks it in texts that may quote that address.
 */
#include "core/ai/gemini.h"

#include "core/base/error.h"

#include <QRegularExpression>

namespace tolvane {

namespace {

const QString kHidden = QStringLiteral("<hidden>");

// Keys shorter than this are not real keys; replacing them literally would mangle texts.
constexpr int kMinLiteralKeyLength = 8;

QString baseWithoutTrailingSlash(QString base) {
    // The endpoint paths begin with a slash, so all trailing ones are dropped: "base//" becomes
    // "base".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

} // namespace

QUrl geminiUrl(const QString &baseUrl, const QString &key) {
    const QByteArray encoded =
        baseWithoutTrailingSlash(baseUrl).toUtf8() + kGeminiPath + "?key=" + QUrl::toPercentEncoding(key);
    // The text is already percent-encoded, and fromEncoded keeps those escapes from being encoded
    // again. In strict mode a malformed base gives an invalid QUrl, not a repaired one.
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

QUrl geminiStreamUrl(const QString &baseUrl, const QString &key) {
    const QByteArray encoded = baseWithoutTrailingSlash(baseUrl).toUtf8() + kGeminiStreamPath +
                               "?key=" + QUrl::toPercentEncoding(key) + "&alt=sse";
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

CallUsage geminiUsage(const Json &reply) {
    CallUsage usage;
    const Json &meta = member(reply, "usageMetadata");
    // A count that is missing or not an integer leaves its field as CallUsage set it, so it is not
    // mistaken for a count that was told.
    if (const Json &in = member(meta, "promptTokenCount"); in.is_number_integer()) usage.input = in.get<qint64>();
    if (const Json &out = member(meta, "candidatesTokenCount"); out.is_number_integer())
        usage.output = out.get<qint64>();
    return usage;
}

QByteArray geminiBody(const QString &prompt) {
    // The arrays are spelled out with Json::array because a bare braced list of name and value
    // pairs would be read as an object.
    Json body = {{"contents", Json::array({Json{{"parts", Json::array({Json{{"text", toStd(prompt)}}})}}})}};
    const std::string text = dumpCompact(body);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QString geminiReplyText(const QString &body) {
    Json reply;
    try {
        reply = parseJson(body);
    } catch (const Error &e) {
        throw Error(QStringLiteral("The model's reply could not be read: ") + e.message());
    }
    const Json &candidates = member(reply, "candidates");
    const Json *text = nullptr;
    // The emptiness test must come before the index, since reading element 0 of an empty constant
    // array is undefined.
    if (candidates.is_array() && !candidates.empty()) {
        const Json &parts = member(member(candidates[0], "content"), "parts");
        if (parts.is_array() && !parts.empty()) text = &member(parts[0], "text");
    }
    if (!text || text->is_null()) {
        QString message =
            QStringLiteral("The model's reply holds no text (candidates[0].content.parts[0].text is missing)");
        // A blocked prompt can come back without candidates, so the reason is added to the message
        // when the reply gives one.
        const Json &blocked = member(member(reply, "promptFeedback"), "blockReason");
        if (!blocked.is_null()) message += QStringLiteral("; the prompt was blocked: ") + jsonToText(blocked);
        throw Error(message);
    }
    if (!text->is_string()) throw Error(QStringLiteral("The model's reply text is not a text: ") + jsonToText(*text));
    return fromStd(text->get<std::string>());
}

QString redactKey(const QString &text, const QString &key) {
    QString out = text;
    static const QRegularExpression query(QStringLiteral("([?&]key=)[^&\\s\"'#<>]+"));
    // The captured "?key=" or "&key=" is put back and the value ends at the next separator, so
    // "?key=abc&alt=sse" becomes "?key=<hidden>&alt=sse".
    out.replace(query, QStringLiteral("\\1") + kHidden);
    if (key.size() >= kMinLiteralKeyLength) {
        out.replace(key, kHidden);
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(key));
        // Percent escapes may be written with either case of hex digits, such as %2F and %2f, so
        // the encoded form is matched without regard to case.
        if (encoded != key) out.replace(encoded, kHidden, Qt::CaseInsensitive);
    }
    return out;
}

} // namespace tolvane
