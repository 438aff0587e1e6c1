#pragma once

#include "core/json/json.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

namespace tolvane {

// ---- Amounts ------------------------------------------------------------------------------

// A record's `amount` as a number: the value's text, white space around it ignored, parsed
// as a decimal number (exponent notation accepted). Missing, or text that does not parse
// (also "nan" and "inf"), counts 0.
double amountOf(const Json &record);
// The sum of amountOf over a list of records (0 for anything that is not a list).
double totalAmount(const Json &records);

// A transaction counts as income when its `status`, as text and lower-cased, is "verified"
// (a missing status is the empty text).
bool isVerified(const Json &record);
// The transactions that count as income, in their order.
Json verifiedIncome(const Json &transactions);

// True when `reply` is a JSON array whose elements are all objects.
bool isListOfRecords(const Json &reply);

// ---- Dates --------------------------------------------------------------------------------

// A pair of calendar days picked in the date-range picker, each held as the local midnight
// at which the day begins.
struct DateRange {
    QDate first;
    QDate last;
    QDateTime firstMidnight() const { return QDateTime(first, QTime(0, 0), Qt::LocalTime); }
    QDateTime lastMidnight() const { return QDateTime(last, QTime(0, 0), Qt::LocalTime); }
    bool operator==(const DateRange &) const = default;
};

// True when `moment` lies strictly after the first day's midnight minus 24 hours and
// strictly before the last day's midnight plus 24 hours.
bool inWindow(const QDateTime &moment, const DateRange &range);

// The record's `date` as a moment: a non-empty value whose text parses as an ISO date or
// date-time (space or 'T'); invalid otherwise.
QDateTime recordDate(const Json &record);

// With no range every record passes; with one, a record passes when its `date` is usable and
// in the window.
bool passesRange(const Json &record, const std::optional<DateRange> &range);
Json filterByRange(const Json &records, const std::optional<DateRange> &range);

// "first - last", both as display_format's formatDay writes a day ("Mar 1, 2024 - Mar 31, 2024").
QString formatRange(const DateRange &range, const QLocale &locale = QLocale());
// A record's `date` as formatDay writes it, or "N/A" when it is missing or does not parse.
QString recordDay(const Json &record, const QLocale &locale = QLocale());

// The days the picker offers: 1 January `yearsBack` years before `today`'s year to 1 January
// of the next year.
DateRange offeredDays(int yearsBack, const QDate &today = QDate::currentDate());

// ---- Paging -------------------------------------------------------------------------------

constexpr int kPageSize = 10;

// The number of pages for `total` records: total / 10 rounded up.
int pageCount(qint64 total);
// "Next" moves on while (index × 10) + 10 is less than the total.
bool hasNextPage(int pageIndex, qint64 total);
bool hasPreviousPage(int pageIndex);
// "Page i of n".
QString pageText(int pageIndex, qint64 total);
// At most 10 records of `records` from index × 10.
Json pageOf(const Json &records, int pageIndex);

// The total the paging row works with, when the server did not answer a count: the records
// before this page plus this page, and one more when the page is full (a full page means
// another may follow).
qint64 fallbackTotal(int pageIndex, qint64 recordsOnPage);

// ---- Searches -----------------------------------------------------------------------------

// Users: the text trimmed and lower-cased; empty matches all, otherwise the lower-cased
// `email` must contain it (a record without `email` matches only the empty search).
bool userMatches(const Json &user, const QString &search);
Json matchingUsers(const Json &users, const QString &search);

// Income: the text lower-cased (not trimmed); empty matches all, otherwise the lower-cased
// `userName` or `userId` must contain it (a missing member does not match).
bool incomeMatches(const Json &record, const QString &search);
Json filterIncome(const Json &page, const QString &search, const std::optional<DateRange> &range);

// ---- Records the admin pages write --------------------------------------------------------

struct UserFields {
    QString name, email, mobile, role, username, apiKey;
};
// The body of an administrator's save: name and e-mail lower-cased, the other texts as typed,
// `status` "inactive", `devices` "[]"; `api_key` only when one was typed (the backend keeps
// the stored key otherwise); never a password.
Json userSaveBody(const UserFields &fields);
// A new user: an 8-digit `id` and the creation time in the space form, then the save body.
Json newUserRecord(const UserFields &fields, const QString &id, const QString &date);

struct ExpenseFields {
    QString name, details, amount, status;
};
// The body of an expense save: the four texts as typed and `date` (the time of the save).
Json expenseSaveBody(const ExpenseFields &fields, const QString &date);
// A new expense: a 5-digit `id`, the save body, and the adding user's `username` and `id`.
Json newExpenseRecord(const ExpenseFields &fields, const QString &id, const QString &date, const Json &currentUser);

// The server-side filters of the expenses list: `search` lower-cased when not empty,
// `startDate` / `endDate` the range's midnights in the 'T' form.
Json expenseFilters(const QString &search, const std::optional<DateRange> &range);

// Rights: the current user's `role` equals one of the given words exactly.
bool mayEditUsers(const Json &currentUser);    // admin, editor
bool mayEditExpenses(const Json &currentUser); // admin, accountant

// A member as display text: its text, or `fallback` when it is missing or null.
QString textOr(const Json &record, const char *key, const QString &fallback = QString());

// The top of a bar chart's value axis: the value, or 1 when it is 0 (or below).
double barAxisTop(double value);

} // namespace tolvane
