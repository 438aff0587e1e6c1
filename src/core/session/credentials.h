#pragma once

#include <QString>

namespace tolvane {

// SHA-256 of the text's UTF-8 bytes as 64 lower-case hexadecimal digits.
QString hashPassword(const QString &text);

// `count` decimal digits from the system's secure random source (leading zeros possible).
QString randomDigits(int count);

} // namespace tolvane
