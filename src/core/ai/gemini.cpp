#include "ai/gemini.h"

#include "error.h"
#include "net/transfer_faults.h"
#include "session/session.h"
#include "settings/settings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <qcoro/qcoronetworkreply.h>

namespace tolvane {

namespace {

const QString kHidden = QStringLiteral("<hidden>");

// Keys shorter than this are not real keys; replacing them literally would mangle texts.
constexpr int kMinLiteralKeyLength = 8;

QString baseWithoutTrailingSlash(QString base) {
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base;
}

// The character set named by a Content-Type value ("application/json; charset=UTF-8").
QByteArray charsetOf(const QByteArray &contentType) {
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        if (part.toLower().startsWith("charset=")) {
            QByteArray name = part.mid(8).trimmed();
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"')) name = name.mid(1, name.size() - 2);
            return name;
        }
    }
    return {};
}

QString decodeBody(const QByteArray &bytes, const QByteArray &contentType) {
    const QByteArray charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) return decoder.decode(bytes);
    }
    return QString::fromUtf8(bytes);
}

} // namespace

QUrl geminiUrl(const QString &baseUrl, const QString &key) {
    const QByteArray encoded = baseWithoutTrailingSlash(baseUrl).toUtf8() + kGeminiPath + "?key=" +
                               QUrl::toPercentEncoding(key);
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

QByteArray geminiBody(const QString &prompt) {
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
    if (candidates.is_array() && !candidates.empty()) {
        const Json &parts = member(member(candidates[0], "content"), "parts");
        if (parts.is_array() && !parts.empty()) text = &member(parts[0], "text");
    }
    if (!text || text->is_null()) {
        QString message = QStringLiteral("The model's reply holds no text (candidates[0].content.parts[0].text is missing)");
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
    out.replace(query, QStringLiteral("\\1") + kHidden);
    if (key.size() >= kMinLiteralKeyLength) {
        out.replace(key, kHidden);
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(key));
        if (encoded != key) out.replace(encoded, kHidden, Qt::CaseInsensitive);
    }
    return out;
}

QString cleanJson(const QString &text) {
    QString out = text.trimmed();
    out.remove(QStringLiteral("```json"));
    out.remove(QStringLiteral("```"));
    return out.trimmed();
}

GeminiClient::GeminiClient(const Settings &settings, Session &session, QNetworkAccessManager *network)
    : m_baseUrl(settings.modelBaseUrl), m_stallTimeoutMs(settings.stallTimeoutMs), m_session(session),
      m_network(network) {
    if (!m_network) {
        m_ownNetwork = std::make_unique<QNetworkAccessManager>();
        m_network = m_ownNetwork.get();
    }
}

GeminiClient::~GeminiClient() = default;

QCoro::Task<QString> GeminiClient::callGemini(QString prompt) {
    // The key is read for every call, so a key saved on the account screen counts at once.
    const Json user = co_await m_session.userData();
    const Json &keyValue = member(user, "api_key");
    const QString key = keyValue.is_null() ? QString() : jsonToText(keyValue);

    const ModelReply reply = co_await send(prompt, key);
    if (reply.status != 200)
        throw Error(redactKey(QStringLiteral("Gemini API failed: ") + QString::number(reply.status) +
                                  QStringLiteral(" - ") + reply.body,
                              key));
    QString text;
    try {
        text = geminiReplyText(reply.body);
    } catch (const Error &e) {
        throw Error(redactKey(e.message(), key));
    }
    co_return text;
}

QCoro::Task<ModelReply> GeminiClient::send(QString prompt, QString key) {
    const QUrl url = geminiUrl(m_baseUrl, key);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        m_network->post(request, geminiBody(prompt)), [](QNetworkReply *r) { r->deleteLater(); });

    QNetworkReply *raw = reply.get();
    watchForStall(raw, m_stallTimeoutMs);

    co_await raw;

    if (stalledOut(raw)) throw Error(stallMessage(QStringLiteral("The model service"), m_stallTimeoutMs));
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isTransportError(raw->error())) {
        // Qt's messages quote the address, and with it the key.
        QString message = raw->errorString();
        if (message.isEmpty()) message = QStringLiteral("The model service could not be reached");
        const QString bare = url.adjusted(QUrl::RemoveQuery).toString();
        for (const QString &form : {url.toString(QUrl::FullyEncoded), url.toString(), url.toDisplayString()})
            message.replace(form, bare);
        throw Error(redactKey(message, key));
    }
    co_return ModelReply{status.toInt(), decodeBody(raw->readAll(), raw->rawHeader("Content-Type"))};
}

} // namespace tolvane
