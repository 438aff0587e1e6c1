// The account screen's, the update's and the agents list's rules.

#include "core/base/error.h"
#include "core/session/account_rules.h"
#include "core/session/credentials.h"
#include "core/session/installer_download.h"
#include "test_util.h"

#include <QTest>

using namespace tolvane;
using tolvane::test::j;

// Tables of inputs and expected results for free functions. No window, store or server is set up,
// so a failing row points straight at one rule.
class TestAccountRules : public QObject {
    Q_OBJECT
private slots:
    // 993 of 2000 is 49.65 percent and must show as 50, while 989 is 49.45 and stays at 49. A
    // total of -1 or 0 gives 0 instead of a division, and more bytes than announced stop at 100.
    void percentage_data() {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::newRow("rounded, not cut off") << qint64(993) << qint64(2000) << 50;
        QTest::newRow("just below a half") << qint64(989) << qint64(2000) << 49;
        QTest::newRow("start") << qint64(0) << qint64(2000) << 0;
        QTest::newRow("done") << qint64(2000) << qint64(2000) << 100;
        QTest::newRow("size unknown") << qint64(500000) << qint64(-1) << 0;
        QTest::newRow("size zero") << qint64(10) << qint64(0) << 0;
        QTest::newRow("one byte") << qint64(1) << qint64(1) << 100;
        QTest::newRow("more than announced") << qint64(3000) << qint64(2000) << 100;
    }
    void percentage() {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        QCOMPARE(progressPercent(received, total), percent);
        // The fraction has to stay within its range for the odd rows too: 3000 of 2000 may not
        // exceed 1, and a total of -1 may not turn it negative.
        QVERIFY(progressFraction(received, total) >= 0.0 && progressFraction(received, total) <= 1.0);
    }

    // A name that is absent or null becomes Unknown, but an empty one stays empty; the badge is a
    // question mark in all three cases. The letter is put in upper case beyond ASCII as well, and
    // a number is shown as its text.
    void agentCard_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "{'name': 'amina'}"
                               << "A"
                               << "amina";
        QTest::newRow("absent name") << "{'mobile': '615'}"
                                     << "?"
                                     << "Unknown";
        QTest::newRow("null name") << "{'name': null}"
                                   << "?"
                                   << "Unknown";
        QTest::newRow("empty name") << "{'name': ''}"
                                    << "?"
                                    << "";
        QTest::newRow("accented") << "{'name': '\u00e9lise'}"
                                  << "\u00c9"
                                  << "\u00e9lise";
        QTest::newRow("number as name") << "{'name': 7}"
                                        << "7"
                                        << "7";
    }
    void agentCard() {
        QFETCH(QString, agent);
        QFETCH(QString, badge);
        QFETCH(QString, name);
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid while j() reads it.
        const Json record = j(agent.toUtf8().constData());
        QCOMPARE(badgeLetter(record), badge);
        QCOMPARE(agentDisplayName(record), name);
    }

    // The mobile value is appended to the base as one percent-encoded piece: a plus becomes %2B, a
    // space %20 and a slash %2F, so it can add neither a path step nor a query.
    void chatLinks_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("link"); // "" nothing; "error" refused
        const QString wa = QStringLiteral("https://wa.me/");
        QTest::newRow("digits") << wa << "{'mobile': '252615000111'}"
                                << "https://wa.me/252615000111";
        QTest::newRow("plus kept safe") << wa << "{'mobile': '+252 61'}"
                                        << "https://wa.me/%2B252%2061";
        QTest::newRow("cannot leave the base") << wa << "{'mobile': '../../evil.example/x?y=1#z'}"
                                               << "https://wa.me/..%2F..%2Fevil.example%2Fx%3Fy%3D1%23z";
        QTest::newRow("cannot change the host") << "https://wa.me"
                                                << "{'mobile': '@evil.example'}"
                                                << "error";
        QTest::newRow("no mobile") << wa << "{'name': 'x'}"
                                   << "";
        QTest::newRow("empty mobile") << wa << "{'mobile': ''}"
                                      << "";
        QTest::newRow("plain http base") << "http://wa.me/"
                                         << "{'mobile': '1'}"
                                         << "error";
        QTest::newRow("other scheme") << "file:///tmp/"
                                      << "{'mobile': '1'}"
                                      << "error";
        QTest::newRow("no base") << ""
                                 << "{'mobile': '1'}"
                                 << "error";
    }
    void chatLinks() {
        QFETCH(QString, base);
        QFETCH(QString, agent);
        QFETCH(QString, link);
        const Json record = j(agent.toUtf8().constData());
        // Handled first, because a refused base throws and there is no value to look at. A missing
        // or empty mobile is no error: it gives an empty optional.
        if (link == QLatin1String("error")) {
            QVERIFY_THROWS_EXCEPTION(Error, chatLink(base, record));
            return;
        }
        const std::optional<QUrl> url = chatLink(base, record);
        if (link.isEmpty()) {
            QVERIFY(!url);
            return;
        }
        QVERIFY(url);
        // Compared fully encoded, since a decoded form could show %2F as a plain slash and hide
        // the difference the rows are about.
        QCOMPARE(url->toString(QUrl::FullyEncoded), link);
        QCOMPARE(url->host(), QUrl(base).host());
    }

    void downloadAddresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://downloads.example.org/setup.exe" << true;
        QTest::newRow("http elsewhere") << "http://downloads.example.org/setup.exe" << false;
        QTest::newRow("http loopback") << "http://127.0.0.1:8080/setup.exe" << true;
        QTest::newRow("http localhost") << "http://localhost/setup.exe" << true;
        QTest::newRow("http ipv6 loopback") << "http://[::1]/setup.exe" << true;
        QTest::newRow("ftp") << "ftp://downloads.example.org/setup.exe" << false;
        QTest::newRow("file") << "file:///tmp/setup.exe" << false;
        QTest::newRow("empty") << "" << false;
    }
    void downloadAddresses() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(downloadAddressAllowed(QUrl(url)), allowed);
    }

    // On Windows the name is fixed, whatever the address says. Elsewhere it is the last part of
    // the path, without the query. An address ending in a slash gives the fallback name, and so
    // does %2E%2E, which decodes to the parent folder and not to a file.
    void installerNames_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("name");
        QTest::newRow("windows") << "https://x.org/dl/Setup-2.1.msi" << true << "tolvane_ai.exe";
        QTest::newRow("elsewhere") << "https://x.org/dl/Setup-2.1.AppImage" << false << "Setup-2.1.AppImage";
        QTest::newRow("query ignored") << "https://x.org/dl/setup.deb?token=1" << false << "setup.deb";
        QTest::newRow("no file name") << "https://x.org/" << false << "tolvane_ai";
        QTest::newRow("dot dot") << "https://x.org/a/%2E%2E" << false << "tolvane_ai";
    }
    void installerNames() {
        QFETCH(QString, url);
        QFETCH(bool, windows);
        QFETCH(QString, name);
        QCOMPARE(installerFileName(QUrl(url), windows), name);
    }

    // The username is the name with its spaces taken out and its case kept: " A  b C " gives AbC.
    // Seven asterisks are the mask of an untouched password field; anything else typed there, even
    // nothing at all, counts as a new password.
    void profileRecord_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("username");
        QTest::addColumn<bool>("changesPassword");
        QTest::newRow("mask keeps the password") << "Amina Hassan"
                                                 << "*******"
                                                 << "AminaHassan" << false;
        QTest::newRow("new password") << "Amina"
                                      << "n3w pass"
                                      << "Amina" << true;
        QTest::newRow("spaces everywhere") << " A  b C "
                                           << "*******"
                                           << "AbC" << false;
        QTest::newRow("emptied field is a new password") << "x"
                                                         << ""
                                                         << "x" << true;
    }
    void profileRecord() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, username);
        QFETCH(bool, changesPassword);
        // The id is deliberately first and api_key last: if saving sorted the members by name,
        // api_key would come first and the check on begin() would fail.
        const Json before = j("{'id': '42', 'name': 'old', 'email': 'a@b.c', 'password': 'old-hash', 'api_key': 'k'}");
        const Json after = profileSaveRecord(before, name, QStringLiteral("615"));
        // The name itself is saved as typed, spaces included; only the username loses them.
        QCOMPARE(jsonToText(after["name"]), name);
        QCOMPARE(jsonToText(after["mobile"]), QStringLiteral("615"));
        QCOMPARE(jsonToText(after["username"]), username);
        // A stale hash from an older local copy never travels with the record.
        QVERIFY(!after.contains("password"));
        // Every other member is kept, in its place.
        QCOMPARE(jsonToText(after["email"]), QStringLiteral("a@b.c"));
        QCOMPARE(jsonToText(after["api_key"]), QStringLiteral("k"));
        QCOMPARE(after.begin().key(), std::string("id"));
        // The new password is worked out from the field alone and stays apart from the saved
        // record, which carries no password member in any of the rows.
        const std::optional<QString> newPassword = typedNewPassword(password);
        QCOMPARE(newPassword.has_value(), changesPassword);
        // The optional is read only when it should hold a value, and the comparison before this
        // has already ended the test if it does not.
        if (changesPassword) QCOMPARE(*newPassword, password);
    }

    // Changing the key sends one member only, so the update cannot carry older values of the other
    // profile fields along.
    void keyFieldsAreOnlyTheKey() {
        QCOMPARE(QString::fromStdString(dumpCompact(apiKeyFields(QStringLiteral("AIza-1")))),
                 QStringLiteral("{\"api_key\":\"AIza-1\"}"));
    }

    // A digest is exactly 64 hex digits, given alone or followed by spaces and a file name as
    // sha256sum prints it, and comes back in lower case. With 63 or 65 digits, a letter g or an
    // HTML page there is no digest.
    void digestTexts_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("digest");
        const QByteArray hex = QByteArray(64, 'a');
        QTest::newRow("bare") << hex << QString(hex);
        QTest::newRow("sha256sum form") << (hex + "  setup.exe\n") << QString(hex);
        QTest::newRow("upper case") << QByteArray(64, 'F') << QString(QByteArray(64, 'f'));
        QTest::newRow("too short") << QByteArray(63, 'a') << "";
        QTest::newRow("too long") << QByteArray(65, 'a') << "";
        QTest::newRow("not hex") << QByteArray(64, 'g') << "";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("an error page") << QByteArray("<html>Not found</html>") << "";
    }
    void digestTexts() {
        QFETCH(QByteArray, text);
        QFETCH(QString, digest);
        const std::optional<QString> parsed = parseDigestText(text);
        // An empty expected text means that nothing was parsed: a missing value is turned into a
        // null QString, which compares equal to an empty one.
        QCOMPARE(parsed.value_or(QString()), digest);
    }
};

QTEST_MAIN(TestAccountRules)
#include "test_account_rules.moc"
