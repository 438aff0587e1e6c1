#pragma once

#include "core/ai/token_usage.h"
#include "core/json/json.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace tolvane {

// The wire form of Google's Gemini service.

// The model's name and the path of its generateContent endpoint below the base address.
inline constexpr const char *kGeminiPath = "/v1beta/models/gemini-2.0-flash:generateContent";
// The same model's streaming endpoint; "alt=sse" makes it answer as server-sent events.
inline constexpr const char *kGeminiStreamPath = "/v1beta/models/gemini-2.0-flash:streamGenerateContent";

// The generateContent address for `key`: the base address, the endpoint path and "?key=" with
// the key percent-encoded (a real key has only unreserved characters and stays as it is;
// anything else cannot add or change parameters).
QUrl geminiUrl(const QString &baseUrl, const QString &key);

// The streamGenerateContent address: as geminiUrl, with "&alt=sse" after the key.
QUrl geminiStreamUrl(const QString &baseUrl, const QString &key);

// The request body: {"contents":[{"parts":[{"text": prompt}]}]} as compact UTF-8 JSON.
QByteArray geminiBody(const QString &prompt);

// The text at candidates[0].content.parts[0].text of a status-200 reply body. Throws Error
// when the body is not JSON or the path is missing or holds no text.
QString geminiReplyText(const QString &body);

// usageMetadata's promptTokenCount and candidatesTokenCount (absent when not told).
CallUsage geminiUsage(const Json &reply);

// `text` with every occurrence of `key` (raw or percent-encoded) and every "key=..." query
// value replaced by a mark, so that no error or console line can carry the key.
QString redactKey(const QString &text, const QString &key);

} // namespace tolvane
