/*
 * Turns a sheet format into its extension and its display name, and judges cell text in one pass
 * over its characters without converting it. The formula test falls back on the number test, so
 * that a leading minus alone does not turn "-5" into a formula.
 */
#include "core/export/sheet.h"

namespace tolvane {

QString sheetExtension(SheetFormat format) {
    return format == SheetFormat::Csv ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
}

QString sheetFormatName(SheetFormat format) {
    return format == SheetFormat::Csv ? QStringLiteral("CSV") : QStringLiteral("Excel");
}

bool plainNumber(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && text[i] == u'-') ++i;
    const qsizetype intStart = i;
    while (i < n && text[i] >= u'0' && text[i] <= u'9')
        ++i;
    const qsizetype intDigits = i - intStart;
    if (intDigits == 0 || intDigits > 11) return false;
    if (intDigits > 1 && text[intStart] == u'0') return false;
    qsizetype fracDigits = 0;
    if (i < n && text[i] == u'.') {
        ++i;
        const qsizetype fracStart = i;
        while (i < n && text[i] >= u'0' && text[i] <= u'9')
            ++i;
        fracDigits = i - fracStart;
        if (fracDigits == 0) return false;
    }
    // "12345678901.2345" has 11 + 4 digits and passes, one more fraction digit makes 16 and fails;
    // "1e5" stops at the "e" with i at 1, short of n.
    return i == n && intDigits + fracDigits <= 15;
}

bool looksLikeFormula(QStringView text) {
    if (text.isEmpty()) return false;
    switch (text.front().unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
        return !plainNumber(text);
    default:
        return false;
    }
}

} // namespace tolvane
