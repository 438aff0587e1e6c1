/*
 * Builds the prompt for summarizing one question's answers, sends it to the model with retries,
 * and wraps the outcome in a small JSON object. summarizeAnswers drives the rest: it settles the
 * case without answers first, then adds the output language to summaryPrompt's text and runs the
 * attempts. Success, failure and no answers all end in questionSummary, so callers read one shape.
 */
#include "core/research/summaries.h"

#include "core/ai/model_client.h"
#include "core/ai/model_replies.h"
#include "core/ai/output_language.h"
#include "core/base/error.h"

namespace tolvane {

QString summaryPrompt(const QStringList &items) {
    static const QStringList lines = {
        QStringLiteral("You are a Questionnaire Agent."),
        QStringLiteral("Your task is to summarize responses in clear text, one paragraph only."),
        QStringLiteral("Do not add extra explanations or markdown or any special character."),
        QString(),
        QStringLiteral("Prompt:"),
        QStringLiteral("You are a Questionnaire Analysis Agent."),
        QStringLiteral("Your task is to summarize the following responses into at least one paragraph. "),
        QStringLiteral("Do not add extra text or explanation."),
        QString(),
        QStringLiteral("Responses:"),
    };
    // The answers follow the "Responses:" line directly, one per line, and a blank line ends the
    // prompt.
    return lines.join(u'\n') + u'\n' + items.join(u'\n') + QStringLiteral("\n\n");
}

Json questionSummary(qint64 total, const QString &details) {
    Json summary = Json::object();
    summary["totalResponses"] = total;
    summary["details"] = toStd(details);
    return summary;
}

QCoro::Task<Json> summarizeAnswers(ModelClient &model, QStringList items, int pauseMs, std::function<bool()> wanted,
                                   ModelCall how) {
    if (items.isEmpty()) co_return questionSummary(0, QString::fromLatin1(kNoResponsesYet));
    const QString prompt = withOutputLanguage(summaryPrompt(items), model.choice().outputLanguage);
    ModelClient *client = &model;
    // Run anew for each attempt. The prompt is captured by value, so attempts send the same text,
    // while the client is held by pointer and must outlive the whole operation.
    RetryOperation ask = [client, prompt, wanted, how]() -> QCoro::Task<QString> {
        // Thrown inside the attempt, so it counts as a failed attempt and ends in the catch below
        // instead of reaching the caller.
        if (wanted && !wanted()) throw Error(QStringLiteral("The summary is no longer wanted"));
        auto call = client->call(prompt, how);
        QString reply = co_await std::move(call);
        co_return cleanJson(reply);
    };
    QString details;
    try {
        auto attempts = retry(std::move(ask), RetryNotice(), pauseMs);
        details = co_await std::move(attempts);
    } catch (...) {
        details = QString::fromLatin1(kSummaryFailed);
    }
    // The total is the number of texts passed in, also when the summary failed.
    co_return questionSummary(items.size(), details);
}

} // namespace tolvane
