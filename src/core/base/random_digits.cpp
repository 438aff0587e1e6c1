/*
 * Draws each digit independently from the system generator, so results can repeat; callers needing
 * unique ids must check.
 */
#include "core/base/random_digits.h"

#include <QRandomGenerator>

namespace tolvane {

QString randomDigits(int count) {
    QString digits;
    digits.reserve(count);
    auto *rng = QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        digits += QChar(u'0' + rng->bounded(10));
    return digits;
}

} // namespace tolvane
