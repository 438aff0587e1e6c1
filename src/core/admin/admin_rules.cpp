/*
 * Holds the rules behind the administration screens as free functions without shared state:
 * reading amounts and dates from loosely typed records, filtering, paging, building request bodies
 * and checking roles. List functions apply a single-record test to each element and return a new
 * list in the same order, leaving the input untouched. Input that is not a list gives an empty
 * result or a zero sum instead of an error. Date handling runs from recordDate through inWindow to
 * the range filters, so an unreadable date is treated alike in all of them.
 */
#include "core/admin/admin_rules.h"

#include "core/base/display_format.h"
#include "core/json/time_stamp.h"

#include <QRegularExpression>
#include <cmath>

namespace tolvane {

namespace {

// The member lookup gives null for an absent member as well, so absent and explicitly null count
// as the same thing.
bool missing(const Json &value) {
    return value.is_null();
}

// A decimal number with an optional sign, fraction and exponent; nothing else.
const QRegularExpression &decimalPattern() {
    static const QRegularExpression re(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    return re;
}

} // namespace

// Accepts a JSON number or a number written as text, and turns everything else into 0 so that one
// bad record cannot spoil a sum. " 12.50 " gives 12.5, while "1,200" and "12 USD" give 0.
double amountOf(const Json &record) {
    const Json &value = member(record, "amount");
    if (missing(value)) return 0;
    if (value.is_number()) {
        const double v = value.get<double>();
        return std::isfinite(v) ? v : 0;
    }
    const QString text = jsonToText(value).trimmed();
    if (!decimalPattern().match(text).hasMatch()) return 0;
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

double totalAmount(const Json &records) {
    double sum = 0;
    if (!records.is_array()) return sum;
    for (const Json &r : records)
        sum += amountOf(r);
    return sum;
}

// Letter case is ignored but surrounding spaces are not removed here; a record without a status is
// not verified.
bool isVerified(const Json &record) {
    const Json &status = member(record, "status");
    return !missing(status) && jsonToText(status).toLower() == QLatin1String("verified");
}

Json verifiedIncome(const Json &transactions) {
    Json out = Json::array();
    if (!transactions.is_array()) return out;
    for (const Json &t : transactions)
        if (isVerified(t)) out.push_back(t);
    return out;
}

// An empty list passes; a single element that is not an object rejects the whole reply.
bool isListOfRecords(const Json &reply) {
    if (!reply.is_array()) return false;
    for (const Json &r : reply)
        if (!r.is_object()) return false;
    return true;
}

// Both bounds are exclusive and lie 24 hours outside the range's midnights. For 10 to 12 March a
// moment has to be after 00:00 on the 9th and before 00:00 on the 13th. An invalid moment is in no
// window.
bool inWindow(const QDateTime &moment, const DateRange &range) {
    if (!moment.isValid()) return false;
    const QDateTime after = range.firstMidnight().addSecs(-24 * 3600);
    const QDateTime before = range.lastMidnight().addSecs(24 * 3600);
    return moment > after && moment < before;
}

// A missing or empty date gives an invalid QDateTime, which callers have to test for: inWindow
// rejects it and recordDay shows "N/A".
QDateTime recordDate(const Json &record) {
    const Json &value = member(record, "date");
    if (missing(value)) return {};
    const QString text = jsonToText(value);
    if (text.isEmpty()) return {};
    return parseTimeStamp(text);
}

// Without a range every record passes, even an undated one; with a range undated records drop out.
bool passesRange(const Json &record, const std::optional<DateRange> &range) {
    if (!range) return true;
    return inWindow(recordDate(record), *range);
}

Json filterByRange(const Json &records, const std::optional<DateRange> &range) {
    Json out = Json::array();
    if (!records.is_array()) return out;
    for (const Json &r : records)
        if (passesRange(r, range)) out.push_back(r);
    return out;
}

QString formatRange(const DateRange &range, const QLocale &locale) {
    return formatDay(range.first, locale) + QStringLiteral(" - ") + formatDay(range.last, locale);
}

QString recordDay(const Json &record, const QLocale &locale) {
    const QDateTime moment = recordDate(record);
    if (!moment.isValid()) return QStringLiteral("N/A");
    return formatDay(moment.date(), locale);
}

// Whole years around today: with yearsBack 5 and a day in 2024, the days run from 1 January 2019
// to 1 January 2025.
DateRange offeredDays(int yearsBack, const QDate &today) {
    return {QDate(today.year() - yearsBack, 1, 1), QDate(today.year() + 1, 1, 1)};
}

// Rounds up, so one record more than a full page makes a second page.
int pageCount(qint64 total) {
    return total <= 0 ? 0 : int((total + kPageSize - 1) / kPageSize);
}

// The page index counts from 0. It is widened before multiplying so that the product cannot
// overflow an int. A total of exactly one page has no next page.
bool hasNextPage(int pageIndex, qint64 total) {
    return qint64(pageIndex) * kPageSize + kPageSize < total;
}

bool hasPreviousPage(int pageIndex) {
    return pageIndex > 0;
}

QString pageText(int pageIndex, qint64 total) {
    return QStringLiteral("Page %1 of %2").arg(pageIndex + 1).arg(pageCount(total));
}

// A page beyond the end gives an empty list, and the last page may be short. The negative check
// has to come before the cast, which would turn -1 into a huge unsigned number.
Json pageOf(const Json &records, int pageIndex) {
    Json out = Json::array();
    if (!records.is_array() || pageIndex < 0) return out;
    const size_t from = size_t(pageIndex) * kPageSize;
    for (size_t i = from; i < records.size() && i < from + kPageSize; ++i)
        out.push_back(records[i]);
    return out;
}

// Estimates a total from the current page alone. A full page counts one extra record, so
// hasNextPage answers true: a full page at index 1 gives 2 * kPageSize + 1. A short page is taken
// as the last, and its total is exact if the pages before it were full.
qint64 fallbackTotal(int pageIndex, qint64 recordsOnPage) {
    const qint64 seen = qint64(pageIndex) * kPageSize + recordsOnPage;
    return recordsOnPage >= kPageSize ? seen + 1 : seen;
}

// Searches the email only. A blank search matches everyone, including users without an email, whom
// any other search leaves out.
bool userMatches(const Json &user, const QString &search) {
    const QString text = search.trimmed().toLower();
    if (text.isEmpty()) return true;
    const Json &email = member(user, "email");
    if (missing(email)) return false;
    return jsonToText(email).toLower().contains(text);
}

Json matchingUsers(const Json &users, const QString &search) {
    Json out = Json::array();
    if (!users.is_array()) return out;
    for (const Json &u : users)
        if (userMatches(u, search)) out.push_back(u);
    return out;
}

// A match in either the name or the id is enough. Unlike userMatches this does not trim the
// search, so a space in it has to occur in the value.
bool incomeMatches(const Json &record, const QString &search) {
    if (search.isEmpty()) return true;
    const QString text = search.toLower();
    for (const char *key : {"userName", "userId"}) {
        const Json &value = member(record, key);
        if (!missing(value) && jsonToText(value).toLower().contains(text)) return true;
    }
    return false;
}

// Filters only the page it is given, so the result may be shorter than a page although more
// matches exist on others.
Json filterIncome(const Json &page, const QString &search, const std::optional<DateRange> &range) {
    Json out = Json::array();
    if (!page.is_array()) return out;
    for (const Json &r : page)
        if (incomeMatches(r, search) && passesRange(r, range)) out.push_back(r);
    return out;
}

// Name and email are sent in lower case, the other fields as typed. The device list is the JSON
// text "[]", not a list.
Json userSaveBody(const UserFields &f) {
    Json body = Json::object();
    body["name"] = toStd(f.name.toLower());
    body["email"] = toStd(f.email.toLower());
    body["mobile"] = toStd(f.mobile);
    body["role"] = toStd(f.role);
    body["status"] = "inactive";
    body["username"] = toStd(f.username);
    body["devices"] = "[]";
    // The backend never shows an administrator another user's key: an empty field keeps the
    // stored one, a typed key replaces it.
    if (!f.apiKey.isEmpty()) body["api_key"] = toStd(f.apiKey);
    return body;
}

// Builds on userSaveBody so that the record and the request hold the same values. Json keeps
// insertion order, hence the two loops with the date between them. Unlike the body, the record has
// an api_key member even when the key is empty.
Json newUserRecord(const UserFields &fields, const QString &id, const QString &date) {
    const Json body = userSaveBody(fields);
    Json record = Json::object();
    record["id"] = toStd(id);
    for (const char *key : {"name", "email", "mobile", "role", "status"})
        record[key] = body[key];
    record["date"] = toStd(date);
    for (const char *key : {"username", "devices"})
        record[key] = body[key];
    record["api_key"] = toStd(fields.apiKey);
    return record;
}

Json expenseSaveBody(const ExpenseFields &f, const QString &date) {
    Json body = Json::object();
    body["name"] = toStd(f.name);
    body["details"] = toStd(f.details);
    body["amount"] = toStd(f.amount);
    body["status"] = toStd(f.status);
    body["date"] = toStd(date);
    return body;
}

Json newExpenseRecord(const ExpenseFields &fields, const QString &id, const QString &date, const Json &currentUser) {
    Json record = Json::object();
    record["id"] = toStd(id);
    // Kept in a named variable because items() only refers to the object; called on a temporary,
    // it would leave the loop reading a destroyed one.
    const Json body = expenseSaveBody(fields, date);
    for (const auto &[key, value] : body.items())
        record[key] = value;
    record["userName"] = toStd(textOr(currentUser, "username"));
    record["userId"] = toStd(textOr(currentUser, "id"));
    return record;
}

// A filter that is not set is left out altogether, so no search and no range give an empty object.
Json expenseFilters(const QString &search, const std::optional<DateRange> &range) {
    Json filters = Json::object();
    if (!search.isEmpty()) filters["search"] = toStd(search.toLower());
    if (range) {
        filters["startDate"] = toStd(formatTimeStamp(range->firstMidnight(), 0, StampForm::T));
        filters["endDate"] = toStd(formatTimeStamp(range->lastMidnight(), 0, StampForm::T));
    }
    return filters;
}

namespace {
// Compares exactly, including letter case. A missing role, or one that is not text, grants
// nothing.
bool roleIs(const Json &user, std::initializer_list<const char *> roles) {
    const Json &role = member(user, "role");
    if (!role.is_string()) return false;
    for (const char *r : roles)
        if (role.get<std::string>() == r) return true;
    return false;
}
} // namespace

// Admins pass both checks; an editor may change users but not expenses, an accountant the reverse.
bool mayEditUsers(const Json &currentUser) {
    return roleIs(currentUser, {"admin", "editor"});
}
bool mayEditExpenses(const Json &currentUser) {
    return roleIs(currentUser, {"admin", "accountant"});
}

// The fallback replaces only a missing or null member; an empty text is returned as it is.
QString textOr(const Json &record, const char *key, const QString &fallback) {
    const Json &value = member(record, key);
    return missing(value) ? fallback : jsonToText(value);
}

// Keeps the axis from collapsing to zero height when there is nothing to show. NaN fails the
// comparison too and gives 1.
double barAxisTop(double value) {
    return value > 0 ? value : 1;
}

} // namespace tolvane
