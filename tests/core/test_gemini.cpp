#include "core/ai/gemini.h"
#include "core/ai/model_client.h"
#include "core/ai/model_replies.h"
#include "core/base/error.h"
#include "core/session/session.h"
#include "core/store/offdb.h"
#include "scripted_model_server.h"
#include "test_context.h"
#include "test_util.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QTest>

using namespace tolvane;
using test::ModelAnswer;
using test::ScriptedModelServer;

namespace {

const QString kKey = QStringLiteral("AIzaSyD-test_key0123456789abcdefghijklm");
const QString kPath = QStringLiteral("/v1beta/models/gemini-2.0-flash:generateContent");

Json user(const QString &key, const char *role = "user") {
    return Json{{"id", "17"}, {"name", "Ada"}, {"email", "ada@example.org"}, {"role", role}, {"api_key", toStd(key)}};
}

// Runs `call` and returns its error text, or a null string when it succeeded.
QString failureOf(ModelClient &gemini, const QString &prompt) {
    try {
        test::await(gemini.call(prompt));
    } catch (const std::exception &e) {
        return errorText(e);
    }
    return {};
}

// Qt's own warnings, which the console capture does not see.
class QtMessageCapture {
public:
    QtMessageCapture() { s_previous = qInstallMessageHandler(&QtMessageCapture::handler); }
    ~QtMessageCapture() { qInstallMessageHandler(s_previous); }
    static QStringList lines() {
        QMutexLocker lock(&s_mutex);
        return s_lines;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &text) {
        QMutexLocker lock(&s_mutex);
        s_lines << text;
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
};

} // namespace

Q_DECLARE_METATYPE(tolvane::test::ModelAnswer)

class TestGemini : public QObject {
    Q_OBJECT
private slots:
    void cleanJson_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("fence with json") << "```json\n{\"a\": 1}\n```"
                                         << "{\"a\": 1}";
        QTest::newRow("bare fences") << "```\n[1, 2]\n```"
                                     << "[1, 2]";
        QTest::newRow("fences mid-text") << "Here: ```json {\"a\": 1} ``` done"
                                         << "Here:  {\"a\": 1}  done";
        QTest::newRow("surrounding white space") << " \n\t```json\n{}\n```\n  "
                                                 << "{}";
        QTest::newRow("no fences: trimmed only") << "  {\"a\": \"b c\"}\n"
                                                 << "{\"a\": \"b c\"}";
        QTest::newRow("inner layout kept") << "```json\n{\n  \"a\": [1,\n 2]\n}\n```"
                                           << "{\n  \"a\": [1,\n 2]\n}";
        QTest::newRow("two blocks") << "```json\n[1]\n```\n```json\n[2]\n```"
                                    << "[1]\n\n\n[2]";
        QTest::newRow("upper-case JSON is not the marker") << "```JSON\n{}\n```"
                                                           << "JSON\n{}";
        QTest::newRow("the word json elsewhere stays") << "{\"format\": \"json\"}"
                                                       << "{\"format\": \"json\"}";
        QTest::newRow("four backticks") << "````json\n{}"
                                        << "`\n{}";
        QTest::newRow("only markers") << "```json```"
                                      << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void cleanJson() {
        QFETCH(QString, text);
        QFETCH(QString, cleaned);
        QCOMPARE(tolvane::cleanJson(text), cleaned);
    }

    // The request on the wire: method, path, the one query parameter, the header and the
    // body's exact bytes for a prompt that needs escaping; the reply's text comes back whole.
    void requestShape() {
        ScriptedModelServer model;
        test::TestContext ctx(&model);
        ctx.login(user(kKey));
        const QString reply = QString::fromUtf8("Réponse \"quoted\" \\ with ✓ and 🎉\nsecond line");
        model.enqueueText(reply);

        const QString prompt = QString::fromUtf8("He said \"hi\" \\ C:\\temp\\new\nline two\r\n• bullet 😀 Ωmega\t");
        QCOMPARE(test::await(ctx.context->model().call(prompt)), reply);

        QCOMPARE(model.requestCount(), 1);
        const test::ModelRequest r = model.lastRequest();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, kPath);
        QCOMPARE(r.target, (kPath + QStringLiteral("?key=") + kKey).toUtf8());
        QCOMPARE(r.params.size(), 1);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        const QByteArray expected =
            "{\"contents\":[{\"parts\":[{\"text\":\"He said \\\"hi\\\" \\\\ C:\\\\temp\\\\new\\nline two\\r\\n"
            "\xE2\x80\xA2 bullet \xF0\x9F\x98\x80 \xCE\xA9mega\\t\"}]}]}";
        QCOMPARE(r.body, expected);
        QCOMPARE(r.prompt(), prompt);
    }

    // The key is percent-encoded: a real key stays as it is, and nothing in a pasted key can
    // add parameters or cut the address short.
    void keyEncoding_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("a real key is unchanged") << kKey << ("key=" + kKey.toUtf8());
        QTest::newRow("ampersand and equals") << "abc&alt=sse" << QByteArray("key=abc%26alt%3Dsse");
        QTest::newRow("fragment") << "abc#frag" << QByteArray("key=abc%23frag");
        QTest::newRow("space, plus and percent") << "a b+c%2" << QByteArray("key=a%20b%2Bc%252");
        QTest::newRow("non-Latin") << QString::fromUtf8("ключ") << QByteArray("key=%D0%BA%D0%BB%D1%8E%D1%87");
        QTest::newRow("empty") << "" << QByteArray("key=");
    }
    void keyEncoding() {
        QFETCH(QString, key);
        QFETCH(QByteArray, query);
        ScriptedModelServer model;
        test::TestContext ctx(&model);
        ctx.login(user(key));
        model.enqueueText(QStringLiteral("ok"));
        QCOMPARE(test::await(ctx.context->model().call(QStringLiteral("p"))), QStringLiteral("ok"));
        const test::ModelRequest r = model.lastRequest();
        QCOMPARE(r.path, kPath);
        QCOMPARE(r.target, kPath.toUtf8() + '?' + query);
        QCOMPARE(r.params.size(), 1);
        QCOMPARE(r.key(), key);
    }

    void trailingSlashOfTheBaseAddress() {
        QCOMPARE(geminiUrl(QStringLiteral("https://example.org/"), QStringLiteral("k")).toString(),
                 QStringLiteral("https://example.org/v1beta/models/gemini-2.0-flash:generateContent?key=k"));
    }

    // Status-200 replies: the first candidate's first part, in the reply's character set.
    void replies_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("text");
        const QByteArray json = "application/json; charset=UTF-8";
        QTest::newRow("two candidates: the first")
            << ScriptedModelServer::geminiReply(QStringList{"first candidate", "second candidate"}) << json
            << "first candidate";
        QTest::newRow("two parts: the first")
            << QByteArray("{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"one\"},{\"text\":\"two\"}]}}]}")
            << json << "one";
        QTest::newRow("empty text") << ScriptedModelServer::geminiReply(QString()) << json << "";
        QTest::newRow("Latin-1 body") << QByteArray(
                                             "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"caf\xE9\"}]}}]}")
                                      << QByteArray("application/json; charset=ISO-8859-1")
                                      << QString::fromUtf8("café");
        QTest::newRow("no character set: UTF-8")
            << QByteArray("{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"caf\xC3\xA9\"}]}}]}")
            << QByteArray("application/json") << QString::fromUtf8("café");
    }
    void replies() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, text);
        ScriptedModelServer model;
        test::TestContext ctx(&model);
        ctx.login(user(kKey));
        model.enqueue(ModelAnswer::raw(200, body, contentType));
        QCOMPARE(test::await(ctx.context->model().call(QStringLiteral("p"))), text);
    }

    // Every way a call fails, with the message it fails with; none carries the key, and
    // only a status other than 200 carries "Gemini API failed".
    void failures_data() {
        QTest::addColumn<ModelAnswer>("answer");
        QTest::addColumn<QString>("expected"); // the whole message, or its start when it ends in "..."
        const QByteArray quota =
            ModelAnswer::error(429, QStringLiteral("Resource has been exhausted (e.g. check quota).")).body;
        QTest::newRow("429 with the service's body")
            << ModelAnswer::raw(429, quota) << QStringLiteral("Gemini API failed: 429 - ") + QString::fromUtf8(quota);
        QTest::newRow("400 plain text") << ModelAnswer::raw(400, "API key not valid.", "text/plain")
                                        << "Gemini API failed: 400 - API key not valid.";
        QTest::newRow("500 without body") << ModelAnswer::raw(500, "") << "Gemini API failed: 500 - ";
        QTest::newRow("503 non-ASCII body") << ModelAnswer::raw(503, "Überlastet – später", "text/plain; charset=utf-8")
                                            << QString::fromUtf8("Gemini API failed: 503 - Überlastet – später");
        QTest::newRow("201 is not 200") << ModelAnswer::raw(201, ScriptedModelServer::geminiReply(QStringLiteral("x")))
                                        << "Gemini API failed: 201 - ...";
        QTest::newRow("200 without candidates (blocked)")
            << ModelAnswer::raw(200, "{\"promptFeedback\":{\"blockReason\":\"SAFETY\"}}")
            << "The model's reply holds no text (candidates[0].content.parts[0].text is missing); the prompt was "
               "blocked: SAFETY";
        QTest::newRow("200 with an empty candidate list")
            << ModelAnswer::raw(200, "{\"candidates\":[]}")
            << "The model's reply holds no text (candidates[0].content.parts[0].text is missing)";
        QTest::newRow("200 without parts")
            << ModelAnswer::raw(200,
                                "{\"candidates\":[{\"content\":{\"role\":\"model\"},\"finishReason\":\"SAFETY\"}]}")
            << "The model's reply holds no text (candidates[0].content.parts[0].text is missing)";
        QTest::newRow("200 with a text that is no text")
            << ModelAnswer::raw(200, "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":42}]}}]}")
            << "The model's reply text is not a text: 42";
        QTest::newRow("200 malformed body") << ModelAnswer::raw(200, "{\"candidates\": [", "application/json")
                                            << "The model's reply could not be read: ...";
        QTest::newRow("connection dropped mid-reply") << ModelAnswer::drop() << "...";
    }
    void failures() {
        QFETCH(ModelAnswer, answer);
        QFETCH(QString, expected);
        ScriptedModelServer model;
        test::TestContext ctx(&model);
        ctx.login(user(kKey));
        model.enqueue(answer);
        test::ConsoleCapture console;
        QtMessageCapture qt;
        const QString message = failureOf(ctx.context->model(), QStringLiteral("p"));
        QVERIFY2(!message.isNull(), "the call succeeded");
        if (expected.endsWith(QStringLiteral("..."))) {
            QVERIFY2(message.startsWith(expected.chopped(3)), qPrintable(message));
            QVERIFY(!message.isEmpty());
        } else {
            QCOMPARE(message, expected);
        }
        if (answer.status == 200) QVERIFY2(!message.contains(QStringLiteral("Gemini API failed")), qPrintable(message));
        // A cut connection is the transport's failure, not a reply read in half.
        if (answer.kind == ModelAnswer::Kind::Drop)
            QVERIFY2(!message.contains(QStringLiteral("reply")), qPrintable(message));
        QVERIFY(!message.contains(kKey));
        for (const QString &line : console.lines() + QtMessageCapture::lines())
            QVERIFY(!line.contains(kKey));
        QCOMPARE(model.requestCount(), 1);
    }

    // Without a logged-in user the call fails before anything is sent.
    void noUserNoRequest() {
        ScriptedModelServer model;
        test::TestContext ctx(&model);
        QVERIFY(!failureOf(ctx.context->model(), QStringLiteral("p")).isNull()); // fresh installation
        ctx.login(user(kKey));
        ctx.context->session().logout();
        QVERIFY(!failureOf(ctx.context->model(), QStringLiteral("p")).isNull());
        ctx.context->session().setLoggedIn(Json{{"id", "404"}}); // names a user the store lacks
        QVERIFY(!failureOf(ctx.context->model(), QStringLiteral("p")).isNull());
        QCOMPARE(model.requestCount(), 0);
    }

    // A missing key is sent as an empty one; the service's refusal is the error.
    void missingKeyIsSentEmpty() {
        ScriptedModelServer model;
        test::TestContext ctx(&model);
        ctx.login(Json{{"id", "3"}, {"role", "user"}});
        model.enqueue(ModelAnswer::error(400, QStringLiteral("API key not valid.")));
        QVERIFY(failureOf(ctx.context->model(), QStringLiteral("p"))
                    .startsWith(QStringLiteral("Gemini API failed: 400 - ")));
        QCOMPARE(model.lastRequest().target, kPath.toUtf8() + "?key=");
    }

    // A key saved between two calls is used by the second.
    void keyReadForEveryCall() {
        ScriptedModelServer model;
        test::TestContext ctx(&model);
        ctx.login(user(kKey));
        model.enqueueText(QStringLiteral("one"));
        model.enqueueText(QStringLiteral("two"));
        test::await(ctx.context->model().call(QStringLiteral("p")));
        const QString newKey = QStringLiteral("AIzaSyNEWKEY_abcdefghijklmnopqrstuvwxyz1");
        test::await(ctx.context->offdb().update(QStringLiteral("users"), QStringLiteral("17"),
                                                Json{{"api_key", toStd(newKey)}}));
        test::await(ctx.context->model().call(QStringLiteral("p")));
        QCOMPARE(model.requests().at(0).key(), kKey);
        QCOMPARE(model.requests().at(1).key(), newKey);
    }

    // A service (or a proxy) that quotes the request in its error body does not bring the
    // key into the error text; neither does a refused connection.
    void keyNeverInErrorsOrConsole() {
        test::ConsoleCapture console;
        QtMessageCapture qt;
        {
            ScriptedModelServer model;
            test::TestContext ctx(&model);
            ctx.login(user(kKey));
            model.on([](const QString &) { return true; },
                     [](const test::ModelRequest &r) {
                         return ModelAnswer::raw(
                             400, "Bad request for http://127.0.0.1" + r.target + " (key " + r.key().toUtf8() + ")",
                             "text/plain");
                     });
            const QString message = failureOf(ctx.context->model(), QStringLiteral("p"));
            QVERIFY2(message.startsWith(QStringLiteral("Gemini API failed: 400 - Bad request for http://127.0.0.1") +
                                        kPath + QStringLiteral("?key=<hidden> (key <hidden>)")),
                     qPrintable(message));
        }
        QString refusedBase;
        {
            ScriptedModelServer closed;
            refusedBase = closed.baseUrl();
        }
        test::TestContext ctx(nullptr, [&](Settings &s) { s.modelBaseUrl = refusedBase; });
        ctx.login(user(kKey));
        const QString refused = failureOf(ctx.context->model(), QStringLiteral("p"));
        QVERIFY(!refused.isEmpty());
        QVERIFY2(!refused.contains(QStringLiteral("Gemini API failed")), qPrintable(refused));
        QVERIFY(!refused.contains(kKey));
        for (const QString &line : console.lines() + QtMessageCapture::lines())
            QVERIFY2(!line.contains(kKey), qPrintable(line));
    }

    void redactKey_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("redacted");
        QTest::newRow("address in a message")
            << "Error transferring https://h/v1beta/x?key=AIzaSECRET123 - server replied: Bad"
            << "AIzaSECRET123"
            << "Error transferring https://h/v1beta/x?key=<hidden> - server replied: Bad";
        QTest::newRow("bare key") << "your key AIzaSECRET123 is wrong"
                                  << "AIzaSECRET123"
                                  << "your key <hidden> is wrong";
        QTest::newRow("percent-encoded key") << "k=abc%26def%3Dghi!"
                                             << "abc&def=ghi"
                                             << "k=<hidden>!";
        QTest::newRow("other parameters kept") << "/p?alt=sse&key=whatever&x=1"
                                               << "short"
                                               << "/p?alt=sse&key=<hidden>&x=1";
        QTest::newRow("short keys are not replaced literally") << "Gemini API failed: 429 - "
                                                               << "429"
                                                               << "Gemini API failed: 429 - ";
    }
    void redactKey() {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, redacted);
        QCOMPARE(tolvane::redactKey(text, key), redacted);
    }

    // Nothing received for the stall time-out: the call fails with a clear error, whether
    // nothing at all arrived or the reply stopped after its headers.
    void stallFails_data() {
        QTest::addColumn<ModelAnswer>("answer");
        QTest::newRow("nothing at all") << ModelAnswer::stall();
        QTest::newRow("stops after the headers") << ModelAnswer::stallAfterHeaders();
    }
    void stallFails() {
        QFETCH(ModelAnswer, answer);
        ScriptedModelServer model;
        test::TestContext ctx(&model, [](Settings &s) { s.stallTimeoutMs = 400; });
        ctx.login(user(kKey));
        model.enqueue(answer);
        QElapsedTimer clock;
        clock.start();
        const QString message = failureOf(ctx.context->model(), QStringLiteral("p"));
        QCOMPARE(message, QStringLiteral("The model service sent nothing for 0.4 seconds; the request was stopped."));
        QVERIFY(clock.elapsed() >= 390);
    }

    // The time-out counts silence, not the length of the call: a slow but steady reply and
    // a late first byte within the period both arrive.
    void slowRepliesWithinThePeriodArrive() {
        ScriptedModelServer model;
        test::TestContext ctx(&model, [](Settings &s) { s.stallTimeoutMs = 600; });
        ctx.login(user(kKey));
        model.enqueue(ModelAnswer::trickle(QStringLiteral("steady"), 150)); // 8 pieces, 1.2 s in all
        model.enqueue(ModelAnswer::text(QStringLiteral("late")).after(300));
        QCOMPARE(test::await(ctx.context->model().call(QStringLiteral("p"))), QStringLiteral("steady"));
        QCOMPARE(test::await(ctx.context->model().call(QStringLiteral("p"))), QStringLiteral("late"));
    }

    // Calls may overlap; each gets its own reply.
    void overlappingCalls() {
        ScriptedModelServer model;
        test::TestContext ctx(&model);
        ctx.login(user(kKey));
        model.on(QStringLiteral("slow"), ModelAnswer::text(QStringLiteral("slow reply")).after(300));
        model.on(QStringLiteral("fast"), ModelAnswer::text(QStringLiteral("fast reply")));
        ModelClient &gemini = ctx.context->model();
        auto both = [&gemini]() -> QCoro::Task<QStringList> {
            auto slow = gemini.call(QStringLiteral("the slow one"));
            auto fast = gemini.call(QStringLiteral("the fast one"));
            QStringList out;
            out << co_await std::move(slow);
            out << co_await std::move(fast);
            co_return out;
        };
        QCOMPARE(test::await(both()), (QStringList{"slow reply", "fast reply"}));
    }
};

QTEST_GUILESS_MAIN(TestGemini)
#include "test_gemini.moc"
