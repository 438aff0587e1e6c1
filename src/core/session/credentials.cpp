#include "session/credentials.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace tolvane {

QString hashPassword(const QString &text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString randomDigits(int count) {
    QString digits;
    digits.reserve(count);
    auto *rng = QRandomGenerator::system();
    for (int i = 0; i < count; ++i) digits += QChar(u'0' + rng->bounded(10));
    return digits;
}

} // namespace tolvane
