#pragma once

#include "json/json.h"

#include <QDate>
#include <QString>
#include <optional>

namespace tolvane {

// The tokens of one model call as the provider's usage fields gave them; either is absent
// when the reply did not tell it.
struct CallUsage {
    std::optional<qint64> input;
    std::optional<qint64> output;
    bool reported() const { return input.has_value() || output.has_value(); }
};

// Tokens summed over calls: a run's, or a month's on this computer. Calls whose reply told
// no usage are counted apart, so a sum never passes for complete when it is not.
struct TokenUsage {
    qint64 input = 0;
    qint64 output = 0;
    qint64 calls = 0;
    qint64 unreported = 0; // calls without usage fields

    void add(const CallUsage &call);
    void add(const TokenUsage &other);
    bool empty() const { return calls == 0; }
};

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
