// The administration rules without a window: amounts, totals and their display, the date
// window, day formats, paging, the searches, and the records the admin pages write.

#include "core/admin/admin_rules.h"
#include "core/base/display_format.h"
#include "core/json/time_stamp.h"
#include "test_util.h"

#include <QTest>
#include <ctime>

using namespace tolvane;
using tolvane::test::j;

// Feeds small records to the administration rules and compares the results with values written out
// in the tests, often as the text that jsonToText makes of them. Slots ending in _data hold the
// rows for the slot of the same name, which runs once per row. initTestCase runs before all of
// them and fixes the locale and time zone of the whole process, which the expected days and date
// windows rely on. Beyond that the slots share no state, so each can be run alone.
class TestAdminRules : public QObject {
    Q_OBJECT
private slots:
    // Local time is three hours east of UTC all year, so dates given in UTC or with an offset
    // fall on one known local day.
    void initTestCase() {
        // formatDay is called without a locale in most places below and must then give the
        // American form, whatever the machine's language.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // POSIX counts offsets west of Greenwich as positive, so -3 means UTC+3; with no
        // summer-time rule in the string, the offset never changes.
        qputenv("TZ", "EAT-3");
        tzset();
    }

    void amounts_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<double>("amount");
        QTest::newRow("number") << "{'amount': 25}" << 25.0;
        QTest::newRow("numeric text") << "{'amount': '25'}" << 25.0;
        QTest::newRow("fraction text") << "{'amount': '12.5'}" << 12.5;
        QTest::newRow("blanks around") << "{'amount': '  7.25 '}" << 7.25;
        QTest::newRow("exponent") << "{'amount': '1.5e3'}" << 1500.0;
        QTest::newRow("negative") << "{'amount': '-4'}" << -4.0;
        // Text counts only if the whole of it is a number: "12,50" gives 0, not the 12 that a
        // parser stopping at the comma would return.
        QTest::newRow("comma decimal") << "{'amount': '12,50'}" << 0.0;
        QTest::newRow("word") << "{'amount': 'twelve'}" << 0.0;
        QTest::newRow("abc") << "{'amount': 'abc'}" << 0.0;
        // Common number parsers accept "nan" and "inf", and a single one of them would spoil every
        // total it was added to.
        QTest::newRow("nan is no number") << "{'amount': 'nan'}" << 0.0;
        QTest::newRow("infinity is no number") << "{'amount': 'inf'}" << 0.0;
        QTest::newRow("empty text") << "{'amount': ''}" << 0.0;
        QTest::newRow("missing") << "{'name': 'x'}" << 0.0;
        QTest::newRow("null") << "{'amount': null}" << 0.0;
        QTest::newRow("boolean") << "{'amount': true}" << 0.0;
    }
    void amounts() {
        QFETCH(QString, record);
        QFETCH(double, amount);
        // The temporary byte array lives until the end of the full expression, so the pointer
        // handed to j stays valid while the record is parsed.
        QCOMPARE(amountOf(j(record.toUtf8().constData())), amount);
    }

    void totalsAndDisplay() {
        // 12.5 + abc + missing → 12.5; 25 as number and as text count alike.
        QCOMPARE(totalAmount(j("[{'amount': '12.5'}, {'amount': 'abc'}, {}]")), 12.5);
        QCOMPARE(totalAmount(j("[{'amount': 25}, {'amount': '25'}]")), 50.0);
        // An object in place of a list has nothing to add up and totals 0.
        QCOMPARE(totalAmount(j("{}")), 0.0);
    }

    void verifiedIncomeKeepsAnyCase() {
        // Record 7 guards against a substring match, since "unverified" contains "verified". The
        // status is compared as a whole word without regard to case, and the records kept retain
        // their own spelling and order.
        const Json list = j("[{'id': '1', 'status': 'verified'}, {'id': '2', 'status': 'Verified'},"
                            " {'id': '3', 'status': 'VERIFIED'}, {'id': '4', 'status': 'pending'}, {'id': '5'},"
                            " {'id': '6', 'status': null}, {'id': '7', 'status': 'unverified'}]");
        QCOMPARE(jsonToText(verifiedIncome(list)),
                 QStringLiteral("[{id: 1, status: verified}, {id: 2, status: Verified},"
                                " {id: 3, status: VERIFIED}]"));
        QVERIFY(isListOfRecords(j("[]")));
        QVERIFY(isListOfRecords(j("[{}]")));
        // One element that isn't an object disqualifies the whole list, while an empty list
        // qualifies.
        QVERIFY(!isListOfRecords(j("[{}, 1]")));
        QVERIFY(!isListOfRecords(j("{'error': 'x'}")));
    }

    // The window runs from the midnight that begins the day before the first day (exclusive)
    // to the midnight that ends the last day (exclusive).
    void dateWindow_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<bool>("passes");
        // For the range March 10 to 12 used below, a time passes if it is later than March 9,
        // 00:00 and earlier than March 13, 00:00. This row sits exactly on the lower bound and
        // stays out.
        QTest::newRow("day before, 00:00 exactly") << "2024-03-09 00:00:00.000" << false;
        QTest::newRow("day before, 10:00") << "2024-03-09 10:00:00.000" << true;
        QTest::newRow("first day") << "2024-03-10T08:00:00.000" << true;
        QTest::newRow("last day 23:59") << "2024-03-12 23:59:00.000" << true;
        QTest::newRow("after the last day") << "2024-03-13 00:00:00.000" << false;
        QTest::newRow("bare date inside") << "2024-03-11" << true;
        QTest::newRow("microseconds") << "2024-03-12 23:59:59.999999" << true;
        QTest::newRow("hour only") << "2024-03-11T10" << true;
        QTest::newRow("hour only, space") << "2024-03-11 10" << true;
        QTest::newRow("UTC inside") << "2024-03-11T10:00:00Z" << true;
        // 22:00 UTC is 01:00 on March 13 in local time, past the upper bound.
        QTest::newRow("UTC evening of the last day is after it here") << "2024-03-12T22:00:00.000Z" << false;
        // 22:30 UTC on March 8 is 01:30 on March 9 in local time, just after the lower bound.
        QTest::newRow("UTC night before the day before is inside here") << "2024-03-08T22:30:00Z" << true;
        QTest::newRow("offset, late on the last day") << "2024-03-12T23:30:00+03:00" << true;
        // 20:00 at five hours west is 01:00 UTC on March 13, or 04:00 local time. The offset is
        // written without a colon here, a form that must be read as well.
        QTest::newRow("offset west, last day becomes the next") << "2024-03-12T20:00-0500" << false;
        QTest::newRow("unparseable") << "last tuesday" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("missing") << "missing" << false;
    }
    void dateWindow() {
        QFETCH(QString, date);
        QFETCH(bool, passes);
        Json record = Json::object();
        // The word "missing" is a marker of this table: the record then has no date member at all,
        // which differs from the empty text of the row before.
        if (date != QLatin1String("missing")) record["date"] = toStd(date);
        const DateRange range{QDate(2024, 3, 10), QDate(2024, 3, 12)};
        QCOMPARE(passesRange(record, range), passes);
        // This runs for every row, so it also shows that records with an unreadable or absent date
        // are hidden only while a range is set.
        QVERIFY(passesRange(record, std::nullopt)); // no range: everything passes
    }

    void days() {
        QCOMPARE(formatDay(QDate(2024, 3, 10)), QStringLiteral("Mar 10, 2024"));
        QCOMPARE(formatDay(QDate(2024, 3, 10), QLocale(QLocale::English, QLocale::UnitedKingdom)),
                 QStringLiteral("10 Mar 2024"));
        QCOMPARE(formatRange({QDate(2024, 3, 1), QDate(2024, 3, 31)}), QStringLiteral("Mar 1, 2024 - Mar 31, 2024"));
        QCOMPARE(recordDay(j("{'date': '2024-03-09 10:15:30.123'}")), QStringLiteral("Mar 9, 2024"));
        QCOMPARE(recordDay(j("{'date': '2024-03-09T10:15:30Z'}")), QStringLiteral("Mar 9, 2024"));
        // 22:15 UTC is 01:15 local time on the next day, so the day shown is the local one and not
        // the one written in the text.
        QCOMPARE(recordDay(j("{'date': '2024-03-09T22:15:30.5+00:00'}")), QStringLiteral("Mar 10, 2024"));
        QCOMPARE(recordDay(j("{'date': '2024-03-09T10+0300'}")), QStringLiteral("Mar 9, 2024"));
        QCOMPARE(recordDay(j("{'date': '2024-03-09 10'}")), QStringLiteral("Mar 9, 2024"));
        QCOMPARE(recordDay(j("{'date': ''}")), QStringLiteral("N/A"));
        // A slashed date could mean March 9 or September 3; it is not guessed at but shown as N/A.
        QCOMPARE(recordDay(j("{'date': '09/03/2024'}")), QStringLiteral("N/A"));
        QCOMPARE(recordDay(j("{}")), QStringLiteral("N/A"));
        // The days offered run from January 1, the given number of years back, to January 1 of the
        // next year: 2026 - 2 = 2024 and 2026 + 1 = 2027. The month and day of the date passed in
        // play no part.
        const DateRange dashboard = offeredDays(2, QDate(2026, 12, 15));
        QCOMPARE(dashboard.first, QDate(2024, 1, 1));
        QCOMPARE(dashboard.last, QDate(2027, 1, 1));
        QCOMPARE(offeredDays(5, QDate(2026, 1, 1)).first, QDate(2021, 1, 1));
    }

    void paging_data() {
        QTest::addColumn<int>("pageIndex");
        // A value streamed into a row must have exactly the column's type, hence the qint64 casts
        // in the rows below.
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("next");
        QTest::newRow("25, first") << 0 << qint64(25) << "Page 1 of 3" << false << true;
        QTest::newRow("25, second") << 1 << qint64(25) << "Page 2 of 3" << true << true;
        QTest::newRow("25, third") << 2 << qint64(25) << "Page 3 of 3" << true << false;
        // Pages hold 10 records and the count is rounded up, so 25 records need 3 pages, 11 need
        // 2, and exactly 10 need 1 with no empty page after it.
        QTest::newRow("exactly 10") << 0 << qint64(10) << "Page 1 of 1" << false << false;
        QTest::newRow("11") << 0 << qint64(11) << "Page 1 of 2" << false << true;
        QTest::newRow("20, second") << 1 << qint64(20) << "Page 2 of 2" << true << false;
    }
    void paging() {
        QFETCH(int, pageIndex);
        QFETCH(qint64, total);
        QFETCH(QString, text);
        QFETCH(bool, previous);
        QFETCH(bool, next);
        // The index counts from 0 and the text from 1.
        QCOMPARE(pageText(pageIndex, total), text);
        QCOMPARE(hasPreviousPage(pageIndex), previous);
        QCOMPARE(hasNextPage(pageIndex, total), next);
    }

    void pagesAndFallback() {
        Json list = Json::array();
        for (int i = 0; i < 25; ++i)
            list.push_back(Json{{"id", std::to_string(i)}});
        QCOMPARE(pageOf(list, 0).size(), 10u);
        // Page 2 begins at record 2 * 10 = 20, and the ids here equal the positions.
        QCOMPARE(jsonToText(pageOf(list, 2).front()["id"]), QStringLiteral("20"));
        QCOMPARE(pageOf(list, 2).size(), 5u);
        // A page past the end is empty rather than an error.
        QCOMPARE(pageOf(list, 3).size(), 0u);
        // A full page means another may follow; a short one ends the list.
        QCOMPARE(fallbackTotal(0, 10), qint64(11));
        // 0 * 10 + 10 records seen, plus one for a possible further page, makes 11, which is just
        // enough for hasNextPage to say yes.
        QVERIFY(hasNextPage(0, fallbackTotal(0, 10)));
        // 2 * 10 + 4 = 24, with nothing added because the page is short.
        QCOMPARE(fallbackTotal(2, 4), qint64(24));
        QVERIFY(!hasNextPage(2, fallbackTotal(2, 4)));
        QCOMPARE(fallbackTotal(0, 0), qint64(0));
    }

    void userSearch_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("ids");
        QTest::newRow("empty") << ""
                               << "1,2,3,4";
        QTest::newRow("blanks only") << "   "
                                     << "1,2,3,4";
        QTest::newRow("blanks and case") << "  Bob "
                                         << "1,2";
        // Only the email is searched: user 1 is named Robert, yet isn't found by it. User 4 has no
        // email and so appears only when the search is empty or blank.
        QTest::newRow("name is not searched") << "robert"
                                              << "";
        QTest::newRow("domain") << "EXAMPLE.ORG"
                                << "1,2,3";
    }
    void userSearch() {
        QFETCH(QString, search);
        QFETCH(QString, ids);
        const Json users =
            j("[{'id': '1', 'email': 'bob@example.org', 'name': 'Robert'}, {'id': '2', 'email': 'BOBBY@example.org'},"
              " {'id': '3', 'email': 'amina@example.org'}, {'id': '4', 'name': 'No Mail'}]");
        QStringList got;
        for (const Json &u : matchingUsers(users, search))
            got << jsonToText(u["id"]);
        // Joining the ids checks their order as well as which users were found.
        QCOMPARE(got.join(u','), ids);
    }

    void incomeSearch_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("ids");
        QTest::newRow("empty") << ""
                               << "1,2,3";
        // Record 1 matches by its name "Abdi" and record 2 by its user id "12ab"; either one is
        // enough.
        QTest::newRow("ab: name and id") << "ab"
                                         << "1,2";
        QTest::newRow("case") << "ABDI"
                              << "1";
        // Unlike the user search, this one takes blanks literally, and no name or id here contains
        // " ab".
        QTest::newRow("not trimmed") << " ab"
                                     << "";
        // Record 3 has neither a name nor a user id, and an absent member must not be searched as
        // if it held the text "null".
        QTest::newRow("'null' is no member") << "null"
                                             << "";
    }
    void incomeSearch() {
        QFETCH(QString, search);
        QFETCH(QString, ids);
        const Json page =
            j("[{'id': '1', 'userName': 'Abdi', 'userId': '77'}, {'id': '2', 'userName': 'Hodan', 'userId': '12ab'},"
              " {'id': '3'}]");
        QStringList got;
        for (const Json &r : filterIncome(page, search, std::nullopt))
            got << jsonToText(r["id"]);
        QCOMPARE(got.join(u','), ids);
    }

    void incomeSearchWithDates() {
        const Json page = j("[{'id': '1', 'userName': 'Abdi', 'date': '2024-03-05 10:00:00.000'},"
                            " {'id': '2', 'userName': 'Abdi', 'date': '2024-04-05 10:00:00.000'},"
                            " {'id': '3', 'userName': 'Hodan', 'date': '2024-03-05 10:00:00.000'},"
                            " {'id': '4', 'userName': 'Abdi', 'date': ''}]");
        // Search and range must both hold: record 2 falls outside March, record 3 has another
        // name, and record 4 matches by name but has an empty date.
        const Json shown = filterIncome(page, QStringLiteral("abd"), DateRange{QDate(2024, 3, 1), QDate(2024, 3, 31)});
        QCOMPARE(shown.size(), 1u);
        QCOMPARE(jsonToText(shown[0]["id"]), QStringLiteral("1"));
    }

    void userRecords() {
        const UserFields fields{"Hodan WARSAME", "Hodan@Example.ORG", "615", "Editor", "HodanW", "key-1"};
        // Name and email are put in lower case, while role and username keep the case they were
        // typed in. The fields hold no status; the body sets it to inactive.
        QCOMPARE(jsonToText(userSaveBody(fields)),
                 QStringLiteral(
                     "{name: hodan warsame, email: hodan@example.org, mobile: 615, role: Editor, status: inactive,"
                     " username: HodanW, devices: [], api_key: key-1}"));
        // The devices member is the text "[]" and not an empty array. The two look alike in the
        // comparison above, so the type is checked separately.
        QVERIFY(userSaveBody(fields)["devices"].is_string());
        const Json added = newUserRecord(fields, "01234567", "2024-03-09 10:15:30.123");
        QCOMPARE(jsonToText(added["id"]), QStringLiteral("01234567"));
        QCOMPARE(jsonToText(added["date"]), QStringLiteral("2024-03-09 10:15:30.123"));
        QVERIFY(!added.contains("password"));
        // The id must come first, which the comparison of single members above would not notice.
        QCOMPARE(QString::fromStdString(added.begin().key()), QStringLiteral("id"));
        // Empty fields are stored as empty texts, but an empty key field keeps the stored key.
        QCOMPARE(jsonToText(userSaveBody({})["name"]), QString());
        QVERIFY(!userSaveBody({}).contains("api_key"));
        // A new record has no stored key to keep, so here the empty key is written as an empty
        // text.
        QCOMPARE(jsonToText(newUserRecord({}, "01234567", "2024-03-09 10:15:30.123")["api_key"]), QString());
    }

    void expenseRecords() {
        const ExpenseFields fields{"Fuel", "Car to Hargeisa", "12,50", "PENDING"};
        const QString now = QStringLiteral("2024-03-09T10:15:30.123");
        // The amount is stored as typed, "12,50", although amountOf would count that as 0. The
        // status keeps its case too.
        const Json body = expenseSaveBody(fields, now);
        QCOMPARE(jsonToText(body),
                 QStringLiteral("{name: Fuel, details: Car to Hargeisa, amount: 12,50, status: PENDING,"
                                " date: 2024-03-09T10:15:30.123}"));
        // A new expense is the save body with the id in front and the user's name and id at the
        // end, taken from the `username` and `id` of the record passed in.
        const Json added = newExpenseRecord(fields, "00042", now, j("{'id': '555', 'username': 'amina'}"));
        QCOMPARE(jsonToText(added), QStringLiteral("{id: 00042, name: Fuel, details: Car to Hargeisa, amount: 12,50,"
                                                   " status: PENDING, date: 2024-03-09T10:15:30.123, userName: amina,"
                                                   " userId: 555}"));
    }

    void expenseQuery() {
        QCOMPARE(jsonToText(expenseFilters(QString(), std::nullopt)), QStringLiteral("{}"));
        QCOMPARE(jsonToText(expenseFilters(QStringLiteral("Car"), std::nullopt)), QStringLiteral("{search: car}"));
        // Both ends are sent as the midnight that begins the day, so endDate is the start of March
        // 31 and not its end. Neither carries an offset.
        QCOMPARE(jsonToText(expenseFilters(QString(), DateRange{QDate(2024, 3, 1), QDate(2024, 3, 31)})),
                 QStringLiteral("{startDate: 2024-03-01T00:00:00.000, endDate: 2024-03-31T00:00:00.000}"));
    }

    void rights_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("users");
        QTest::addColumn<bool>("expenses");
        QTest::newRow("admin") << "{'role': 'admin'}" << true << true;
        QTest::newRow("editor") << "{'role': 'editor'}" << true << false;
        QTest::newRow("accountant") << "{'role': 'accountant'}" << false << true;
        QTest::newRow("agent") << "{'role': 'agent'}" << false << false;
        // Roles are compared exactly, unlike the income status, so "Admin" gives no rights. A
        // record without a role gives none either.
        QTest::newRow("capitalised") << "{'role': 'Admin'}" << false << false;
        QTest::newRow("not loaded yet") << "{}" << false << false;
    }
    void rights() {
        QFETCH(QString, user);
        QFETCH(bool, users);
        QFETCH(bool, expenses);
        QCOMPARE(mayEditUsers(j(user.toUtf8().constData())), users);
        QCOMPARE(mayEditExpenses(j(user.toUtf8().constData())), expenses);
    }

    void barAxis() {
        // With nothing to show the top is 1, so the axis keeps a height above zero; otherwise it
        // is the value itself.
        QCOMPARE(barAxisTop(0), 1.0);
        QCOMPARE(barAxisTop(12.5), 12.5);
    }
};

// The guiless form creates only a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(TestAdminRules)
#include "test_admin_rules.moc"
