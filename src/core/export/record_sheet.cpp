/*
 * Turns a JSON list of records into sheet rows, with a table of columns deciding which member
 * fills each cell. The constructor splits that table into the keys that `row` looks up and the
 * titles and kinds that `columns()` hands to a writer. Both lists keep the same order, so a cell's
 * position finds its title.
 */
#include "core/export/record_sheet.h"

namespace tolvane {

// Anything but a JSON array becomes an empty one, giving a sheet with titles and no rows.
RecordSheet::RecordSheet(Json records, QList<RecordColumn> columns)
    : m_records(records.is_array() ? std::move(records) : Json::array()), m_keys(std::move(columns)) {
    // Reads `m_keys` because `columns` has already been moved from.
    for (const RecordColumn &column : m_keys)
        m_columns.append({column.title, column.kind});
}

void RecordSheet::row(qint64 index, QStringList &cells) const {
    cells.clear();
    // Unchecked access: `index` must lie from 0 to `rowCount()` - 1.
    const Json &record = m_records[size_t(index)];
    for (const RecordColumn &column : m_keys) {
        const Json &value = member(record, column.key.c_str());
        // A null still adds an empty cell; skipping it would shift later values under the wrong
        // titles.
        cells << (value.is_null() ? QString() : jsonToText(value));
    }
}

// IDs are Text because Auto would store one such as "12345" as a number.
QList<RecordColumn> incomeColumns() {
    return {{QStringLiteral("Date"), "date", CellKind::DateTime},
            {QStringLiteral("User name"), "userName", CellKind::Text},
            {QStringLiteral("User ID"), "userId", CellKind::Text},
            {QStringLiteral("Amount"), "amount", CellKind::Money},
            {QStringLiteral("Details"), "details", CellKind::Text},
            {QStringLiteral("Status"), "status", CellKind::Text},
            {QStringLiteral("Agent"), "agentName", CellKind::Text},
            {QStringLiteral("ID"), "id", CellKind::Text}};
}

QList<RecordColumn> expenseColumns() {
    return {{QStringLiteral("Date"), "date", CellKind::DateTime},
            {QStringLiteral("Name"), "name", CellKind::Text},
            {QStringLiteral("Details"), "details", CellKind::Text},
            {QStringLiteral("Amount"), "amount", CellKind::Money},
            {QStringLiteral("Status"), "status", CellKind::Text},
            {QStringLiteral("User name"), "userName", CellKind::Text},
            {QStringLiteral("User ID"), "userId", CellKind::Text},
            {QStringLiteral("ID"), "id", CellKind::Text}};
}

// "Created" shows the member `date`.
QList<RecordColumn> userColumns() {
    return {
        {QStringLiteral("ID"), "id", CellKind::Text},         {QStringLiteral("Name"), "name", CellKind::Text},
        {QStringLiteral("Email"), "email", CellKind::Text},   {QStringLiteral("Mobile"), "mobile", CellKind::Text},
        {QStringLiteral("Role"), "role", CellKind::Text},     {QStringLiteral("Username"), "username", CellKind::Text},
        {QStringLiteral("Status"), "status", CellKind::Text}, {QStringLiteral("Created"), "date", CellKind::DateTime}};
}

} // namespace tolvane
