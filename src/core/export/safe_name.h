#pragma once

#include <QString>

namespace tolvane {

// The longest file name, in bytes of UTF-8, that common file systems accept.
inline constexpr qsizetype kMaxFileNameBytes = 255;

// A file name that is safe to join to a directory: whatever the text came from (a model's
// reply, a stored record, a title in a ZIP entry), the result names one file directly inside
// that directory, on Windows as well as on Unix.
//
// - path separators ("/" and "\") and the characters Windows refuses in names
//   (< > : " | ? * and the control characters U+0000 to U+001F) become "_";
// - leading dots become "_", so the name can be neither "." nor ".." nor a hidden file;
// - without an extension, trailing dots and spaces (which Windows drops silently) become "_";
// - a name whose part before the first dot is a Windows device name (CON, PRN, AUX, NUL,
//   CONIN$, CONOUT$, COM0-COM9, LPT0-LPT9, any case) gets a leading "_";
// - an empty name becomes "untitled";
// - a name longer than kMaxFileNameBytes in UTF-8 (what file systems allow) is shortened
//   between two characters, keeping its extension.
//
// `extension` (".docx", ".pdf", ".zip" or empty) is appended after the name is made safe;
// without one, the name's own extension (from its last dot) is the one a shortening keeps.
// Every other character, non-ASCII letters included, is kept.
QString safeFileName(const QString &name, const QString &extension = {});

} // namespace tolvane
