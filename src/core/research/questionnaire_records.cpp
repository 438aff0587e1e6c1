/*
 * Keeps a weak table from id to shared record. share() asks live() first and inserts only when no
 * live object is found, so an object lasts as long as its holders outside the table keep it.
 */
#include "core/research/questionnaire_records.h"

namespace tolvane {

namespace {

QString idOf(const Json &record) {
    return jsonToText(member(record, "id"));
}

} // namespace

std::shared_ptr<Json> QuestionnaireRecords::share(Json record) {
    const QString id = idOf(record);
    if (auto held = live(id)) return held;
    // The id was read before this move, which empties `record`.
    auto shared = std::make_shared<Json>(std::move(record));
    // Records nobody holds any more are forgotten as new ones come.
    for (auto it = m_records.begin(); it != m_records.end();)
        it = it->expired() ? m_records.erase(it) : std::next(it);
    m_records.insert(id, shared);
    return shared;
}

std::shared_ptr<Json> QuestionnaireRecords::live(const QString &id) const {
    auto it = m_records.constFind(id);
    return it == m_records.constEnd() ? nullptr : it->lock();
}

void QuestionnaireRecords::forget(const QString &id) {
    m_records.remove(id);
}

void QuestionnaireRecords::rename(const QString &from, const QString &to) {
    // take() drops the entry for `from` even when its object has gone; a live one replaces
    // whatever `to` pointed at.
    const std::weak_ptr<Json> held = m_records.take(from);
    if (!held.expired()) m_records.insert(to, held);
}

} // namespace tolvane
