#include "export/safe_name.h"

namespace tolvane {

namespace {

bool refused(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x20) return true;
    switch (u) {
    case u'/': case u'\\': case u'<': case u'>': case u':': case u'"': case u'|': case u'?': case u'*':
        return true;
    default:
        return false;
    }
}

bool isDeviceName(const QString &name) {
    const QString stem = name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList fixed = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL")};
    if (fixed.contains(stem)) return true;
    if (stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))) {
        const QChar digit = stem.at(3);
        // Windows also reserves the superscript digits ¹ ² ³.
        return (digit >= u'1' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
    }
    return false;
}

} // namespace

QString safeFileName(const QString &name, const QString &extension) {
    QString out = name;
    for (QChar &c : out) {
        if (refused(c)) c = u'_';
    }
    for (qsizetype i = 0; i < out.size() && out.at(i) == u'.'; ++i) out[i] = u'_';
    if (extension.isEmpty()) {
        for (qsizetype i = out.size() - 1; i >= 0 && (out.at(i) == u'.' || out.at(i) == u' '); --i) out[i] = u'_';
    }
    if (out.isEmpty()) out = QStringLiteral("untitled");
    out += extension;
    if (isDeviceName(out)) out.prepend(u'_');
    return out;
}

} // namespace tolvane
