/*
 * Checks how a person's typed details and a computer's description become a stored account record,
 * without a server. The tests feed one fixed computer to the device functions, then to the record
 * builder, which uses the same device entry inside its devices text. Expected results are compared
 * as whole texts or ordered key lists, so a change in member order fails as well as a change in
 * value. No test leaves state for another.
 */
#include "core/session/accounts.h"
#include "core/session/credentials.h"
#include "test_util.h"

#include <QTest>

using namespace tolvane;
using tolvane::test::j;

namespace {
// A fixed computer keeps the expected texts the same wherever the tests run. Its id joins the
// processor count and host name: 8 and office-pc give "8 office-pc".
DeviceInfo pc() {
    DeviceInfo d;
    d.processors = 8;
    d.hostName = QStringLiteral("office-pc");
    d.localeName = QStringLiteral("en_US");
    d.operatingSystem = QStringLiteral("windows");
    return d;
}
} // namespace

class TestAccounts : public QObject {
    Q_OBJECT
private slots:
    void deviceEntryOrder() {
        // The user id is optional and passed by pointer. Without it the userId member is left out,
        // not written as null.
        const Json userId = "123456";
        QCOMPARE(
            dumpText(deviceEntry(pc(), &userId)),
            QStringLiteral(
                R"({"id":"8 office-pc","name":"office-pc","info":"en_US","userId":"123456","operatingSystem":"windows"})"));
        QCOMPARE(
            dumpText(deviceEntry(pc())),
            QStringLiteral(R"({"id":"8 office-pc","name":"office-pc","info":"en_US","operatingSystem":"windows"})"));
    }

    void thisComputerHasAPlatformName() {
        const DeviceInfo d = DeviceInfo::current();
        QVERIFY(d.processors >= 1);
        QVERIFY(!d.hostName.isEmpty());
        QVERIFY(!d.operatingSystem.isEmpty());
#ifdef Q_OS_LINUX
        QCOMPARE(d.operatingSystem, QStringLiteral("linux"));
#endif
    }

    void devicesAfterLogin_data() {
        QTest::addColumn<QString>("devices"); // the record's `devices` member as JSON
        QTest::addColumn<int>("count");
        QTest::newRow("absent") << "null" << 1;
        QTest::newRow("empty text") << R"("")" << 1;
        QTest::newRow("not JSON") << R"("oops")" << 1;
        QTest::newRow("JSON but not a list") << R"("{}")" << 1;
        QTest::newRow("a list, not a text") << R"([{"id":"8 office-pc"}])" << 1;
        // The list is encoded twice: dumpCompact turns it into text, and dumpText quotes that text
        // as a JSON string. After parseJson the function under test gets a string holding a list,
        // unlike the row above, whose real list is discarded.
        QTest::newRow("another computer") << dumpText(Json(dumpCompact(j("[{'id': '4 laptop'}]")))) << 2;
        QTest::newRow("this computer already listed") << dumpText(Json(dumpCompact(j("[{'id': '8 office-pc'}]")))) << 1;
    }
    void devicesAfterLogin() {
        QFETCH(QString, devices);
        QFETCH(int, count);
        const Json list = tolvane::devicesAfterLogin(parseJson(devices), pc(), Json("42"));
        QCOMPARE(int(list.size()), count);
        // This computer's entry is last, whether it was appended to a kept list or is the only
        // one.
        QCOMPARE(jsonToText(list.back()["id"]), QStringLiteral("8 office-pc"));
    }

    void mobiles_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("prefix and a space") << "+252 615123456"
                                            << "615123456";
        QTest::newRow("prefix only counts as empty") << "+252"
                                                     << "";
        // Removing "+252" from the middle leaves " 615 ", and trimming then gives "615".
        QTest::newRow("prefix anywhere") << " 61+2525 "
                                         << "615";
        QTest::newRow("no prefix") << "0615"
                                   << "0615";
    }
    void mobiles() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QCOMPARE(cleanMobile(typed), stored);
    }

    void newUserRecordFields() {
        const Json r = newUserRecord(QStringLiteral("004211"), QStringLiteral(" Amina Hassan "),
                                     QStringLiteral(" Amina@Mail.COM"), QStringLiteral("+252 61 5"),
                                     QStringLiteral("  secret "), QStringLiteral("2024-03-09 10:15:30.123"), pc());
        QStringList keys;
        for (const auto &[key, value] : r.items())
            keys << fromStd(key);
        QCOMPARE(keys, QStringList({"id", "name", "email", "mobile", "role", "status", "date", "username", "password",
                                    "devices", "api_key"}));
        QCOMPARE(jsonToText(r["id"]), QStringLiteral("004211"));
        QCOMPARE(jsonToText(r["name"]), QStringLiteral("amina hassan"));
        QCOMPARE(jsonToText(r["email"]), QStringLiteral("amina@mail.com"));
        QCOMPARE(jsonToText(r["mobile"]), QStringLiteral("61 5"));
        QCOMPARE(jsonToText(r["role"]), QStringLiteral("user"));
        QCOMPARE(jsonToText(r["status"]), QStringLiteral("active"));
        QCOMPARE(jsonToText(r["date"]), QStringLiteral("2024-03-09 10:15:30.123"));
        // The username comes from the name, lower-cased with the inner blank removed too.
        QCOMPARE(jsonToText(r["username"]), QStringLiteral("aminahassan"));
        // Blanks around the password are dropped before hashing, so "  secret " and "secret" store
        // the same value.
        QCOMPARE(jsonToText(r["password"]), hashPassword(QStringLiteral("secret")));
        QCOMPARE(jsonToText(r["api_key"]), QString());
        // The text comparison below could not tell a real list from a string holding one, so the
        // type is checked first.
        QVERIFY(r["devices"].is_string());
        QCOMPARE(
            jsonToText(r["devices"]),
            QStringLiteral(R"([{"id":"8 office-pc","name":"office-pc","info":"en_US","operatingSystem":"windows"}])"));
    }
};

QTEST_GUILESS_MAIN(TestAccounts)
#include "test_accounts.moc"
