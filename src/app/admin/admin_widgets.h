#pragma once

#include "app/widgets/icons.h"
#include "core/json/json.h"

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMargins>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLineEdit;

namespace tolvane {

class Workflow;

// A rounded label with white text on `color` (a record's status).
QLabel *statusChip(const QString &text, QColor color, QWidget *parent = nullptr);

// A bordered list item: a bold first line, grey lines under it, widgets at the end.
QFrame *recordTile(const QString &title, const QString &subtitle, const QList<QWidget *> &trailing,
                   QWidget *parent = nullptr, const QPixmap &leading = {});

// A row's "Edit" and "Delete" buttons; "Delete" is disabled while `deleting` runs.
QList<QWidget *> editDeleteButtons(std::function<void()> edit, std::function<void()> remove, Workflow *deleting);

// "Previous", the bold "Page i of n" and "Next".
class PagingRow : public QWidget {
    Q_OBJECT
public:
    explicit PagingRow(QWidget *parent = nullptr);
    void show(int pageIndex, qint64 total, bool previousEnabled, bool nextEnabled);
    QPushButton *previous() const { return m_previous; }
    QPushButton *next() const { return m_next; }
    QString text() const { return m_text->text(); }

private:
    QPushButton *m_previous;
    QLabel *m_text;
    QPushButton *m_next;
};

// A failed load in place of a list: the reason as a sentence and a "Retry" button. Hidden at
// first.
class FailureLine : public QWidget {
    Q_OBJECT
public:
    explicit FailureLine(QWidget *parent = nullptr);
    // Shows `message`, or hides the line when it is empty.
    void showFailure(const QString &message);
    QString text() const { return m_text->text(); }
    QPushButton *retry() const { return m_retry; }

private:
    QLabel *m_text;
    QPushButton *m_retry;
};

// A centred grey text (an empty list).
QWidget *centredText(const QString &text, QWidget *parent = nullptr);
// A centred progress indicator.
QWidget *loadingPane(QWidget *parent = nullptr);

// A frameless scrolling column of record rows; `rows` receives the layout the rows go into.
QWidget *recordList(QVBoxLayout *&rows, const QMargins &margins, QWidget *parent);

// The three states of a server-paged list: page 0 the empty text, 1 the rows (laid out in
// `rows`), 2 the progress indicator.
QStackedWidget *recordListStack(const QString &emptyText, QVBoxLayout *&rows, QWidget *parent);

// A small modal question with "Cancel" and a red confirming button; `onConfirm` runs when
// that button is pressed. Opened without blocking.
void confirmDialog(QWidget *parent, const QString &title, const QString &text, const QString &confirmText,
                   std::function<void()> onConfirm);

// A search field with a search symbol and `hint` as its hint and accessible name.
QLineEdit *adminSearchField(const QString &hint, QWidget *parent);
// The grey line under a search field that names the date range in force (hidden at first).
QLabel *dateFilterLine(QWidget *parent);

// Colours of the status chips and the charts.
QColor chipGreen();
QColor chipOrange();

} // namespace tolvane
