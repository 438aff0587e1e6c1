#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tolvane {

// How counts, money, percentages, dates, phone numbers and statuses read, on every screen and
// in every export: one place, in the user's locale (the system's QLocale() unless a caller
// passes another). Stored values never change; only their display does.

// The locale the displays read in: the system's regional format (the texts stay English), or
// English (United States) on a system that has none (the C locale).
QLocale displayLocale(const QLocale &system = QLocale::system());

// `value` rounded to cents as its shortest decimal text rounds (a half to the even cent), in
// plain digits with a point: 1200.005 → "1200.00", 1200.015 → "1200.02", -3.25 → "-3.25".
// The money and metric forms build on it.
QString centsText(double value);

// A whole number with the locale's group separators: 1047 → "1,047" (en), "1.047" (de).
QString formatCount(qint64 value, const QLocale &locale = QLocale());

// An amount in US dollars, the currency the records hold, in the locale's currency pattern
// with two decimals: 1047 → "$1,047.00" (en), "1.047,00 $" (de). Halves round to the even
// cent of the shortest decimal form (1200.005 → "$1,200.00", 1200.015 → "$1,200.02").
QString formatMoney(double amount, const QLocale &locale = QLocale());
// A stored amount (text such as "120.5", or a number): formatMoney of its value; text that is
// not a finite number is shown as stored.
QString formatMoneyText(const QString &stored, const QLocale &locale = QLocale());

// A share between 0 and 1 as a percentage with `decimals` decimals: 0.6 → "60.0%".
QString formatPercent(double share, int decimals = 1, const QLocale &locale = QLocale());

// A day in the locale's date form with the abbreviated month name and no weekday (the skeleton
// yMMMd): "Dec 3, 2026" (en_US), "3 Dec 2026" (en_GB); empty for an invalid day.
QString formatDay(const QDate &day, const QLocale &locale = QLocale());

// A stored phone number in its international form: "252615000111" → "+252 61 5000111". A
// number without its country code is read as a Somali one (the numbers the sign-up takes);
// what is not a valid number is shown as stored.
QString formatPhone(const QString &stored);

// A stored status in one display form whatever its letter case: the first letter capital,
// the rest small, "_" and "-" as spaces ("APPROVED" → "Approved", "in_review" → "In review").
QString formatStatus(const QString &stored);

} // namespace tolvane
