/*
 * Turns stored numbers, days, phone numbers and statuses into the text a reader sees, following
 * the locale handed in where one applies. Money takes a fixed path: formatMoneyText parses the
 * text, formatMoney stops what is not finite, centsText settles the rounding on decimal digits,
 * and only then does the locale add its separators and currency sign. A non-finite number or an
 * invalid day gives an empty string, while an unreadable amount or phone number comes back as
 * stored.
 */
#include "core/base/display_format.h"

#include <QRegularExpression>
#include <cmath>
#include <phonenumbers/phonenumberutil.h>

namespace tolvane {

QLocale displayLocale(const QLocale &system) {
    if (system.language() == QLocale::C) return QLocale(QLocale::English, QLocale::UnitedStates);
    return system;
}

QString centsText(double value) {
    // The shortest decimal form of the value rounded to two places, a half to the even digit.
    QString text = QString::number(std::fabs(value), 'f', QLocale::FloatingPointShortest);
    // A whole number prints without a point; adding one leaves an empty fraction, so 3 gives the
    // kept digits "300" and the result "3.00".
    if (!text.contains(u'.')) text += u'.';
    const qsizetype dot = text.indexOf(u'.');
    QString frac = text.mid(dot + 1);
    QString kept = text.left(dot) + (frac + QStringLiteral("00")).left(2); // digits without the point
    const QString rest = frac.mid(2);
    bool up = false;
    if (!rest.isEmpty()) {
        // A tie is a 5 with no other non-zero digit behind it. 1200.015 keeps "120001" with the
        // rest "5": the last kept digit is odd, so it goes up to "1200.02".
        const bool restBeyondHalf = rest.mid(1).contains(QRegularExpression(QStringLiteral("[1-9]")));
        if (rest[0] > u'5' || (rest[0] == u'5' && restBeyondHalf))
            up = true;
        else if (rest[0] == u'5')
            up = (kept.back().digitValue() % 2) == 1; // a tie: to even
    }
    // The carry runs left through the nines. 9.999 keeps "999", which becomes "000" and gains a
    // leading 1, giving "10.00".
    if (up) {
        qsizetype i = kept.size() - 1;
        while (i >= 0 && kept[i] == u'9')
            kept[i--] = u'0';
        if (i < 0)
            kept.prepend(u'1');
        else
            kept[i] = QChar(u'0' + kept[i].digitValue() + 1);
    }
    QString out = kept.left(kept.size() - 2) + u'.' + kept.right(2);
    // A negative value that rounds to nothing, such as -0.001, shows no minus sign.
    if (value < 0 && out != QLatin1String("0.00")) out.prepend(u'-');
    return out;
}

QString formatCount(qint64 value, const QLocale &locale) {
    return locale.toString(value);
}

QString formatMoney(double amount, const QLocale &locale) {
    if (!std::isfinite(amount)) return QString();
    return locale.toCurrencyString(centsText(amount).toDouble(), QStringLiteral("$"), 2);
}

QString formatMoneyText(const QString &stored, const QLocale &locale) {
    bool ok = false;
    // The parse follows the C locale whatever the user's locale is, and it accepts "inf" and
    // "nan", hence the finite test.
    const double value = stored.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? formatMoney(value, locale) : stored;
}

QString formatPercent(double share, int decimals, const QLocale &locale) {
    if (!std::isfinite(share)) return QString();
    return locale.toString(share * 100.0, 'f', decimals) + locale.percent();
}

QString formatDay(const QDate &day, const QLocale &locale) {
    if (!day.isValid()) return QString();
    // The locale's long date form without the weekday, with the abbreviated month name.
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Takes the weekday with what follows it, up to the next field or quoted text: "dddd, MMMM d,
    // yyyy" becomes "MMMM d, yyyy".
    static const QRegularExpression weekday(QStringLiteral(R"(d{4}[^dMy']*)"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    format = format.trimmed();
    while (!format.isEmpty() && (format.front() == u',' || format.front().isSpace()))
        format.remove(0, 1);
    if (!format.contains(QLatin1String("MMM")) || !format.contains(u'y') || !format.contains(u'd'))
        format = QStringLiteral("MMM d, yyyy");
    return locale.toString(day, format);
}

QString formatPhone(const QString &stored) {
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    const QString trimmed = stored.trimmed();
    // Blank text has to leave here, because the candidates below look at the first character.
    if (trimmed.isEmpty()) return stored;
    const PhoneNumberUtil &util = *PhoneNumberUtil::GetInstance();
    // A Somali number first (with or without its country code), then the digits as an
    // international number whose "+" was left out.
    const std::string text = trimmed.toStdString();
    for (const std::string &candidate : {text, text.front() == '+' ? text : '+' + text}) {
        PhoneNumber number;
        if (util.Parse(candidate, "SO", &number) != PhoneNumberUtil::NO_PARSING_ERROR) continue;
        if (!util.IsValidNumber(number)) continue;
        std::string out;
        util.Format(number, PhoneNumberUtil::INTERNATIONAL, &out);
        return QString::fromStdString(out);
    }
    return stored;
}

QString formatStatus(const QString &stored) {
    QString out = stored.trimmed().toLower();
    out.replace(u'_', u' ').replace(u'-', u' ');
    if (!out.isEmpty()) out[0] = out[0].toUpper();
    return out;
}

} // namespace tolvane
