#pragma once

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

// The text a reply shows: `text` without its code-fence markers ("```json", then "```"), as
// the chat has always shown replies (nothing else changes, not even white space).
QString chatAnswerText(const QString &text);

// Shown in place of the answer when no answer could be had.
inline constexpr const char *kChatFailure = "\xE2\x9D\x8C Something went wrong.";

} // namespace tolvane
