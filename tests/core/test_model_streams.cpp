// Every model call through one client, to either kind of service, as a stream or whole: the
// pieces of a stream as they arrive, a stream cut or stalled, the tokens of each call and
// their monthly sums, and the output language of the prompts that write for readers.

#include "core/ai/chat_workflow.h"
#include "core/ai/model_client.h"
#include "core/ai/output_language.h"
#include "core/ai/sse.h"
#include "core/docgen/doc_workflows.h"
#include "core/research/research_workflows.h"
#include "core/session/preferences.h"
#include "core/store/offdb.h"
#include "core/store/secret_store.h"
#include "scripted_model_server.h"
#include "test_context.h"
#include "test_util.h"

#include <QDate>
#include <QSignalSpy>
#include <QTest>
#include <qfloat16.h>

using namespace tolvane;
using test::ModelAnswer;
using test::ScriptedModelServer;

namespace {

const QString kKey = QStringLiteral("AIzaSyD-test_key0123456789abcdefghijklm");
const QString kCutOff = QStringLiteral("The model service's reply was cut off before its end.");
// Arabic, Somali, an emoji and a combining mark: multi-byte sequences of every length.
const QString kWords = QString::fromUtf8("مرحبا بالعالم — Soo dhawoow 🌍 café e\xCC\x81 تقرير السوق");

// A computer whose model calls go to `model` through `provider`.
struct Desk {
    ScriptedModelServer model;
    test::TestContext ctx;
    explicit Desk(const QString &provider, int stallMs = 120000)
        : ctx(&model, [&](Settings &s) {
              s.modelProvider = provider;
              s.openAiBaseUrl = model.baseUrl() + QStringLiteral("/v1");
              s.openAiModel = QStringLiteral("local-model");
              s.stallTimeoutMs = stallMs;
              s.docPauseMs = 5;
          }) {
        ctx.login(Json{
            {"id", "17"}, {"name", "Ada"}, {"email", "ada@example.org"}, {"role", "user"}, {"api_key", toStd(kKey)}});
    }
    ModelClient &client() { return ctx.context->model(); }
    TokenUsage month() { return test::await(client().monthUsage(QDate::currentDate())); }
};

struct Streamed {
    QStringList partials;
    QString text;
    QString failure;
    CallUsage usage;
};

Streamed stream(ModelClient &client, const QString &prompt) {
    Streamed out;
    ModelCall how;
    how.onText = [&out](const QString &soFar) { out.partials << soFar; };
    try {
        const ModelResult r = test::await(client.generate(prompt, how));
        out.text = r.text;
        out.usage = r.usage;
    } catch (const std::exception &e) {
        out.failure = errorText(e);
    }
    return out;
}

void providers() {
    QTest::addColumn<QString>("provider");
    QTest::newRow("gemini") << QStringLiteral("gemini");
    QTest::newRow("openai") << QStringLiteral("openai");
}

QString planText(const QStringList &titles) {
    Json tasks = Json::array();
    for (const QString &t : titles)
        tasks.push_back(Json{{"title", toStd(t)}, {"description", "d"}, {"content", ""}});
    return dumpText(Json{{"name", "Bakery"}, {"tasks", tasks}});
}

bool isPlanning(const QString &prompt) {
    return prompt.startsWith(QStringLiteral("{\"guide\":"));
}

} // namespace

Q_DECLARE_METATYPE(tolvane::test::ModelAnswer)

class TestModelStreams : public QObject {
    Q_OBJECT
private slots:
    // The same events whether the stream comes whole or one byte at a time, whatever its
    // line ends; comments and other fields are skipped, data lines joined, and an event the
    // stream ends in without its closing empty line is no event.
    void sseEvents() {
        const QByteArray stream = QByteArray(": keep-alive\r\n"
                                             "data: {\"a\":1}\r\n\r\n"
                                             "event: message\n"
                                             "data: first\n"
                                             "data:second\n\n"
                                             "data: \xD9\x85\xD8\xB1\r\r"
                                             "id: 7\n\n"
                                             "data: [DONE]");
        const QList<QByteArray> expected{"{\"a\":1}", "first\nsecond", "\xD9\x85\xD8\xB1"};
        SseParser whole;
        QCOMPARE(whole.feed(stream), expected);
        for (int split = 1; split <= 3; ++split) {
            SseParser pieces;
            QList<QByteArray> bytewise;
            for (qsizetype i = 0; i < stream.size(); i += split)
                bytewise += pieces.feed(stream.mid(i, split));
            QCOMPARE(bytewise, expected);
        }
    }

    // Sent one byte at a time, so that pieces end inside UTF-8 sequences: the text grows
    // piece by piece, each step a prefix of the whole, never a broken character; the call
    // ends with the whole text and the tokens the service told.
    void streamArrivesInPieces_data() { providers(); }
    void streamArrivesInPieces() {
        QFETCH(QString, provider);
        Desk d(provider);
        d.model.enqueue(ModelAnswer::trickle(kWords, 1, 0));
        const Streamed s = stream(d.client(), QStringLiteral("Write a greeting"));
        QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
        QCOMPARE(s.text, kWords);
        QVERIFY2(s.partials.size() >= 3, qPrintable(s.partials.join(u'|')));
        for (const QString &p : s.partials) {
            QVERIFY(kWords.startsWith(p));
            QVERIFY(!p.contains(QChar::ReplacementCharacter));
        }
        QCOMPARE(s.partials.last(), kWords);
        QCOMPARE(s.usage.input, std::optional<qint64>(ScriptedModelServer::kPromptTokens));
        QCOMPARE(s.usage.output, std::optional<qint64>(ScriptedModelServer::kReplyTokens));

        const test::ModelRequest r = d.model.lastRequest();
        QVERIFY(r.streamed());
        QCOMPARE(r.prompt(), QStringLiteral("Write a greeting"));
        if (provider == QLatin1String("gemini")) {
            QCOMPARE(r.path, QStringLiteral("/v1beta/models/gemini-2.0-flash:streamGenerateContent"));
            QCOMPARE(r.key(), kKey);
            QCOMPARE(r.param(QStringLiteral("alt")), QStringLiteral("sse"));
        } else {
            QCOMPARE(r.path, QStringLiteral("/v1/chat/completions"));
            const Json body = Json::parse(r.body.toStdString());
            QCOMPARE(body["model"], Json("local-model"));
            QCOMPARE(body["stream_options"]["include_usage"], Json(true));
        }
    }

    // A stream that ends early, whether its connection closes mid-way or it ends well
    // framed without the end marker, or that goes quiet between two events, fails: the text
    // that came is never handed over as a whole reply.
    void brokenStreams_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<ModelAnswer>("answer");
        QTest::addColumn<QString>("failure"); // the whole message, or its start followed by "*"
        for (const char *p : {"gemini", "openai"}) {
            const QString provider = QString::fromLatin1(p);
            QTest::addRow("%s, ended without its end", p) << provider << ModelAnswer::truncated(kWords) << kCutOff;
            QTest::addRow("%s, connection closed mid-way", p) << provider << ModelAnswer::drop() << kCutOff;
            QTest::addRow("%s, silent between events", p) << provider << ModelAnswer::stallAfterHeaders()
                                                          << QStringLiteral("The model service sent nothing for*");
        }
    }
    void brokenStreams() {
        QFETCH(QString, provider);
        QFETCH(ModelAnswer, answer);
        QFETCH(QString, failure);
        Desk d(provider, 400);
        d.model.enqueue(answer);
        const Streamed s = stream(d.client(), QStringLiteral("p"));
        QVERIFY(s.text.isEmpty());
        if (failure.endsWith(u'*'))
            QVERIFY2(s.failure.startsWith(failure.chopped(1)), qPrintable(s.failure));
        else
            QCOMPARE(s.failure, failure);
        QCOMPARE(d.month().calls, qint64(0));
    }

    // A refusal names the service's kind, the status and its body, and never the key.
    void refusals_data() { providers(); }
    void refusals() {
        QFETCH(QString, provider);
        Desk d(provider);
        test::await(
            d.ctx.context->secrets().write(QString::fromLatin1(kOpenAiKeyName), QStringLiteral("sk-local-0123456789")));
        const bool gemini = provider == QLatin1String("gemini");
        const QString key = gemini ? kKey : QStringLiteral("sk-local-0123456789");
        d.model.enqueue(ModelAnswer::error(401, QStringLiteral("bad key ") + key));
        const Streamed s = stream(d.client(), QStringLiteral("p"));
        const QString prefix =
            gemini ? QStringLiteral("Gemini API failed: 401 - ") : QStringLiteral("Model API failed: 401 - ");
        QVERIFY2(s.failure.startsWith(prefix), qPrintable(s.failure));
        QVERIFY(s.failure.contains(QStringLiteral("bad key")));
        QVERIFY(!s.failure.contains(key));
    }

    // The chat-completions request whole: the model and the one message, the key as a
    // bearer token only when one is kept (a local server needs none); the reply's text and
    // tokens come back, and the month's sums grow, with calls that told no tokens apart.
    void openAiWholeReplyAndMonthlySums() {
        Desk d(QStringLiteral("openai"));
        const QString prompt = QString::fromUtf8("Say \"hi\" \\ in Somali\n• 😀");
        d.model.enqueueText(QStringLiteral("Salaan"));
        QCOMPARE(test::await(d.client().call(prompt)), QStringLiteral("Salaan"));
        test::ModelRequest r = d.model.lastRequest();
        QCOMPARE(r.path, QStringLiteral("/v1/chat/completions"));
        QCOMPARE(Json::parse(r.body.toStdString()),
                 Json({{"model", "local-model"},
                       {"messages", Json::array({Json{{"role", "user"}, {"content", toStd(prompt)}}})}}));
        QVERIFY(r.header("Authorization").isNull());
        QVERIFY(r.key().isNull());

        test::await(d.ctx.context->secrets().write(QString::fromLatin1(kOpenAiKeyName), QStringLiteral("sk-test")));
        d.model.enqueue(ModelAnswer::text(QStringLiteral("again")).withoutUsage());
        QCOMPARE(test::await(d.client().call(prompt)), QStringLiteral("again"));
        QCOMPARE(d.model.lastRequest().bearer(), QStringLiteral("sk-test"));

        const TokenUsage month = d.month();
        QCOMPARE(month.calls, qint64(2));
        QCOMPARE(month.unreported, qint64(1));
        QCOMPARE(month.input, qint64(ScriptedModelServer::kPromptTokens));
        QCOMPARE(month.output, qint64(ScriptedModelServer::kReplyTokens));
    }

    // What a run's or a month's tokens read as, with and without prices.
    void usageTexts_data() {
        QTest::addColumn<qint64>("input");
        QTest::addColumn<qint64>("output");
        QTest::addColumn<qint64>("unreported");
        QTest::addColumn<QString>("priceIn");
        QTest::addColumn<QString>("priceOut");
        QTest::addColumn<QString>("text");
        QTest::newRow("no prices") << 1234ll << 567ll << 0ll << ""
                                   << ""
                                   << "1,234 tokens in, 567 out";
        QTest::newRow("a cost below 1") << 1200000ll << 300000ll << 0ll << "0.1"
                                        << "0.4"
                                        << "1,200,000 tokens in, 300,000 out, about 0.24 in cost";
        QTest::newRow("a cost above 1") << 10000000ll << 2000000ll << 0ll << "0.15"
                                        << "0.6"
                                        << "10,000,000 tokens in, 2,000,000 out, about 2.70 in cost";
        QTest::newRow("output price only") << 1000ll << 1000ll << 0ll << ""
                                           << "2"
                                           << "1,000 tokens in, 1,000 out, about 0.002 in cost";
        QTest::newRow("calls without usage") << 24ll << 68ll << 1ll << ""
                                             << ""
                                             << "24 tokens in, 68 out; 1 of 3 calls did not report their tokens";
    }
    void usageTexts() {
        QFETCH(qint64, input);
        QFETCH(qint64, output);
        QFETCH(qint64, unreported);
        QFETCH(QString, priceIn);
        QFETCH(QString, priceOut);
        QFETCH(QString, text);
        TokenUsage usage{input, output, 3, unreported};
        TokenPrices prices;
        if (!priceIn.isEmpty()) prices.inputPerMillion = priceIn.toDouble();
        if (!priceOut.isEmpty()) prices.outputPerMillion = priceOut.toDouble();
        QCOMPARE(usageSummary(usage, prices), text);
    }

    // A document run over a stream: each document's text reaches the screen as it arrives;
    // a stream cut half-way is tried again from nothing, and only whole documents are placed
    // and stored. The run's tokens are the sum of its answered calls. The prompts ask for the
    // chosen output language.
    void documentRunStreams() {
        Desk d(QStringLiteral("openai"));
        d.ctx.context->preferences().setModelChoice([&] {
            ModelChoice c = d.client().choice();
            c.outputLanguage = QStringLiteral("Arabic");
            return c;
        }());
        d.model.on([](const QString &p) { return isPlanning(p); }, ModelAnswer::text(planText({"One"})));
        d.model.on([](const QString &p) { return !isPlanning(p); }, ModelAnswer::truncated(kWords), 1);
        d.model.on([](const QString &p) { return !isPlanning(p); }, ModelAnswer::trickle(kWords, 2, 12));

        DocumentGenerationWorkflow run(*d.ctx.context);
        QSignalSpy streaming(&run, &DocumentGenerationWorkflow::streaming);
        QSignalSpy attempts(&run, &Workflow::attemptFailed);
        QSignalSpy usage(&run, &Workflow::usageMeasured);
        QSignalSpy finished(&run, &DocumentGenerationWorkflow::finished);
        QVERIFY(run.start(QStringLiteral("a bakery"), QStringLiteral("1234567890")));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
        QCOMPARE(d.model.requestCount(), 3);

        QCOMPARE(attempts.count(), 1);
        QCOMPARE(attempts.first().first().toString(), kCutOff);
        QVERIFY(streaming.count() >= 2);
        for (const QList<QVariant> &s : streaming) {
            QCOMPARE(s.at(0).value<qsizetype>(), qsizetype(0));
            QVERIFY(kWords.startsWith(s.at(1).toString()));
        }
        const Json chats = test::await(d.ctx.context->offdb().get(QStringLiteral("chats"), QString()));
        QCOMPARE(int(chats.size()), 1);
        QCOMPARE(jsonToText(chats[0]["generatedDocs"][0]["content"]), kWords);

        QCOMPARE(usage.count(), 1);
        const TokenUsage total = usage.first().first().value<TokenUsage>();
        QCOMPARE(total.calls, qint64(2)); // the plan and the whole document; the cut stream told nothing
        QCOMPARE(total.input, qint64(2 * ScriptedModelServer::kPromptTokens));

        // The planning prompt is one JSON object and carries it as a member.
        const QStringList prompts = d.model.prompts();
        QCOMPARE(jsonToText(parseJson(prompts.first())["language"]), languageInstruction(QStringLiteral("Arabic")));
        for (const QString &prompt : prompts.mid(1))
            QVERIFY(prompt.endsWith(languageInstruction(QStringLiteral("Arabic"))));
        QVERIFY(languageInstruction(QStringLiteral("Arabic")).contains(QStringLiteral("in Arabic")));
        QVERIFY(languageInstruction(QString()).contains(QStringLiteral("same language as the request")));
    }

    // The chat shows its answer as it arrives; a refused call answers with the status.
    void chatStreams_data() { providers(); }
    void chatStreams() {
        QFETCH(QString, provider);
        Desk d(provider);
        d.model.enqueue(ModelAnswer::trickle(kWords, 40, 10));
        d.model.enqueue(ModelAnswer::error(429, QStringLiteral("quota")));
        ChatWorkflow chat(*d.ctx.context);
        QSignalSpy streaming(&chat, &ChatWorkflow::streaming);
        QSignalSpy finished(&chat, &ChatWorkflow::finished);
        QVERIFY(chat.start(QStringLiteral("hello")));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.first().first().toString(), kWords);
        QVERIFY(streaming.count() >= 2);
        QVERIFY(!d.model.lastRequest().prompt().contains(QStringLiteral("Language:"))); // the chat keeps its prompt
        QVERIFY(chat.start(QStringLiteral("again")));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
        QCOMPARE(finished.last().first().toString(), QStringLiteral("429"));
    }
};

QTEST_GUILESS_MAIN(TestModelStreams)
#include "test_model_streams.moc"
