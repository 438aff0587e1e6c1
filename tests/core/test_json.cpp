/*
 * Pins the exact text and values that the JSON, time stamp, password hash and random digit helpers
 * give. Several slots are table driven: a slot ending in _data fills rows, and Qt Test then runs
 * the slot of the same name once per row, where QFETCH reads the columns by name. The time zone is
 * set once before the other slots run, and the expected local times of the zoned parsing rows
 * depend on it.
 */
#include "core/base/error.h"
#include "core/base/random_digits.h"
#include "core/json/json.h"
#include "core/json/time_stamp.h"
#include "core/session/credentials.h"
#include "test_util.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTest>
#include <ctime>

using namespace tolvane;
using tolvane::test::j;

namespace {

// Builds the expected side of the parsing rows; parts left out are zero, so local(2024, 5, 1, 10)
// is 10:00:00.000 local time.
QDateTime local(int year, int month, int day, int hour, int minute = 0, int second = 0, int ms = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::LocalTime);
}

} // namespace

class TestJson : public QObject {
    Q_OBJECT
private slots:
    // Three hours east of UTC all year, so that moments given in UTC or with an offset have
    // one known local time.
    void initTestCase() {
        // A POSIX TZ string counts hours west of Greenwich as positive, so the minus sign puts
        // local time ahead of UTC: 10:00Z is 13:00 here.
        qputenv("TZ", "EAT-3");
        // The C library keeps the zone it has already read, so the new value has to be loaded
        // before any slot converts a time.
        tzset();
    }

    void jsonToText_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        // Quotes around the string go and escapes are decoded, here and for strings inside lists
        // and objects, so the text is for reading and cannot be parsed back as JSON.
        QTest::newRow("string as its characters")
            << QString::fromUtf8("\"a \\\"b\\\" é\"") << QString::fromUtf8("a \"b\" é");
        QTest::newRow("integer") << "42"
                                 << "42";
        QTest::newRow("negative") << "-7"
                                  << "-7";
        // The largest unsigned 64-bit number: a detour through a signed integer or a double would
        // change its digits.
        QTest::newRow("big unsigned") << "18446744073709551615"
                                      << "18446744073709551615";
        QTest::newRow("real keeps a fraction") << "3.0"
                                               << "3.0";
        QTest::newRow("real") << "0.1"
                              << "0.1";
        QTest::newRow("exponent") << "1e300"
                                  << "1e+300";
        QTest::newRow("null") << "null"
                              << "null";
        QTest::newRow("booleans in a list") << "[true,false]"
                                            << "[true, false]";
        QTest::newRow("list") << R"(["a",1,null])"
                              << "[a, 1, null]";
        QTest::newRow("empty list") << "[]"
                                    << "[]";
        // The key "z" comes before "a" on purpose, as a sorting object type would swap them.
        QTest::newRow("object keeps order") << R"({"z":1,"a":{"k":"v"}})"
                                            << "{z: 1, a: {k: v}}";
        QTest::newRow("empty object") << "{}"
                                      << "{}";
    }
    void jsonToText() {
        QFETCH(QString, json);
        QFETCH(QString, text);
        // The namespace is needed because the slot of the same name hides the function inside this
        // class.
        QCOMPARE(tolvane::jsonToText(parseJson(json)), text);
    }

    void compactDumpKeepsOrderAndNonAscii() {
        Json record = Json::object();
        // Keys go in against alphabetical order, so the comparison fails if the dump sorts them.
        record["zeta"] = "Ünïcødé 😀";
        record["alpha"] = Json::array({1, "two\n"});
        QCOMPARE(QString::fromStdString(dumpCompact(record)),
                 QString::fromUtf8("{\"zeta\":\"Ünïcødé 😀\",\"alpha\":[1,\"two\\n\"]}"));
    }

    void parseErrorCarriesParserMessage() {
        try {
            parseJson(std::string("not json"));
            // Reached only when parseJson returns normally; QFAIL then records the failure and
            // leaves the slot.
            QFAIL("no error");
        } catch (const Error &e) {
            QVERIFY(e.message().contains(QLatin1String("parse error")));
        }
    }

    void timeStampForms_data() {
        QTest::addColumn<int>("msec");
        QTest::addColumn<int>("micros");
        QTest::addColumn<bool>("tForm");
        QTest::addColumn<QString>("text");
        QTest::newRow("milliseconds only") << 123 << 0 << false << "2024-03-09 10:15:30.123";
        // The micros column holds just the three digits below the millisecond: 123 and 456 print
        // as .123456, while zero micros leave three digits.
        QTest::newRow("microseconds when not zero") << 123 << 456 << false << "2024-03-09 10:15:30.123456";
        // Both groups are padded to three digits, so 0 and 7 give .000007 and not .07.
        QTest::newRow("leading zeros of micros") << 0 << 7 << false << "2024-03-09 10:15:30.000007";
        QTest::newRow("T form") << 5 << 0 << true << "2024-03-09T10:15:30.005";
    }
    void timeStampForms() {
        QFETCH(int, msec);
        QFETCH(int, micros);
        QFETCH(bool, tForm);
        QFETCH(QString, text);
        // QDateTime stops at milliseconds, which is why the microseconds travel as a separate
        // argument.
        const QDateTime t(QDate(2024, 3, 9), QTime(10, 15, 30, msec), Qt::LocalTime);
        QCOMPARE(formatTimeStamp(t, micros, tForm ? StampForm::T : StampForm::Space), text);
        // The way back loses the microseconds: "10:15:30.123456" has to equal a time with 123 ms.
        QCOMPARE(parseTimeStamp(text), t);
    }

    void nowTimeStampHasTheForm() {
        // The last group is optional because a moment whose microseconds happen to be zero prints
        // only three digits.
        static const QRegularExpression re(QStringLiteral(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}(\d{3})?$)"));
        QVERIFY(re.match(nowTimeStamp()).hasMatch());
    }

    void parseTimeStampAcceptsDatesAndRejectsJunk_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("bare date") << "2024-03-10" << QDateTime(QDate(2024, 3, 10), QTime(0, 0), Qt::LocalTime);
        QTest::newRow("minutes only") << "2024-03-10T08:05"
                                      << QDateTime(QDate(2024, 3, 10), QTime(8, 5), Qt::LocalTime);
        // Digits after the third are accepted but do not reach the result, which holds 123 ms.
        QTest::newRow("nine fraction digits")
            << "2024-03-10 08:05:01.123456789" << QDateTime(QDate(2024, 3, 10), QTime(8, 5, 1, 123), Qt::LocalTime);
        QTest::newRow("hour only, T") << "2024-05-01T10" << local(2024, 5, 1, 10);
        QTest::newRow("hour only, space") << "2024-05-01 10" << local(2024, 5, 1, 10);
        QTest::newRow("no fraction") << "2024-05-01T10:15:30" << local(2024, 5, 1, 10, 15, 30);
        // The digits are a decimal fraction and not a count of milliseconds, so ",5" is 500 ms.
        QTest::newRow("comma fraction") << "2024-05-01T10:15:30,5" << local(2024, 5, 1, 10, 15, 30, 500);
        QTest::newRow("UTC") << "2024-05-01T10:15:30Z" << local(2024, 5, 1, 13, 15, 30);
        QTest::newRow("UTC, lower case t and z") << "2024-05-01t10:15:30z" << local(2024, 5, 1, 13, 15, 30);
        QTest::newRow("UTC with fraction") << "2024-05-01T10:15:30.123456Z" << local(2024, 5, 1, 13, 15, 30, 123);
        QTest::newRow("UTC, hour only") << "2024-05-01T10Z" << local(2024, 5, 1, 13);
        QTest::newRow("UTC, space form") << "2024-05-01 10:15:30.000Z" << local(2024, 5, 1, 13, 15, 30);
        // 22:30 UTC plus three hours is 25:30, which carries into 01:30 on 2 May.
        QTest::newRow("UTC late evening is the next local day") << "2024-05-01T22:30Z" << local(2024, 5, 2, 1, 30);
        QTest::newRow("offset +HH:MM equal to local") << "2024-05-01T10:15:30+03:00" << local(2024, 5, 1, 10, 15, 30);
        // A negative offset is added to reach UTC: 10:15 + 5:00 = 15:15 UTC, and three hours more
        // give 18:15 local.
        QTest::newRow("offset -HHMM") << "2024-05-01T10:15-0500" << local(2024, 5, 1, 18, 15);
        QTest::newRow("offset +HH") << "2024-05-01T10+05" << local(2024, 5, 1, 8);
        // 10:00 - 5:30 = 04:30 UTC, which is 07:30 local; dropping the offset's minutes would give
        // 08:00.
        QTest::newRow("offset with minutes") << "2024-05-01T10:00:00+05:30" << local(2024, 5, 1, 7, 30);
        QTest::newRow("offset -00:00") << "2024-05-01T10:00:00-00:00" << local(2024, 5, 1, 13);
        // 01:00 - 9:00 is 16:00 UTC on 30 April, hence 19:00 local on the day before the one
        // written.
        QTest::newRow("offset back over midnight") << "2024-05-01T01:00+09:00" << local(2024, 4, 30, 19);
        // Hour 24 is accepted only as the exact end of a day and becomes midnight of the next;
        // "24:30" below is rejected.
        QTest::newRow("24:00 ends the day") << "2024-05-01T24:00" << local(2024, 5, 2, 0);
        // From here on the expected value is an invalid QDateTime, the result for text that cannot
        // be read.
        QTest::newRow("junk") << "yesterday" << QDateTime();
        QTest::newRow("impossible day") << "2024-02-30" << QDateTime();
        QTest::newRow("hour 25") << "2024-05-01T25" << QDateTime();
        QTest::newRow("minute 60") << "2024-05-01T10:60" << QDateTime();
        QTest::newRow("24:30") << "2024-05-01T24:30" << QDateTime();
        QTest::newRow("offset hour 24") << "2024-05-01T10:00+24:00" << QDateTime();
        QTest::newRow("offset minute 60") << "2024-05-01T10:00+03:60" << QDateTime();
        QTest::newRow("zone without a time") << "2024-05-01Z" << QDateTime();
        QTest::newRow("unknown zone letter") << "2024-05-01T10:00A" << QDateTime();
        QTest::newRow("hour of one digit") << "2024-05-01T1" << QDateTime();
    }
    void parseTimeStampAcceptsDatesAndRejectsJunk() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const QDateTime parsed = parseTimeStamp(text);
        QCOMPARE(parsed, expected);
        // Shown and compared as local time, whatever zone the text came in.
        if (parsed.isValid()) {
            // Equality of QDateTime compares moments, so a result still in UTC would pass the
            // comparison above; the spec, date and time are therefore checked one by one.
            QCOMPARE(parsed.timeSpec(), Qt::LocalTime);
            QCOMPARE(parsed.date(), expected.date());
            QCOMPARE(parsed.time(), expected.time());
        }
    }

    void hashPasswordIsSha256Hex_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << ""
                               << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        QTest::newRow("ascii") << "abc"
                               << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        // "é" is the two bytes C3 A9 in UTF-8 but one byte in Latin-1, so hashing the wrong
        // encoding gives another digest.
        QTest::newRow("utf-8 bytes, not Latin-1")
            << QString::fromUtf8("é")
            << QString::fromLatin1(QCryptographicHash::hash("\xC3\xA9", QCryptographicHash::Sha256).toHex());
    }
    void hashPasswordIsSha256Hex() {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        QCOMPARE(hashPassword(text), digest);
    }

    void randomDigitsAreDigitsOfTheLength() {
        QSet<QString> seen;
        // Four lengths with 200 draws each make 800 strings, and strings of different lengths can
        // never collide in the set.
        for (int n : {5, 6, 8, 10}) {
            for (int i = 0; i < 200; ++i) {
                const QString d = randomDigits(n);
                QCOMPARE(d.size(), n);
                for (QChar c : d)
                    QVERIFY(c.isDigit());
                seen.insert(d);
            }
        }
        // At most nine repeats are tolerated. Chance alone gives about 0.2 among 200 five-digit
        // draws and far fewer for the longer ones.
        QVERIFY(seen.size() > 790); // no fixed or tiny-period sequence
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "test_json.moc"
