#pragma once

#include "common/record_id.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::server {

// A refusal with the HTTP status that describes it, and members the JSON error carries
// besides `error` (such as "field" or "retryAfter").
class RequestError : public std::runtime_error {
public:
    RequestError(int status, const std::string &message, Json extra = Json::object())
        : std::runtime_error(message), m_status(status), m_extra(std::move(extra)) {}
    int status() const { return m_status; }
    const Json &extra() const { return m_extra; }

private:
    int m_status;
    Json m_extra;
};

// Which records a listing or a count takes.
struct Query {
    // Member name → value; a record matches when the member's text form equals the value.
    std::vector<std::pair<std::string, std::string>> filters;
    // Case-insensitive substring over the members that users search by in the table.
    std::optional<std::string> search;
    // Date keys (see dateKey): `date` at or after `from` and before `before`.
    std::optional<std::string> from;
    std::optional<std::string> before;
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> offset;
};

// The canonical, comparable form "YYYY-MM-DD HH:MM:SS.ffffff" of a time stamp written as a
// date, or a date and a time after a space or `T` (the hour alone, minutes, seconds and a
// fraction; with "Z" or an offset such as "+03:00" it is taken to this computer's local
// time); nullopt when the text is no such stamp.
std::optional<std::string> dateKey(std::string_view text);
// The key of the midnight that follows the day of the time stamp.
std::optional<std::string> nextMidnightKey(std::string_view text);

bool validTableName(std::string_view name);

// A link through which respondents answer a questionnaire on the web. The server keeps the
// link's code only as its digest; the code itself is shown once, to whoever made the link.
struct ShareLink {
    std::int64_t id = 0; // the link's number, for listing and closing it
    std::int64_t questionnaireId = 0;
    std::string digest;                     // hex SHA-256 of the code
    std::string createdBy;                  // "ID EMAIL" or "api-token", as the audit log names callers
    std::int64_t created = 0;               // seconds since 1970 UTC
    bool open = true;                       // false once closed (a closed link stays closed)
    std::optional<std::int64_t> closes;     // seconds since 1970 UTC: no answer from then on
    std::optional<std::int64_t> maxAnswers; // no answer once this many came through the link
    std::int64_t answers = 0;               // answers that came through the link

    // Whether it takes an answer at `now`.
    bool takesAnswers(std::int64_t now) const {
        return open && (!closes || now < *closes) && (!maxAnswers || answers < *maxAnswers);
    }
};

// What became of an answer sent through a link.
enum class WebAnswer {
    Added,  // stored and counted on the link
    Again,  // a submission with this id was already stored: nothing changed
    Closed, // the link is closed, past its closing time or full (or gone): nothing stored
};

// Tables of JSON records. Records keep their member order: each is stored as its compact
// JSON text. The embedded store keeps them in one SQLite file (SqliteRecordStore); an
// organisation that outgrows one machine keeps them in PostgreSQL (PostgresRecordStore), where
// several server processes share them. Both answer every query alike. Safe to use from many
// threads.
class RecordStore {
public:
    virtual ~RecordStore() = default;

    // JSON text of the list of matching records, in insertion order.
    virtual std::string list(const std::string &table, const Query &query) = 0;
    virtual std::int64_t count(const std::string &table, const Query &query) = 0;
    // JSON text of the record, or nullopt.
    virtual std::optional<std::string> find(const std::string &table, std::int64_t id) = 0;

    // Adds a record; 409 when one with the same id exists. Returns the stored text.
    virtual std::string insert(const std::string &table, const Json &record) = 0;
    // Writes the members sent into the record and keeps the others; 404 when absent.
    std::string merge(const std::string &table, std::int64_t id, const Json &fields);
    // Reads the record, lets `edit` change it and writes it back, in one transaction (no
    // other write, from this process or another, comes between); 404 when absent. A throw
    // from `edit` writes nothing. Returns the stored text.
    virtual std::string change(const std::string &table, std::int64_t id, const std::function<void(Json &)> &edit) = 0;
    // False when there was no such record. Removing a questionnaire removes its submissions
    // and links with it.
    virtual bool remove(const std::string &table, std::int64_t id) = 0;

    // Submissions kept beside their questionnaire's record, in the wire form of
    // common/submissions.h, so that adding one costs the same however many are there. The
    // record itself holds the questions (and the answers stored inline before this table
    // existed); whoever reads a questionnaire joins the two (submissions::add skips the ids
    // the record already holds).
    //
    // Adds submission `submissionId` unless the questionnaire already has it; true when added.
    virtual bool addSubmission(std::int64_t questionnaireId, const std::string &submissionId,
                               const std::string &wire) = 0;
    // The wire texts of the questionnaire's submissions, oldest first.
    virtual std::vector<std::string> submissions(std::int64_t questionnaireId) = 0;
    // In one transaction: when the questionnaire has no submission `submissionId` yet and link
    // `linkId` takes answers at `now`, adds the submission and counts it on the link.
    virtual WebAnswer addWebSubmission(std::int64_t linkId, std::int64_t questionnaireId,
                                       const std::string &submissionId, const std::string &wire, std::int64_t now) = 0;

    // Share links. addLink gives the link its number (returned) when `link.id` is 0.
    virtual std::int64_t addLink(const ShareLink &link) = 0;
    virtual std::optional<ShareLink> linkByDigest(const std::string &digest) = 0;
    // The questionnaire's links, oldest first.
    virtual std::vector<ShareLink> links(std::int64_t questionnaireId) = 0;
    // False when the questionnaire has no such link.
    virtual bool closeLink(std::int64_t questionnaireId, std::int64_t linkId) = 0;

    // Every user's id and e-mail (as stored; "" when it has none), in insertion order.
    virtual std::vector<std::pair<std::int64_t, std::string>> userEmails() = 0;

    // The user whose e-mail equals `email`, both trimmed and compared ignoring (ASCII) case.
    virtual std::optional<Json> userByEmail(const std::string &email) = 0;
};

} // namespace tolvane::server
