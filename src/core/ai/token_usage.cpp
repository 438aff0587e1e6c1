/*
 * Keeps monthly token sums as JSON records and turns sums and prices into a cost and a readable
 * line. Reading and adding both go through usageOfMonth(), so they treat a missing record alike.
 */
#include "core/ai/token_usage.h"

#include <QLocale>

namespace tolvane {

std::optional<double> usageCost(const TokenUsage &usage, const TokenPrices &prices) {
    if (!prices.known()) return std::nullopt;
    // For example, 2000 tokens in at 3 and 500 out at 15 make 13500 / 1e6 = 0.0135.
    return (double(usage.input) * prices.inputPerMillion.value_or(0) +
            double(usage.output) * prices.outputPerMillion.value_or(0)) /
           1e6;
}

QString usageSummary(const TokenUsage &usage, const TokenPrices &prices) {
    const QLocale english(QLocale::English);
    QString text = english.toString(usage.input) + QStringLiteral(" tokens in, ") + english.toString(usage.output) +
                   QStringLiteral(" out");
    if (const auto cost = usageCost(usage, prices)) {
        // Small runs cost fractions of a cent: keep two significant digits below 1.
        const QString amount = *cost >= 1 ? QString::number(*cost, 'f', 2) : QString::number(*cost, 'g', 2);
        text += QStringLiteral(", about ") + amount + QStringLiteral(" in cost");
    }
    if (usage.unreported > 0)
        text += QStringLiteral("; %1 of %2 calls did not report their tokens").arg(usage.unreported).arg(usage.calls);
    return text;
}

QString usageMonthId(const QDate &date) {
    return date.toString(QStringLiteral("yyyy-MM"));
}

namespace {
qint64 countOf(const Json &record, const char *name) {
    const Json &v = member(record, name);
    // A missing or non-integer member counts as 0, so a null record reads as an empty month.
    return v.is_number_integer() ? v.get<qint64>() : 0;
}
} // namespace

TokenUsage usageOfMonth(const Json &record) {
    TokenUsage u;
    u.input = countOf(record, "inputTokens");
    u.output = countOf(record, "outputTokens");
    u.calls = countOf(record, "calls");
    u.unreported = countOf(record, "unreportedCalls");
    return u;
}

Json addUsageToMonth(const Json &record, const QString &monthId, const TokenUsage &usage) {
    TokenUsage sum = usageOfMonth(record);
    sum.add(usage);
    // The record is built anew, so members other than these five are not carried over from the old
    // one.
    return Json{{"id", toStd(monthId)},
                {"inputTokens", sum.input},
                {"outputTokens", sum.output},
                {"calls", sum.calls},
                {"unreportedCalls", sum.unreported}};
}

} // namespace tolvane
