// The SQLite record store's submissions and share links (see RecordStore).

#include "server/records/sqlite_record_store_internal.h"

namespace tolvane::server {

using detail::Bind;
using detail::fail;
using detail::StepGuard;

namespace {

// Copies the bytes, because SQLite's pointer lasts only until the statement is stepped, reset or
// finalized. Taking the length from SQLite keeps embedded NULs.
std::string columnText(sqlite3_stmt *st, int i) {
    return std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, i)), size_t(sqlite3_column_bytes(st, i)));
}

// sqlite3_column_int64 reads NULL as 0, so the type is checked first; otherwise a link without a
// limit would look like one limited to 0 answers.
std::optional<std::int64_t> columnNumber(sqlite3_stmt *st, int i) {
    if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(st, i);
}

// linkRow reads these columns by position, so a change to their order or number must be made in
// both places. Callers append their own WHERE.
constexpr const char *kLinkColumns =
    "SELECT id, questionnaire_id, digest, created_by, created, open, closes, max_answers, answers FROM share_links";

ShareLink linkRow(sqlite3_stmt *st) {
    ShareLink l;
    l.id = sqlite3_column_int64(st, 0);
    l.questionnaireId = sqlite3_column_int64(st, 1);
    l.digest = columnText(st, 2);
    l.createdBy = columnText(st, 3);
    l.created = sqlite3_column_int64(st, 4);
    l.open = sqlite3_column_int64(st, 5) != 0;
    l.closes = columnNumber(st, 6);
    l.maxAnswers = columnNumber(st, 7);
    l.answers = sqlite3_column_int64(st, 8);
    return l;
}

// The other half is nullif(?, -1) in addLink, which turns the -1 back into NULL on the way in. A
// real value of -1 would therefore be stored as "none" as well.
Bind optionalBind(const std::optional<std::int64_t> &v) {
    // SQLite compares a NULL bound as text with nothing; -1 stands for "none" in these columns.
    return v ? Bind(*v) : Bind(std::int64_t(-1));
}

} // namespace

// A submission that is already there makes OR IGNORE skip the insert; no row is changed and the
// result is false. The change count belongs to the connection, so it is read while that connection
// is still leased.
bool SqliteRecordStore::addSubmission(std::int64_t questionnaireId, const std::string &submissionId,
                                      const std::string &wire) {
    auto c = lease();
    std::lock_guard lock(m_writeMutex);
    sqlite3_stmt *st =
        c->prepare("INSERT OR IGNORE INTO submissions(questionnaire_id, submission_id, body) VALUES(?, ?, ?)",
                   {questionnaireId, submissionId, wire});
    StepGuard guard{st};
    if (sqlite3_step(st) != SQLITE_DONE) fail(c->db, "database");
    return sqlite3_changes(c->db) > 0;
}

std::vector<std::string> SqliteRecordStore::submissions(std::int64_t questionnaireId) {
    std::vector<std::string> out;
    auto c = lease();
    sqlite3_stmt *st =
        c->prepare("SELECT body FROM submissions WHERE questionnaire_id = ? ORDER BY seq", {questionnaireId});
    StepGuard guard{st};
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        out.push_back(columnText(st, 0));
    // The loop also ends on an error, and this check keeps a partly read list from being returned
    // as the whole.
    if (rc != SQLITE_DONE) fail(c->db, "database");
    return out;
}

// Checks and writes under one write transaction, so two answers cannot both take a link's last
// place. With maxAnswers 3 and answers 2, the first is added and raises the count to 3; the next
// finds the link full and gets Closed.
WebAnswer SqliteRecordStore::addWebSubmission(std::int64_t linkId, std::int64_t questionnaireId,
                                              const std::string &submissionId, const std::string &wire,
                                              std::int64_t now) {
    auto c = lease();
    std::lock_guard lock(m_writeMutex);
    // IMMEDIATE takes SQLite's write lock before the first read. The mutex orders only the writers
    // of this store object; this lock also holds off other connections and processes. It stands
    // before the try, so a BEGIN that fails is not followed by a ROLLBACK.
    c->exec("BEGIN IMMEDIATE");
    try {
        WebAnswer result = WebAnswer::Closed;
        bool known = false;
        {
            sqlite3_stmt *st = c->prepare("SELECT 1 FROM submissions WHERE questionnaire_id = ? AND submission_id = ?",
                                          {questionnaireId, submissionId});
            StepGuard guard{st};
            known = sqlite3_step(st) == SQLITE_ROW;
        }
        std::optional<ShareLink> link;
        if (!known) {
            sqlite3_stmt *st = c->prepare(std::string(kLinkColumns) + " WHERE id = ? AND questionnaire_id = ?",
                                          {linkId, questionnaireId});
            StepGuard guard{st};
            if (sqlite3_step(st) == SQLITE_ROW) link = linkRow(st);
        }
        // The known id is tested before the link's state, so resending the very answer that filled
        // the link reports Again and not Closed.
        if (known) {
            result = WebAnswer::Again;
        } else if (link && link->takesAnswers(now)) {
            {
                sqlite3_stmt *st =
                    c->prepare("INSERT INTO submissions(questionnaire_id, submission_id, body) VALUES(?, ?, ?)",
                               {questionnaireId, submissionId, wire});
                StepGuard guard{st};
                if (sqlite3_step(st) != SQLITE_DONE) fail(c->db, "database");
            }
            // Insert and count stand or fall together: an error here goes to the catch below,
            // which undoes the submission too.
            sqlite3_stmt *st = c->prepare("UPDATE share_links SET answers = answers + 1 WHERE id = ?", {linkId});
            StepGuard guard{st};
            if (sqlite3_step(st) != SQLITE_DONE) fail(c->db, "database");
            result = WebAnswer::Added;
        }
        // Again and Closed come through here as well; nothing was written, and the commit just
        // ends the transaction.
        c->exec("COMMIT");
        return result;
    } catch (...) {
        c->exec("ROLLBACK");
        throw;
    }
}

// An `id` of 0 lets SQLite choose the number; any other is stored as given. The binds follow the
// order of the placeholders, which is why the second statement names `id` last: its value is
// appended after the other eight.
std::int64_t SqliteRecordStore::addLink(const ShareLink &link) {
    auto c = lease();
    std::lock_guard lock(m_writeMutex);
    std::vector<Bind> binds{link.questionnaireId,
                            link.digest,
                            link.createdBy,
                            link.created,
                            std::int64_t(link.open),
                            optionalBind(link.closes),
                            optionalBind(link.maxAnswers),
                            link.answers};
    std::string sql = "INSERT INTO share_links(questionnaire_id, digest, created_by, created, open, closes, "
                      "max_answers, answers) VALUES(?, ?, ?, ?, ?, nullif(?, -1), nullif(?, -1), ?)";
    if (link.id != 0) {
        sql = "INSERT INTO share_links(questionnaire_id, digest, created_by, created, open, closes, max_answers, "
              "answers, id) VALUES(?, ?, ?, ?, ?, nullif(?, -1), nullif(?, -1), ?, ?)";
        binds.emplace_back(link.id);
    }
    detail::insertOne(c->db, c->prepare(sql, binds));
    // last_insert_rowid is kept per connection, so it is read before `c` is given up.
    return link.id != 0 ? link.id : sqlite3_last_insert_rowid(c->db);
}

std::optional<ShareLink> SqliteRecordStore::linkByDigest(const std::string &digest) {
    auto c = lease();
    sqlite3_stmt *st = c->prepare(std::string(kLinkColumns) + " WHERE digest = ?", {digest});
    StepGuard guard{st};
    if (sqlite3_step(st) != SQLITE_ROW) return std::nullopt;
    return linkRow(st);
}

std::vector<ShareLink> SqliteRecordStore::links(std::int64_t questionnaireId) {
    std::vector<ShareLink> out;
    auto c = lease();
    sqlite3_stmt *st =
        c->prepare(std::string(kLinkColumns) + " WHERE questionnaire_id = ? ORDER BY id", {questionnaireId});
    StepGuard guard{st};
    while (sqlite3_step(st) == SQLITE_ROW)
        out.push_back(linkRow(st));
    return out;
}

// Asking for the questionnaire as well as the link keeps one questionnaire's caller from closing
// another's link. SQLite counts matched rows even if their values stay the same, so closing a
// closed link again still returns true.
bool SqliteRecordStore::closeLink(std::int64_t questionnaireId, std::int64_t linkId) {
    auto c = lease();
    std::lock_guard lock(m_writeMutex);
    sqlite3_stmt *st =
        c->prepare("UPDATE share_links SET open = 0 WHERE id = ? AND questionnaire_id = ?", {linkId, questionnaireId});
    {
        StepGuard guard{st};
        if (sqlite3_step(st) != SQLITE_DONE) fail(c->db, "database");
    }
    return sqlite3_changes(c->db) > 0;
}

} // namespace tolvane::server
