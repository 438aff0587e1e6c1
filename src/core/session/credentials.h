#pragma once

#include <QString>

namespace tolvane {

// SHA-256 of the text's UTF-8 bytes as 64 lower-case hexadecimal digits.
QString hashPassword(const QString &text);

} // namespace tolvane
