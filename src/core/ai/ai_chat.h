#pragma once

#include "core/ai/gemini.h"

#include <QString>

namespace tolvane {

// The AI chat's rules: the knowledge text every message is sent behind, and what a reply of
// the model service shows as the answer.

// The maker's contact paragraph: "Our Contact: " + contact, an empty line, "Address: " +
// address, an empty line.
QString contactParagraph(const QString &contact, const QString &address);

// The prompt of one message: the knowledge text naming the maker, then the message, a
// closing double quote and a line feed.
QString chatPrompt(const QString &message, const QString &makerName, const QString &contactParagraph);

// The text shown for a reply: the status code as decimal text when it is not 200; else the
// body cleaned of fence markers (cleanJson) and read as JSON, and the text at
// candidates[0].content.parts[0].text: "{}" when a member on the way or the text is absent,
// "Something went Wrong" when the value found is not a text. Throws Error when the body is
// not JSON or `candidates` or `parts` is an empty list or no list.
QString chatReplyText(const ModelReply &reply);

// The text a reply shows: `text` without its code-fence markers ("```json", then "```"), as
// the chat has always shown replies (nothing else changes, not even white space).
QString chatAnswerText(const QString &text);

// Shown in place of the answer when no answer could be had.
inline constexpr const char *kChatFailure = "\xE2\x9D\x8C Something went wrong.";

} // namespace tolvane
