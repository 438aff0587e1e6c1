/*
 * Checks how settings are put together from built-in defaults, an INI file and environment
 * variables, with the environment winning over the file. Each test passes Settings::load() a file
 * path and an explicit environment, so variables of the machine running the tests do not leak into
 * the result. Loading does not stop at a bad entry: it adds a text to the problems list and goes
 * on with the default, so the tests look at both the list and the values.
 */
#include "core/settings/settings.h"
#include "test_util.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void defaultsHoldPausesButNoAddresses() {
        // An empty path and an empty environment leave nothing but the built-in defaults. Missing
        // addresses are not reported as problems.
        const Settings s = Settings::load(QString(), QProcessEnvironment());
        QCOMPARE(s.docPauseMs, 2000);
        QCOMPARE(s.summaryPauseMs, 5000);
        QCOMPARE(s.imagePauseMs, 50);
        QCOMPARE(s.stallTimeoutMs, 120000);
        QCOMPARE(s.networkStallTimeoutMs, 30000);
        QVERIFY(s.databaseUrl.isEmpty());
        QVERIFY(s.modelBaseUrl.isEmpty());
        QVERIFY(s.problems.isEmpty());
    }

    // The shipped file sets every address and publisher value and nothing unknown.
    void shippedFileIsCompleteAndClean() {
        // TOLVANE_SOURCE_DIR must point to the source tree when the test runs; without it the path
        // would start at /config.
        const QString file = qEnvironmentVariable("TOLVANE_SOURCE_DIR") + QStringLiteral("/config/tolvane.ini");
        const Settings s = Settings::load(file, QProcessEnvironment());
        QVERIFY2(s.problems.isEmpty(), qPrintable(s.problems.join(u'\n')));
        for (const QString &value :
             {s.databaseUrl, s.authUrl, s.modelBaseUrl, s.modelKeyPageUrl, s.installerUrl, s.privacyUrl,
              s.messagingBaseUrl, s.senderAddress, s.publisherName, s.publisherContact}) {
            QVERIFY(!value.isEmpty());
        }
        // With no digest address of its own, the shipped file gets one from the installer address:
        // a name ending in setup.exe would give setup.exe.sha256.
        QCOMPARE(s.effectiveDigestUrl(), s.installerUrl + QStringLiteral(".sha256"));
    }

    void environmentOverridesTheFile() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("t.ini"));
        // The file sets two keys and the environment one of them plus a third. The address
        // therefore comes from the environment, the document pause of 10 from the file and the
        // summary pause of 5 from the environment. A variable's name is TOLVANE_, the section and
        // the key, in capitals.
        test::writeFile(file, "[backend]\ndatabase_url=http://file/db.php\n[timing]\ndocument_pause_ms=10\n");
        QProcessEnvironment env;
        env.insert(QStringLiteral("TOLVANE_BACKEND_DATABASE_URL"), QStringLiteral("http://env/db.php"));
        env.insert(QStringLiteral("TOLVANE_TIMING_SUMMARY_PAUSE_MS"), QStringLiteral("5"));
        // The backend's install-wide token is the server's and its scripts': the app takes none.
        env.insert(QStringLiteral("TOLVANE_API_TOKEN"), QStringLiteral("tok"));
        const Settings s = Settings::load(file, env);
        QCOMPARE(s.databaseUrl, QStringLiteral("http://env/db.php"));
        QCOMPARE(s.docPauseMs, 10);
        QCOMPARE(s.summaryPauseMs, 5);
        // The token variable is passed over silently, whereas the same token as a key in the file
        // is a problem.
        QVERIFY(s.problems.isEmpty());
    }

    // Each problem names its key, and the value keeps its default.
    void badKeysAreNamed_data() {
        QTest::addColumn<QByteArray>("content");
        // The section and key, joined by a slash, that the problem text must contain.
        QTest::addColumn<QString>("named");
        QTest::newRow("unknown key") << QByteArray("[backend]\ndatabse_url=x\n") << "backend/databse_url";
        QTest::newRow("not a number") << QByteArray("[timing]\ndocument_pause_ms=two\n") << "timing/document_pause_ms";
        QTest::newRow("negative pause") << QByteArray("[timing]\nimage_pause_ms=-1\n") << "timing/image_pause_ms";
        QTest::newRow("bad secret store") << QByteArray("[secrets]\nstore=plaintext\n") << "secrets/store";
        QTest::newRow("unknown model provider") << QByteArray("[model]\nprovider=claude\n") << "model/provider";
        QTest::newRow("price that is no number")
            << QByteArray("[model]\nprice_input_per_million=cheap\n") << "model/price_input_per_million";
        QTest::newRow("negative price") << QByteArray("[model]\nprice_output_per_million=-1\n")
                                        << "model/price_output_per_million";
        QTest::newRow("a model key does not belong in the file")
            << QByteArray("[model]\napi_key=sk-abc\n") << "model/api_key";
        QTest::newRow("token does not belong in the file")
            << QByteArray("[backend]\napi_token=abc\n") << "backend/api_token";
    }
    void badKeysAreNamed() {
        QFETCH(QByteArray, content);
        QFETCH(QString, named);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("t.ini"));
        test::writeFile(file, content);
        const Settings s = Settings::load(file, QProcessEnvironment());
        // One bad key gives exactly one problem, so a rejected value is not reported a second time
        // as unknown.
        QCOMPARE(s.problems.size(), 1);
        QVERIFY2(s.problems.first().contains(named), qPrintable(s.problems.first()));
        // Checked for each row, though a row touches at most one of these: "two" must leave 2000,
        // "-1" must leave 50 and "plaintext" must leave "keychain".
        QCOMPARE(s.docPauseMs, 2000);
        QCOMPARE(s.imagePauseMs, 50);
        QCOMPARE(s.secretStore, QStringLiteral("keychain"));
    }

    void malformedEnvironmentValueIsNamed() {
        QProcessEnvironment env;
        env.insert(QStringLiteral("TOLVANE_MODEL_STALL_TIMEOUT_MS"), QStringLiteral("soon"));
        const Settings s = Settings::load(QString(), env);
        QCOMPARE(s.problems.size(), 1);
        // For a bad value from the environment the text names the variable, as that is what the
        // user has to correct, and not the section and key.
        QVERIFY(s.problems.first().contains(QLatin1String("TOLVANE_MODEL_STALL_TIMEOUT_MS")));
        QCOMPARE(s.stallTimeoutMs, 120000);
    }

    void addressWithCommaIsKeptWhole() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("t.ini"));
        // One value is quoted and the other is not. QSettings reads an unquoted comma in an INI
        // value as a list separator, so "A, B" has to come out as one text again, with its comma
        // and space.
        test::writeFile(file, "[publisher]\ncontact=\"Tolvane Ltd, Nairobi\"\nname=A, B\n");
        const Settings s = Settings::load(file, QProcessEnvironment());
        QCOMPARE(s.publisherContact, QStringLiteral("Tolvane Ltd, Nairobi"));
        QCOMPARE(s.publisherName, QStringLiteral("A, B"));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
