// The record store in PostgreSQL: the schema, queries and writes. A query reads the members'
// text forms kept beside each record (detail::textForms), never the record's text itself.

#include "server/records/postgres_record_store.h"

#include "server/records/record_store_internal.h"

#include <iostream>

namespace tolvane::server {

using detail::foldCase;
using detail::isIndexed;
using detail::searchMembers;
using detail::storedText;

namespace {

const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS records ("
    " seq bigserial PRIMARY KEY,"
    " tbl text NOT NULL,"
    " id bigint NOT NULL,"
    " body text NOT NULL,"
    " forms jsonb NOT NULL,"
    " date_key text,"
    " UNIQUE (tbl, id))",
    "CREATE INDEX IF NOT EXISTS records_date ON records (tbl, date_key)",
    "CREATE TABLE IF NOT EXISTS submissions ("
    " seq bigserial PRIMARY KEY,"
    " questionnaire_id bigint NOT NULL,"
    " submission_id text NOT NULL,"
    " body text NOT NULL,"
    " UNIQUE (questionnaire_id, submission_id))",
    "CREATE TABLE IF NOT EXISTS share_links ("
    " id bigserial PRIMARY KEY,"
    " questionnaire_id bigint NOT NULL,"
    " digest text NOT NULL UNIQUE,"
    " created_by text NOT NULL,"
    " created bigint NOT NULL,"
    " open boolean NOT NULL,"
    " closes bigint,"
    " max_answers bigint,"
    " answers bigint NOT NULL)",
    "CREATE INDEX IF NOT EXISTS share_links_questionnaire ON share_links (questionnaire_id)",
};

// Valid UTF-8 without NUL: what PostgreSQL's text can hold. A filter value that is not can
// match no stored form.
bool storable(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == 0) return false;
        const int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (int k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += size_t(len);
    }
    return true;
}

// The text forms as jsonb accepts them: a form holding U+0000 (which PostgreSQL text cannot
// hold) is left out, so no filter matches it.
std::string formsText(const Json &record) {
    Json forms = detail::textForms(record);
    for (auto it = forms.begin(); it != forms.end();) {
        if (it->is_string() && it->get_ref<const std::string &>().find('\0') != std::string::npos) {
            it = forms.erase(it);
        } else {
            ++it;
        }
    }
    return forms.dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct Where {
    std::string sql;
    std::vector<PgParam> params;
    std::string param(PgParam p) {
        params.push_back(std::move(p));
        return "$" + std::to_string(params.size());
    }
};

// The member's form as a filter compares it (true and false as words).
std::string formSql(Where &w, const std::string &name) {
    if (isIndexed(name)) return "(forms ->> '" + name + "')"; // as the index is written
    return "(forms ->> " + w.param(name) + ")";
}

Where buildWhere(const std::string &table, const Query &q) {
    Where w;
    w.sql = " WHERE tbl = " + w.param(table);
    for (const auto &[name, value] : q.filters) {
        detail::checkMemberName(name);
        if (!storable(name) || !storable(value)) {
            w.sql += " AND false";
            continue;
        }
        w.sql += " AND " + formSql(w, name) + " = " + w.param(value);
    }
    if (q.search && !q.search->empty()) {
        std::string needle = foldCase(*q.search);
        needle.resize(std::min(needle.size(), needle.find('\0'))); // as SQLite reads it: up to a NUL
        const std::string n = w.param(needle);
        std::string any;
        for (const auto &m : searchMembers(table)) {
            // A search reads true and false as 1 and 0, as SQLite's JSON functions give them.
            const std::string form = "CASE jsonb_typeof(forms -> '" + m +
                                     "') WHEN 'boolean' THEN CASE WHEN (forms ->> '" + m +
                                     "') = 'true' THEN '1' ELSE '0' END ELSE forms ->> '" + m + "' END";
            any += (any.empty() ? "" : " OR ") + std::string("strpos(lower(") + form + "), " + n + ") > 0";
        }
        w.sql += " AND (" + any + ")";
    }
    if (q.from) w.sql += " AND date_key >= " + w.param(*q.from);
    if (q.before) w.sql += " AND date_key < " + w.param(*q.before);
    return w;
}

std::string emailKeySql(const std::string &expr) {
    return asciiLowerSql("btrim(" + expr + ", ' ')");
}

} // namespace

PostgresRecordStore::PostgresRecordStore(const std::string &url) : m_pool(url) {
    auto c = m_pool.lease();
    c->transaction([&] {
        c->exec("SELECT pg_advisory_xact_lock($1)", {std::to_string(kSchemaLock)});
        for (const char *sql : kSchema)
            c->exec(sql);
        for (const char *m : detail::kIndexedMembers)
            c->exec(std::string("CREATE INDEX IF NOT EXISTS records_") + m + " ON records (tbl, (forms ->> '" + m +
                    "'))");
        c->exec("CREATE INDEX IF NOT EXISTS records_email_key ON records (tbl, (" + emailKeySql("forms ->> 'email'") +
                "))");
    });
    // Searches lower the case of every character, as this server does with SQLite; a database
    // whose character type is C lowers only ASCII letters.
    const PgResult ctype = c->exec("SHOW lc_ctype");
    const std::string_view t = ctype.text(0, 0);
    if (t == "C" || t == "POSIX")
        std::cerr << "tolvane-server: warning: the database's LC_CTYPE is " << t
                  << ", so searches ignore the case of ASCII letters only (create it with a UTF-8 locale)\n";
}

std::vector<PgParam> PostgresRecordStore::rowOf(const std::string &table, std::int64_t id, const Json &record) {
    return {table, std::to_string(id), storedText(record), formsText(record), detail::recordDateKey(record)};
}

std::string PostgresRecordStore::insertOn(PgConnection &c, const std::string &table, std::int64_t id,
                                          const Json &record) {
    std::vector<PgParam> row = rowOf(table, id, record);
    std::string text = *row[2];
    try {
        c.exec("INSERT INTO records(tbl, id, body, forms, date_key) VALUES($1, $2, $3, $4::jsonb, $5)", row);
    } catch (const PgError &e) {
        if (e.uniqueViolation()) throw RequestError(409, "a record with this id already exists");
        throw;
    }
    return text;
}

// ---- Reads ------------------------------------------------------------------------------------

std::string PostgresRecordStore::list(const std::string &table, const Query &query) {
    Where w = buildWhere(table, query);
    const std::string limit = w.param(query.limit ? PgParam(std::to_string(*query.limit)) : std::nullopt);
    const std::string offset = w.param(std::to_string(query.offset.value_or(0)));
    auto c = m_pool.lease();
    const PgResult r = c->exec("SELECT body FROM records" + w.sql + " ORDER BY seq LIMIT " + limit +
                                   "::bigint OFFSET " + offset + "::bigint",
                               w.params);
    std::string out = "[";
    for (int i = 0; i < r.rows(); ++i) {
        if (i) out += ',';
        out += r.text(i, 0);
    }
    return out + "]";
}

std::int64_t PostgresRecordStore::count(const std::string &table, const Query &query) {
    Where w = buildWhere(table, query);
    auto c = m_pool.lease();
    return c->exec("SELECT count(*) FROM records" + w.sql, w.params).number(0, 0);
}

std::optional<std::string> PostgresRecordStore::find(const std::string &table, std::int64_t id) {
    auto c = m_pool.lease();
    const PgResult r = c->exec("SELECT body FROM records WHERE tbl = $1 AND id = $2", {table, std::to_string(id)});
    if (r.rows() == 0) return std::nullopt;
    return std::string(r.text(0, 0));
}

std::optional<Json> PostgresRecordStore::userByEmail(const std::string &email) {
    if (!storable(email)) return std::nullopt;
    auto c = m_pool.lease();
    const PgResult r = c->exec("SELECT body FROM records WHERE tbl = 'users' AND " + emailKeySql("forms ->> 'email'") +
                                   " = " + emailKeySql("$1") + " ORDER BY seq LIMIT 1",
                               {email});
    if (r.rows() == 0) return std::nullopt;
    return Json::parse(r.text(0, 0));
}

std::vector<std::pair<std::int64_t, std::string>> PostgresRecordStore::userEmails() {
    std::vector<std::pair<std::int64_t, std::string>> users;
    auto c = m_pool.lease();
    const PgResult r =
        c->exec("SELECT id, coalesce(forms ->> 'email', '') FROM records WHERE tbl = 'users' ORDER BY seq", {});
    for (int i = 0; i < r.rows(); ++i)
        users.emplace_back(r.number(i, 0), std::string(r.text(i, 1)));
    return users;
}

// ---- Writes -----------------------------------------------------------------------------------

std::string PostgresRecordStore::insert(const std::string &table, const Json &record) {
    const std::int64_t id = detail::requireId(record);
    auto c = m_pool.lease();
    return insertOn(*c, table, id, record);
}

std::string PostgresRecordStore::change(const std::string &table, std::int64_t id,
                                        const std::function<void(Json &)> &edit) {
    auto c = m_pool.lease();
    std::string text;
    c->transaction([&] {
        // The row stays locked until the commit: a change from any process waits for this one
        // and then reads what it wrote.
        const PgResult r =
            c->exec("SELECT body FROM records WHERE tbl = $1 AND id = $2 FOR UPDATE", {table, std::to_string(id)});
        if (r.rows() == 0) throw RequestError(404, "no such record");
        Json record = Json::parse(r.text(0, 0));
        edit(record);
        std::vector<PgParam> row = rowOf(table, id, record);
        text = *row[2];
        c->exec("UPDATE records SET body = $3, forms = $4::jsonb, date_key = $5 WHERE tbl = $1 AND id = $2", row);
    });
    return text;
}

bool PostgresRecordStore::remove(const std::string &table, std::int64_t id) {
    auto c = m_pool.lease();
    bool removed = false;
    c->transaction([&] {
        removed = c->exec("DELETE FROM records WHERE tbl = $1 AND id = $2", {table, std::to_string(id)}).changed() > 0;
        if (table == "questionnaires") {
            c->exec("DELETE FROM submissions WHERE questionnaire_id = $1", {std::to_string(id)});
            c->exec("DELETE FROM share_links WHERE questionnaire_id = $1", {std::to_string(id)});
        }
    });
    return removed;
}

} // namespace tolvane::server
