// The one display form of counts, money, percentages, dates, phone numbers and statuses, per
// locale.

#include "core/base/display_format.h"

#include <QTest>

using namespace tolvane;

// Checks how stored values are turned into display text by comparing exact strings, row by row,
// from tables that Qt Test feeds to the function of the same name. The number, money, percentage
// and date formatters get their locale as an argument, so no test here touches the default locale.
// Phone numbers and statuses are formatted without one. The last test covers the choice of the
// locale that displays are meant to use.
class TestDisplayFormat : public QObject {
    Q_OBJECT
private slots:
    // One value drives both columns, but they round differently: the count is rounded to a whole
    // number first, while the money text is made from the full value.
    void numbers_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("money");
        QTest::newRow("en_US thousands") << "en_US" << 1047.0 << "1,047"
                                         << "$1,047.00";
        // 1200.005 lies midway between two cents and goes to the even one, .00; half up would give
        // .01. The next row goes from 1.5 cents up to the even 2, so cutting off would fail there.
        QTest::newRow("en_US half to even, down") << "en_US" << 1200.005 << "1,200"
                                                  << "$1,200.00";
        QTest::newRow("en_US half to even, up") << "en_US" << 1200.015 << "1,200"
                                                << "$1,200.02";
        // 50.51 cents is past the middle, so it goes up to 51 although that is odd.
        QTest::newRow("en_US above half") << "en_US" << 120.5051 << "121"
                                          << "$120.51";
        QTest::newRow("en_US millions") << "en_US" << 1234567.5 << "1,234,568"
                                        << "$1,234,567.50";
        // A negative amount in the locale's own currency pattern (en_US: in brackets).
        QTest::newRow("en_US negative") << "en_US" << -30.0 << "-30"
                                        << "($30.00)";
        QTest::newRow("de_DE") << "de_DE" << 1047.5 << "1.048"
                               << "1.047,50\u00a0$";
        QTest::newRow("fr_FR") << "fr_FR" << 1047.5 << "1\u202f048"
                               << "1\u202f047,50\u00a0$";
        QTest::newRow("so_SO") << "so_SO" << 1047.5 << "1,048"
                               << "$1,047.50";
    }
    void numbers() {
        QFETCH(QString, locale);
        QFETCH(double, value);
        QFETCH(QString, count);
        QFETCH(QString, money);
        const QLocale l(locale);
        // qRound64 takes halves away from zero, so 1047.5 is already 1048 when formatCount sees
        // it.
        QCOMPARE(formatCount(qRound64(value), l), count);
        QCOMPARE(formatMoney(value, l), money);
    }

    // Stored amounts are text; what is not a number stays as it was stored.
    void moneyText_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("text amount") << "120.5"
                                     << "$120.50";
        // Spaces around an amount are ignored once it reads as a number.
        QTest::newRow("spaces") << " 30 "
                                << "$30.00";
        QTest::newRow("exponent") << "1e2"
                                  << "$100.00";
        QTest::newRow("not a number") << "abc"
                                      << "abc";
        // An empty amount stays empty and does not turn into $0.00.
        QTest::newRow("empty") << ""
                               << "";
        // Qt reads "inf" as a valid double, so a successful conversion alone is not enough to
        // format the text as money.
        QTest::newRow("infinite") << "inf"
                                  << "inf";
    }
    void moneyText() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(formatMoneyText(stored, QLocale(QStringLiteral("en_US"))), shown);
    }

    void percentAndDates_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QString>("day");
        QTest::newRow("en_US") << "en_US"
                               << "60.0%"
                               << "Dec 3, 2026";
        QTest::newRow("en_GB") << "en_GB"
                               << "60.0%"
                               << "3 Dec 2026";
        QTest::newRow("de_DE") << "de_DE"
                               << "60,0%"
                               << "3. Dez. 2026";
    }
    void percentAndDates() {
        QFETCH(QString, locale);
        QFETCH(QString, percent);
        QFETCH(QString, day);
        const QLocale l(locale);
        // The value is a fraction, not a percentage: 0.6 gives 60, and the 1 asks for one decimal.
        QCOMPARE(formatPercent(0.6, 1, l), percent);
        QCOMPARE(formatDay(QDate(2026, 12, 3), l), day);
        // An invalid date gives an empty text. QString comparison treats null and empty as equal,
        // so either result passes.
        QCOMPARE(formatDay(QDate(), l), QString());
    }

    void phones_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // Somali numbers show as +252, two digits and then seven together, whatever spacing was
        // stored.
        QTest::newRow("Somali with country code") << "252615000111"
                                                  << "+252 61 5000111";
        QTest::newRow("with plus and spaces") << "+252 61 500 0222"
                                              << "+252 61 5000222";
        // Nine digits without a country code are taken as Somali and get +252 in front. The next
        // row does the same after dropping its leading zero.
        QTest::newRow("Somali without country code") << "615000111"
                                                     << "+252 61 5000111";
        QTest::newRow("Somali trunk zero") << "0615000111"
                                           << "+252 61 5000111";
        QTest::newRow("another country, plus") << "+14155552671"
                                               << "+1 415-555-2671";
        // Eleven digits starting with 1 are read as already having a country code, so +252 must
        // not be added.
        QTest::newRow("another country, no plus") << "14155552671"
                                                  << "+1 415-555-2671";
        // Three digits cannot make a full number, so they come back untouched instead of being
        // given a country code.
        QTest::newRow("too short: as stored") << "615"
                                              << "615";
        QTest::newRow("letters: as stored") << "call me"
                                            << "call me";
        QTest::newRow("empty") << ""
                               << "";
    }
    void phones() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(formatPhone(stored), shown);
    }

    void statuses_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("small") << "verified"
                               << "Verified";
        QTest::newRow("capitals") << "APPROVED"
                                  << "Approved";
        QTest::newRow("mixed") << "pAiD"
                               << "Paid";
        // The underscore becomes a space and just the first word gets a capital: "In review", not
        // "In Review".
        QTest::newRow("underscore") << "in_review"
                                    << "In review";
        QTest::newRow("empty") << ""
                               << "";
    }
    void statuses() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(formatStatus(stored), shown);
    }

    // The displays follow the system's regional format; a system without one reads as en_US.
    void displayLocaleOfTheSystem() {
        // QLocale::c() is what Qt uses when no regional format is known. Other locales pass
        // through unchanged, as the next check shows for German.
        QCOMPARE(displayLocale(QLocale::c()), QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(displayLocale(QLocale(QStringLiteral("de_DE"))), QLocale(QStringLiteral("de_DE")));
        // weekdays() returns the working days of a locale, and five are expected for ar_SA.
        QCOMPARE(displayLocale(QLocale(QStringLiteral("ar_SA"))).weekdays().size(), 5);
    }
};

// Formatting needs no window, so a QCoreApplication is enough and the test also runs without a
// display.
QTEST_GUILESS_MAIN(TestDisplayFormat)
#include "test_display_format.moc"
