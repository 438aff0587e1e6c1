// The PostgreSQL record store's submissions and share links (see RecordStore).

#include "server/records/postgres_record_store.h"

namespace tolvane::server {

namespace {

constexpr const char *kLinkColumns =
    "SELECT id, questionnaire_id, digest, created_by, created, open, closes, max_answers, answers FROM share_links";

std::optional<std::int64_t> optionalNumber(const PgResult &r, int row, int column) {
    if (r.isNull(row, column)) return std::nullopt;
    return r.number(row, column);
}

ShareLink linkRow(const PgResult &r, int row) {
    ShareLink l;
    l.id = r.number(row, 0);
    l.questionnaireId = r.number(row, 1);
    l.digest = std::string(r.text(row, 2));
    l.createdBy = std::string(r.text(row, 3));
    l.created = r.number(row, 4);
    l.open = r.text(row, 5) == "t";
    l.closes = optionalNumber(r, row, 6);
    l.maxAnswers = optionalNumber(r, row, 7);
    l.answers = r.number(row, 8);
    return l;
}

PgParam optionalParam(const std::optional<std::int64_t> &v) {
    return v ? PgParam(std::to_string(*v)) : std::nullopt;
}

} // namespace

bool PostgresRecordStore::addSubmission(std::int64_t questionnaireId, const std::string &submissionId,
                                        const std::string &wire) {
    auto c = m_pool.lease();
    return c->exec("INSERT INTO submissions(questionnaire_id, submission_id, body) VALUES($1, $2, $3) "
                   "ON CONFLICT DO NOTHING",
                   {std::to_string(questionnaireId), submissionId, wire})
               .changed() > 0;
}

std::vector<std::string> PostgresRecordStore::submissions(std::int64_t questionnaireId) {
    auto c = m_pool.lease();
    const PgResult r = c->exec("SELECT body FROM submissions WHERE questionnaire_id = $1 ORDER BY seq",
                               {std::to_string(questionnaireId)});
    std::vector<std::string> out;
    out.reserve(size_t(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        out.emplace_back(r.text(i, 0));
    return out;
}

WebAnswer PostgresRecordStore::addWebSubmission(std::int64_t linkId, std::int64_t questionnaireId,
                                                const std::string &submissionId, const std::string &wire,
                                                std::int64_t now) {
    auto c = m_pool.lease();
    WebAnswer result = WebAnswer::Closed;
    const std::string q = std::to_string(questionnaireId);
    c->transaction([&] {
        result = WebAnswer::Closed;
        // The link's row stays locked until the commit, so that answers from every process
        // count against its maximum one after the other.
        const PgResult l = c->exec(std::string(kLinkColumns) + " WHERE id = $1 AND questionnaire_id = $2 FOR UPDATE",
                                   {std::to_string(linkId), q});
        if (c->exec("SELECT 1 FROM submissions WHERE questionnaire_id = $1 AND submission_id = $2", {q, submissionId})
                .rows() > 0) {
            result = WebAnswer::Again;
            return;
        }
        if (l.rows() == 0 || !linkRow(l, 0).takesAnswers(now)) return;
        if (c->exec("INSERT INTO submissions(questionnaire_id, submission_id, body) VALUES($1, $2, $3) "
                    "ON CONFLICT DO NOTHING",
                    {q, submissionId, wire})
                .changed() == 0) {
            result = WebAnswer::Again; // the same submission from another link, just now
            return;
        }
        c->exec("UPDATE share_links SET answers = answers + 1 WHERE id = $1", {std::to_string(linkId)});
        result = WebAnswer::Added;
    });
    return result;
}

std::int64_t PostgresRecordStore::addLink(const ShareLink &link) {
    auto c = m_pool.lease();
    std::vector<PgParam> params{std::to_string(link.questionnaireId),
                                link.digest,
                                link.createdBy,
                                std::to_string(link.created),
                                link.open ? "true" : "false",
                                optionalParam(link.closes),
                                optionalParam(link.maxAnswers),
                                std::to_string(link.answers)};
    std::string sql = "INSERT INTO share_links(questionnaire_id, digest, created_by, created, open, closes, "
                      "max_answers, answers) VALUES($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id";
    if (link.id != 0) {
        sql = "INSERT INTO share_links(questionnaire_id, digest, created_by, created, open, closes, max_answers, "
              "answers, id) VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id";
        params.emplace_back(std::to_string(link.id));
    }
    return c->exec(sql, params).number(0, 0);
}

std::optional<ShareLink> PostgresRecordStore::linkByDigest(const std::string &digest) {
    auto c = m_pool.lease();
    const PgResult r = c->exec(std::string(kLinkColumns) + " WHERE digest = $1", {digest});
    if (r.rows() == 0) return std::nullopt;
    return linkRow(r, 0);
}

std::vector<ShareLink> PostgresRecordStore::links(std::int64_t questionnaireId) {
    auto c = m_pool.lease();
    const PgResult r = c->exec(std::string(kLinkColumns) + " WHERE questionnaire_id = $1 ORDER BY id",
                               {std::to_string(questionnaireId)});
    std::vector<ShareLink> out;
    for (int i = 0; i < r.rows(); ++i)
        out.push_back(linkRow(r, i));
    return out;
}

bool PostgresRecordStore::closeLink(std::int64_t questionnaireId, std::int64_t linkId) {
    auto c = m_pool.lease();
    return c->exec("UPDATE share_links SET open = false WHERE id = $1 AND questionnaire_id = $2",
                   {std::to_string(linkId), std::to_string(questionnaireId)})
               .changed() > 0;
}

} // namespace tolvane::server
