#pragma once

#include <QString>

namespace tolvane {

// `count` decimal digits from the system's secure random source (leading zeros possible): the
// ids drawn on this computer (chats, local records, questionnaires).
QString randomDigits(int count);

} // namespace tolvane
