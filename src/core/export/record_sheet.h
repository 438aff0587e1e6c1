#pragma once

#include "core/export/sheet.h"
#include "core/json/json.h"

namespace tolvane {

// One column of a list of records: its title, the member it shows (as text, empty when
// missing or null) and how a workbook holds it.
struct RecordColumn {
    QString title;
    std::string key;
    CellKind kind = CellKind::Auto;
};

// A list of records (objects) as a sheet: one row per record, one column per RecordColumn.
class RecordSheet : public SheetSource {
public:
    RecordSheet(Json records, QList<RecordColumn> columns);

    const QList<SheetColumn> &columns() const override { return m_columns; }
    qint64 rowCount() const override { return qint64(m_records.size()); }
    void row(qint64 index, QStringList &cells) const override;

private:
    Json m_records;
    QList<RecordColumn> m_keys;
    QList<SheetColumn> m_columns;
};

// The columns the administration lists export. The users' holds no secret: neither a
// password nor an API key.
QList<RecordColumn> incomeColumns();
QList<RecordColumn> expenseColumns();
QList<RecordColumn> userColumns();

} // namespace tolvane
