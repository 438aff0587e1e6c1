#pragma once

#include "core/admin/admin_rules.h"

#include <QDialog>
#include <functional>
#include <optional>

class QCalendarWidget;
class QLabel;
class QPushButton;

namespace tolvane {

// The date-range picker: two months side by side; the first day clicked starts the range and
// the second ends it (clicking a day before the start starts again there). Days outside the
// offered bounds cannot be chosen. Opens without a preselected range; "Save" hands the range
// on, "Cancel" (or closing) hands nothing.
class DateRangeDialog : public QDialog {
    Q_OBJECT
public:
    DateRangeDialog(const DateRange &offered, QWidget *parent);

    // What clicking days does: the first click picks the start, the next the end.
    void pickDay(const QDate &day);
    void setRange(const DateRange &range);
    std::optional<DateRange> range() const;
    QPushButton *saveButton() const { return m_save; }

    // Opens a picker over `parent` without blocking; `chosen` runs with the range after "Save".
    static DateRangeDialog *pick(QWidget *parent, const DateRange &offered, std::function<void(DateRange)> chosen);

private:
    void _showSelection();
    void _followPage(QCalendarWidget *moved, int year, int month);

    DateRange m_offered;
    QDate m_start;
    QDate m_end;
    QCalendarWidget *m_left;
    QCalendarWidget *m_right;
    QLabel *m_summary;
    QPushButton *m_save;
    bool m_syncing = false;
};

} // namespace tolvane
