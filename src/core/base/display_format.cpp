#include "core/base/display_format.h"

#include <QRegularExpression>
#include <cmath>
#include <phonenumbers/phonenumberutil.h>

namespace tolvane {

namespace {

// The amount rounded to cents as a decimal text would round it: the shortest decimal form of
// the double, its third and later digits rounding half to even.
double roundedCents(double amount) {
    const QString text = QString::number(amount, 'f', QLocale::FloatingPointShortest);
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0 || text.size() - dot - 1 <= 2) return amount;
    const QString kept = text.left(dot + 3);
    const QString rest = text.mid(dot + 3);
    const double truncated = kept.toDouble();
    bool up = rest.at(0) > u'5';
    if (rest.at(0) == u'5') {
        const bool beyondHalf = rest.mid(1).contains(QRegularExpression(QStringLiteral("[1-9]")));
        const int last = kept.back().digitValue();
        up = beyondHalf || last % 2 == 1;
    }
    if (!up) return truncated;
    const double step = amount < 0 ? -0.01 : 0.01;
    return QString::number(truncated + step, 'f', 2).toDouble();
}

} // namespace

QString formatCount(qint64 value, const QLocale &locale) {
    return locale.toString(value);
}

QString formatMoney(double amount, const QLocale &locale) {
    if (!std::isfinite(amount)) return QString();
    return locale.toCurrencyString(roundedCents(amount), QStringLiteral("$"), 2);
}

QString formatMoneyText(const QString &stored, const QLocale &locale) {
    bool ok = false;
    const double value = stored.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? formatMoney(value, locale) : stored;
}

QString formatPercent(double share, int decimals, const QLocale &locale) {
    if (!std::isfinite(share)) return QString();
    return locale.toString(share * 100.0, 'f', decimals) + locale.percent();
}

QString formatDay(const QDate &day, const QLocale &locale) {
    return day.isValid() ? locale.toString(day, QLocale::ShortFormat) : QString();
}

QString formatMoment(const QDateTime &moment, const QLocale &locale) {
    return moment.isValid() ? locale.toString(moment, QLocale::ShortFormat) : QString();
}

QString formatPhone(const QString &stored) {
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    const QString trimmed = stored.trimmed();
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
