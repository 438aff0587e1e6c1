#include "core/export/safe_name.h"

#include <QTextBoundaryFinder>

namespace tolvane {

namespace {

constexpr qsizetype kMaxKeptExtensionBytes = 32;

bool refused(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x20) return true;
    switch (u) {
    case u'/':
    case u'\\':
    case u'<':
    case u'>':
    case u':':
    case u'"':
    case u'|':
    case u'?':
    case u'*':
        return true;
    default:
        return false;
    }
}

bool isDeviceName(const QString &name) {
    const QString stem = name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList fixed = {QStringLiteral("CON"), QStringLiteral("PRN"),    QStringLiteral("AUX"),
                                      QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (fixed.contains(stem)) return true;
    if (stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))) {
        const QChar digit = stem.at(3);
        // Windows also reserves the superscript digits ¹ ² ³.
        return (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
    }
    return false;
}

qsizetype utf8Size(QStringView text) {
    return text.toUtf8().size();
}

// The longest start of `text` that takes at most `budget` bytes in UTF-8 and ends between two
// user-perceived characters (so never inside a character's UTF-8 bytes, nor between a letter
// and its accents).
QString leadingBytes(const QString &text, qsizetype budget) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    qsizetype used = 0;
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        const qsizetype size = utf8Size(QStringView(text).mid(end, next - end));
        if (used + size > budget) break;
        used += size;
        end = next;
    }
    return text.left(end);
}

// The extension a long name keeps when it is shortened: `extension` when given, otherwise the
// name's own from its last dot (a short one: a long tail after a dot is part of the name).
qsizetype extensionStart(const QString &name, const QString &extension) {
    if (!extension.isEmpty()) return name.size() - extension.size();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || utf8Size(QStringView(name).mid(dot)) > kMaxKeptExtensionBytes) return name.size();
    return dot;
}

} // namespace

QString safeFileName(const QString &name, const QString &extension) {
    QString out = name;
    for (QChar &c : out) {
        if (refused(c)) c = u'_';
    }
    for (qsizetype i = 0; i < out.size() && out.at(i) == u'.'; ++i)
        out[i] = u'_';
    if (extension.isEmpty()) {
        for (qsizetype i = out.size() - 1; i >= 0 && (out.at(i) == u'.' || out.at(i) == u' '); --i)
            out[i] = u'_';
    }
    if (out.isEmpty()) out = QStringLiteral("untitled");
    out += extension;
    if (isDeviceName(out)) out.prepend(u'_');
    if (utf8Size(out) > kMaxFileNameBytes) {
        const qsizetype split = extensionStart(out, extension);
        const QString tail = out.mid(split);
        out = leadingBytes(out.left(split), kMaxFileNameBytes - utf8Size(tail));
        // Cut before its last dot or space, a name without an extension would lose them on
        // Windows.
        if (tail.isEmpty() && (out.endsWith(u'.') || out.endsWith(u' '))) out[out.size() - 1] = u'_';
        out += tail;
    }
    return out;
}

} // namespace tolvane
