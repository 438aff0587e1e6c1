#pragma once

#include "core/base/token_tally.h"
#include "core/json/json.h"

#include <QDate>
#include <QString>
#include <optional>

namespace tolvane {

// Prices in a currency unit per million tokens; absent prices show no cost.
struct TokenPrices {
    std::optional<double> inputPerMillion;
    std::optional<double> outputPerMillion;
    bool known() const { return inputPerMillion.has_value() || outputPerMillion.has_value(); }
};

// The cost of `usage` at `prices` (a missing price counts as 0), or nothing without prices.
std::optional<double> usageCost(const TokenUsage &usage, const TokenPrices &prices);

// "1,234 tokens in, 567 out" with ", about 0.0042 in cost" when prices are known and, when
// some calls told no usage, "; 2 of 5 calls did not report their tokens".
QString usageSummary(const TokenUsage &usage, const TokenPrices &prices);

// The local store's table of monthly sums, one record per month: {"id": "2026-12",
// "inputTokens", "outputTokens", "calls", "unreportedCalls"}.
inline constexpr const char *kModelUsageTable = "modelUsage";
QString usageMonthId(const QDate &date);
// `record` (null for a new month) with `usage` added.
Json addUsageToMonth(const Json &record, const QString &monthId, const TokenUsage &usage);
TokenUsage usageOfMonth(const Json &record);

} // namespace tolvane
