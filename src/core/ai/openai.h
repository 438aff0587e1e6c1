#pragma once

#include "core/ai/token_usage.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace tolvane {

// The wire form of an OpenAI-compatible chat-completions service.

// The base address (".../v1") followed by "/chat/completions".
QUrl openAiUrl(const QString &baseUrl);

// {"model": model, "messages": [{"role": "user", "content": prompt}]}, with "stream": true
// and "stream_options": {"include_usage": true} when streaming.
QByteArray openAiBody(const QString &prompt, const QString &model, bool stream);

// The text at choices[0].message.content of a status-200 reply body. Throws Error when the
// body is not JSON or holds no text.
QString openAiReplyText(const QString &body);

// The `usage` member's prompt_tokens and completion_tokens (absent when not told).
CallUsage openAiUsage(const Json &reply);

} // namespace tolvane
