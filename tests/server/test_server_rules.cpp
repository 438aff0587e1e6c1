// The server's small rules: time stamp keys, ids, table names, mail addresses, request targets.

#include "http_transport.h"
#include "mailer.h"
#include "record_store.h"

#include <QTest>
#include <ctime>

using namespace tolvane::server;

class TestServerRules : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qputenv("TZ", "EAT-3"); // a fixed zone, UTC+3 all year
        tzset();
    }

    void dateKeys_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");  // empty: not a time stamp
        QTest::addColumn<QString>("next"); // the following midnight
        QTest::newRow("T form") << "2024-03-09T10:15:30.123" << "2024-03-09 10:15:30.123000" << "2024-03-10 00:00:00.000000";
        QTest::newRow("space form, micros") << "2024-03-09 10:15:30.123456" << "2024-03-09 10:15:30.123456"
                                            << "2024-03-10 00:00:00.000000";
        QTest::newRow("bare date") << "2024-03-31" << "2024-03-31 00:00:00.000000" << "2024-04-01 00:00:00.000000";
        QTest::newRow("minutes only") << "2024-12-31T23:59" << "2024-12-31 23:59:00.000000" << "2025-01-01 00:00:00.000000";
        QTest::newRow("leap day") << "2024-02-28" << "2024-02-28 00:00:00.000000" << "2024-02-29 00:00:00.000000";
        QTest::newRow("no leap day") << "2023-02-29" << "" << "";
        QTest::newRow("month 13") << "2024-13-01" << "" << "";
        QTest::newRow("hour 24") << "2024-01-01T24:00:00" << "" << "";
        // With a zone: taken to local time (the suite runs at UTC+3, no daylight saving).
        QTest::newRow("UTC") << "2024-01-01T10:00:00Z" << "2024-01-01 13:00:00.000000" << "2024-01-02 00:00:00.000000";
        QTest::newRow("UTC evening is the next local day") << "2024-03-31T22:30:00.5Z" << "2024-04-01 01:30:00.500000"
                                                           << "2024-04-02 00:00:00.000000";
        QTest::newRow("same offset") << "2024-01-01T10:00+03:00" << "2024-01-01 10:00:00.000000" << "2024-01-02 00:00:00.000000";
        QTest::newRow("negative offset") << "2024-01-01T10:00:00-0500" << "2024-01-01 18:00:00.000000" << "2024-01-02 00:00:00.000000";
        QTest::newRow("offset hours only") << "2024-01-01T10+01" << "2024-01-01 12:00:00.000000" << "2024-01-02 00:00:00.000000";
        QTest::newRow("hour only") << "2024-05-01T10" << "2024-05-01 10:00:00.000000" << "2024-05-02 00:00:00.000000";
        QTest::newRow("hour only, space") << "2024-05-01 10" << "2024-05-01 10:00:00.000000" << "2024-05-02 00:00:00.000000";
        QTest::newRow("bad zone") << "2024-01-01T10:00:00+3" << "" << "";
        QTest::newRow("zone without time") << "2024-01-01Z" << "" << "";
        QTest::newRow("seconds without minutes") << "2024-01-01T10::00" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
        QTest::newRow("words") << "yesterday" << "" << "";
    }

    void dateKeys() {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, next);
        QCOMPARE(QString::fromStdString(dateKey(text.toStdString()).value_or("")), key);
        QCOMPARE(QString::fromStdString(nextMidnightKey(text.toStdString()).value_or("")), next);
    }

    void ids_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("number"); // -1: no id
        QTest::newRow("plain") << "42" << qint64(42);
        QTest::newRow("leading zeros") << "000042" << qint64(42);
        QTest::newRow("zero") << "0000" << qint64(0);
        QTest::newRow("largest") << "9223372036854775807" << qint64(9223372036854775807LL);
        QTest::newRow("too large") << "9223372036854775808" << qint64(-1);
        QTest::newRow("sign") << "-1" << qint64(-1);
        QTest::newRow("blank") << "" << qint64(-1);
        QTest::newRow("letters") << "12a" << qint64(-1);
    }

    void ids() {
        QFETCH(QString, text);
        QFETCH(qint64, number);
        QCOMPARE(idNumber(text.toStdString()).value_or(-1), number);
    }

    void requestTargets_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("params"); // name=value, decoded, in order
        QTest::newRow("no query") << "/database.php" << "/database.php" << QStringList();
        QTest::newRow("order kept") << "/database.php?path=users/get/&status=active&email=a%40b.org"
                                    << "/database.php" << QStringList{"path=users/get/", "status=active", "email=a@b.org"};
        QTest::newRow("plus is a space in the query only") << "/a+b.php?name=Amina+Y%20Z" << "/a+b.php"
                                                            << QStringList{"name=Amina Y Z"};
        QTest::newRow("escaped plus and ampersand") << "/d?q=1%2B1%26x" << "/d" << QStringList{"q=1+1&x"};
        QTest::newRow("escaped path") << "/data%62ase.php?x=1" << "/database.php" << QStringList{"x=1"};
        QTest::newRow("malformed escapes kept") << "/d?a=%zz&b=50%&c=%4" << "/d" << QStringList{"a=%zz", "b=50%", "c=%4"};
        QTest::newRow("equals inside a value") << "/d?a=b=c" << "/d" << QStringList{"a=b=c"};
        QTest::newRow("name without value") << "/d?flag&x=" << "/d" << QStringList{"flag=", "x="};
        QTest::newRow("empty pieces and nameless values skipped") << "/d?&&=v&a=1&" << "/d" << QStringList{"a=1"};
        QTest::newRow("repeated name") << "/d?a=1&a=2" << "/d" << QStringList{"a=1", "a=2"};
        QTest::newRow("UTF-8") << "/d?name=%C3%89mile" << "/d" << QStringList{"name=\u00c9mile"};
    }

    void requestTargets() {
        QFETCH(QString, target);
        QFETCH(QString, path);
        QFETCH(QStringList, params);
        HttpRequest req;
        parseTarget(target.toStdString(), req);
        QCOMPARE(QString::fromStdString(req.path), path);
        QStringList got;
        for (const auto &[name, value] : req.params) got << QString::fromStdString(name + "=" + value);
        QCOMPARE(got, params);
        // The first of repeated names is the one asked for.
        if (!req.params.empty()) QCOMPARE(*req.param(req.params.front().first), req.params.front().second);
        QVERIFY(!req.param("nothing-of-that-name"));
    }

    void escapesDecodeToAnyByte() {
        QCOMPARE(decodeUrl("a%00b", true), std::string("a\0b", 3));
        QCOMPARE(decodeUrl("%ff%FE", false), std::string("\xff\xfe"));
    }

    void recordIdsMayBeNumbersToo() {
        QCOMPARE(recordId(Json::parse(R"({"id":"007"})")).value_or(-1), 7);
        QCOMPARE(recordId(Json::parse(R"({"id":7})")).value_or(-1), 7);
        QCOMPARE(recordId(Json::parse(R"({"id":-7})")).value_or(-1), -1);
        QCOMPARE(recordId(Json::parse(R"({"id":7.5})")).value_or(-1), -1);
        QCOMPARE(recordId(Json::parse(R"({"name":"x"})")).value_or(-1), -1);
    }

    void tableNames() {
        QVERIFY(validTableName("users"));
        QVERIFY(validTableName("Table_2"));
        QVERIFY(!validTableName(""));
        QVERIFY(!validTableName("users;"));
        QVERIFY(!validTableName("us ers"));
        QVERIFY(!validTableName("t\xc3\xa9"));
    }

    void recipientsAreOneAddress() {
        QVERIFY(plainAddress("amina@example.org"));
        QVERIFY(plainAddress("a.b+c@sub.example.org"));
        QVERIFY(!plainAddress("a@example.org\r\nBcc: x@y.z"));
        QVERIFY(!plainAddress("a@example.org, b@example.org"));
        QVERIFY(!plainAddress("A <a@example.org>"));
        QVERIFY(!plainAddress("no-at-sign"));
        QVERIFY(!plainAddress("@example.org"));
        QVERIFY(!plainAddress("a@b@c"));
    }

    void messagesAreUtf8WithAnEncodedSubject() {
        const std::string m = composeMessage({"a@example.org", "s@example.org", "caf\xc3\xa9", "line 1\nline 2"});
        QVERIFY(m.find("\r\nSubject: =?UTF-8?B?Y2Fmw6k=?=\r\n") != std::string::npos);
        QVERIFY(m.find("Content-Type: text/plain; charset=utf-8\r\n") != std::string::npos);
        QVERIFY(m.ends_with("\r\n\r\nline 1\r\nline 2\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestServerRules)
#include "test_server_rules.moc"
