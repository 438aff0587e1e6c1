/*
 * Lets a range of days be picked on two linked month calendars. Clicks go to pickDay(), which
 * moves between no start, a start alone and a complete range; _showSelection() then repaints the
 * calendars, the summary and the state of "Save" from m_start and m_end. Paging one calendar makes
 * _followPage() move the other, after which the days are painted again. pick() opens the dialog
 * and passes range() to the caller's function once it is accepted.
 */
#include "app/admin/date_range_dialog.h"

#include "app/widgets/theme.h"
#include "core/base/display_format.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

DateRangeDialog::DateRangeDialog(const DateRange &offered, QWidget *parent) : QDialog(parent), m_offered(offered) {
    setObjectName(QStringLiteral("dateRangeDialog"));
    setWindowTitle(QStringLiteral("Select date range"));
    setAccessibleName(QStringLiteral("Select date range"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto *heading = new QLabel(QStringLiteral("Select date range"), this);
    heading->setProperty("role", "title");
    m_summary = new QLabel(this);
    m_summary->setProperty("role", "subtitle");
    layout->addWidget(heading);
    layout->addWidget(m_summary);

    const ColorScheme &c = appColors();
    auto *months = new QHBoxLayout;
    months->setSpacing(16);
    // Also adds the calendar to the row, so the order of the two calls below decides which one
    // stands on the left.
    auto makeCalendar = [&](const QString &name) {
        auto *cal = new QCalendarWidget(this);
        cal->setAccessibleName(name);
        cal->setMinimumDate(m_offered.first);
        cal->setMaximumDate(m_offered.last);
        cal->setGridVisible(false);
        cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        cal->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
        cal->setMinimumSize(300, 260);
        // The weekend is the locale's (Friday and Saturday in much of the Arab world), not
        // Saturday and Sunday everywhere.
        const QList<Qt::DayOfWeek> working = cal->locale().weekdays();
        // All seven days, 1 (Monday) to 7 (Sunday), get a colour, because Qt paints Saturday and
        // Sunday red by default and a day left out would keep that.
        for (int d = Qt::Monday; d <= Qt::Sunday; ++d) {
            QTextCharFormat format;
            format.setForeground(working.contains(Qt::DayOfWeek(d)) ? c.onSurface : c.error);
            cal->setWeekdayTextFormat(Qt::DayOfWeek(d), format);
        }
        cal->setStyleSheet(
            QStringLiteral("QCalendarWidget QWidget#qt_calendar_navigationbar { background: %1; }"
                           "QCalendarWidget QToolButton { color: %2; background: transparent; font-weight: 600; }"
                           "QCalendarWidget QAbstractItemView { selection-background-color: %3; "
                           "selection-color: %2; }")
                .arg(c.primaryContainer.name(), c.onPrimaryContainer.name(), c.outlineVariant.name()));
        // Plain chevrons instead of the style's arrow pictures.
        for (auto [name, text] :
             {std::pair{"qt_calendar_prevmonth", "\u2039"}, std::pair{"qt_calendar_nextmonth", "\u203A"}}) {
            // These are the object names of Qt's own child buttons. If one is not found, the check
            // leaves that arrow as Qt draws it.
            if (auto *button = cal->findChild<QToolButton *>(QLatin1String(name))) {
                button->setIcon(QIcon());
                button->setText(QString::fromUtf8(text));
                button->setStyleSheet(QStringLiteral("font-size: 22px; padding: 0 10px;"));
                button->setAccessibleName(QLatin1String(name) == QLatin1String("qt_calendar_prevmonth")
                                              ? QStringLiteral("Previous month")
                                              : QStringLiteral("Next month"));
            }
        }
        months->addWidget(cal);
        connect(cal, &QCalendarWidget::clicked, this, &DateRangeDialog::pickDay);
        // Brings in the keyboard: pressing Enter on a day picks it as a click does.
        connect(cal, &QCalendarWidget::activated, this, &DateRangeDialog::pickDay);
        return cal;
    };
    m_left = makeCalendar(QStringLiteral("First month"));
    m_right = makeCalendar(QStringLiteral("Second month"));
    layout->addLayout(months);
    // Opens on the current month and the one after, within the offered days.
    QDate shown = QDate::currentDate();
    // If today lies outside the offered days, the nearest offered day takes its place.
    if (shown > m_offered.last) shown = m_offered.last;
    if (shown < m_offered.first) shown = m_offered.first;
    QDate rightMonth = shown.addMonths(1);
    // When a month after the shown day is past the offer, the pair moves back by one. With 15
    // March as both today and the last offered day, 15 April is too late, so February and March
    // show.
    if (rightMonth > m_offered.last) {
        rightMonth = shown;
        shown = shown.addMonths(-1);
    }
    m_left->setCurrentPage(shown.year(), shown.month());
    m_right->setCurrentPage(rightMonth.year(), rightMonth.month());
    // Connected only after the first pages are set: a page change emits this signal at once, and
    // _showSelection() uses m_save, which is created further down.
    connect(m_left, &QCalendarWidget::currentPageChanged, this, [this](int y, int m) {
        _followPage(m_left, y, m);
        _showSelection();
    });
    connect(m_right, &QCalendarWidget::currentPageChanged, this, [this](int y, int m) {
        _followPage(m_right, y, m);
        _showSelection();
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setProperty("variant", "text");
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setAccessibleName(QStringLiteral("Save"));
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &QDialog::accept);
    _showSelection();
}

// The two months stay next to each other when either one is paged.
void DateRangeDialog::_followPage(QCalendarWidget *moved, int year, int month) {
    // Paging the other calendar emits its own signal, which leads back here while the first call
    // is still running. The flag ends that inner call, so the calendar the user moved is not paged
    // in turn.
    if (m_syncing) return;
    m_syncing = true;
    // Counting from the first of the month carries over the year: December 2025 on the left gives
    // January 2026 on the right.
    const QDate first(year, month, 1);
    if (moved == m_left) {
        const QDate next = first.addMonths(1);
        m_right->setCurrentPage(next.year(), next.month());
    } else {
        const QDate previous = first.addMonths(-1);
        m_left->setCurrentPage(previous.year(), previous.month());
    }
    m_syncing = false;
}

void DateRangeDialog::pickDay(const QDate &day) {
    // pickDay() is public, so the bounds are checked here and not left to the calendars' limits. A
    // refused day changes nothing.
    if (!day.isValid() || day < m_offered.first || day > m_offered.last) return;
    // Clicks on 10, 14 and 12 March give a start of 10, then 10 to 14, then a new start of 12 with
    // no end. After 10, a click on 7 moves the start to 7, while a second click on 10 makes a
    // one-day range.
    if (!m_start.isValid() || m_end.isValid() || day < m_start) {
        m_start = day;
        m_end = QDate();
    } else {
        m_end = day;
    }
    _showSelection();
}

// Replaces both ends; with both valid, the next pickDay() begins a new range.
void DateRangeDialog::setRange(const DateRange &range) {
    m_start = range.first;
    m_end = range.last;
    _showSelection();
}

// A start alone counts as a one-day range, such as 10 to 10 March, which is why "Save" needs only
// a start.
std::optional<DateRange> DateRangeDialog::range() const {
    if (!m_start.isValid()) return std::nullopt;
    return DateRange{m_start, m_end.isValid() ? m_end : m_start};
}

// Setting a day's format replaces the one it had, so the order matters: dimmed neighbours first,
// then the range, then its two ends. A chosen day in a neighbouring month therefore shows as
// chosen, not dimmed. The dimming depends on the months shown, so this has to run after paging as
// well as after a pick.
void DateRangeDialog::_showSelection() {
    const ColorScheme &c = appColors();
    for (QCalendarWidget *cal : {m_left, m_right}) {
        cal->setDateTextFormat(QDate(), QTextCharFormat()); // clears every day's format
        // The neighbouring months' days that fill the grid are dimmed (the grid shows at most
        // two weeks of them).
        const QDate first(cal->yearShown(), cal->monthShown(), 1);
        QTextCharFormat outside;
        outside.setForeground(c.outline);
        // For June this covers 31 May back to 18 May and 1 July on to 14 July.
        for (int i = 1; i <= 14; ++i) {
            cal->setDateTextFormat(first.addDays(-i), outside);
            cal->setDateTextFormat(first.addMonths(1).addDays(i - 1), outside);
        }
        if (m_start.isValid()) {
            // Until an end is picked the start stands for both, so the loop runs once and a single
            // day is marked.
            const QDate last = m_end.isValid() ? m_end : m_start;
            QTextCharFormat inside;
            inside.setBackground(c.primaryContainer);
            inside.setForeground(c.onPrimaryContainer);
            QTextCharFormat end;
            end.setBackground(c.primary);
            end.setForeground(Qt::white);
            end.setFontWeight(QFont::DemiBold);
            for (QDate d = m_start; d <= last; d = d.addDays(1))
                cal->setDateTextFormat(d, inside);
            cal->setDateTextFormat(m_start, end);
            cal->setDateTextFormat(last, end);
        }
    }
    if (!m_start.isValid())
        m_summary->setText(QStringLiteral("Start date - End date"));
    else
        m_summary->setText(formatDay(m_start) + QStringLiteral(" - ") +
                           (m_end.isValid() ? formatDay(m_end) : QStringLiteral("End date")));
    m_save->setEnabled(m_start.isValid());
}

// The dialog deletes itself after closing, so the returned pointer is good only while it is open.
// `parent` must not be null, as it is also the context of the connection; if it is destroyed,
// `chosen` no longer runs.
DateRangeDialog *DateRangeDialog::pick(QWidget *parent, const DateRange &offered,
                                       std::function<void(DateRange)> chosen) {
    auto *dialog = new DateRangeDialog(offered, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Reading the dialog here works because its deletion on close is deferred to the event loop,
    // after this signal.
    connect(dialog, &QDialog::accepted, parent, [dialog, chosen = std::move(chosen)] {
        if (const auto range = dialog->range()) chosen(*range);
    });
    dialog->open();
    return dialog;
}

} // namespace tolvane
