/*
 * Lists the stored questionnaires and starts loading, removing and uploading them through workflow
 * objects, whose signals come back to this page. What is on screen is rebuilt by render() from
 * m_loading and m_records, so whatever changes either of them must call it afterwards. Row actions
 * carry an index into m_records and check its range; work that outlasts the click, such as a
 * dialog, holds the shared record instead of the index.
 */
#include "app/research/questionnaires_page.h"

#include "app/frame/my_app.h"
#include "app/frame/workflow_controls.h"
#include "app/research/edit_questionnaire.h"
#include "app/research/questionnaire_view_page.h"
#include "app/research/research_dialogs.h"
#include "app/widgets/icon_button.h"
#include "app/widgets/icons.h"
#include "app/widgets/loading_overlay.h"
#include "app/widgets/spinner.h"
#include "app/widgets/theme.h"
#include "core/app_context.h"
#include "core/research/publication_queue.h"
#include "core/research/publishing.h"
#include "core/research/research_workflows.h"
#include "core/session/account_workflows.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

namespace tolvane {

namespace {

// A list row: a tap anywhere but on its buttons opens the questionnaire.
class RowFrame : public QFrame {
public:
    RowFrame(std::function<void()> onTap, QWidget *parent) : QFrame(parent), m_onTap(std::move(onTap)) {
        setFrameShape(QFrame::StyledPanel);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // A tap counts on release, and only inside the frame, so pressing a row and dragging off it
    // before letting go opens nothing.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            // The copy keeps the callable alive until the call returns, even if what it runs leads
            // to this row being destroyed.
            auto tap = m_onTap;
            tap();
        }
    }

private:
    std::function<void()> m_onTap;
};

QToolButton *rowButton(QWidget *parent, Symbol symbol, const QString &tip) {
    return new IconButton(symbol, symbol == Symbol::Delete ? appColors().error : appColors().onSurfaceVariant, tip,
                          parent);
}

} // namespace

QuestionnairesPage::QuestionnairesPage(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app) {
    setAccessibleName(QStringLiteral("Questionnaires"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_rowsBox = new QWidget(scroll);
    m_rows = new QVBoxLayout(m_rowsBox);
    m_rows->setContentsMargins(16, 16, 16, 16);
    m_rows->setSpacing(8);
    scroll->setWidget(m_rowsBox);
    layout->addWidget(scroll);

    AppContext &context = m_app.context();
    LoadingOverlay &overlay = m_app.overlay();
    m_user = new CurrentUserWorkflow(context, this);
    m_list = new QuestionnaireListWorkflow(context, this);
    m_delete = new QuestionnaireDeleteWorkflow(context, this);
    m_publish = new QuestionnairePublishWorkflow(context, this);
    connect(m_user, &Workflow::failed, &overlay, &LoadingOverlay::showError);
    // The new list replaces the old one whole. m_loading has to be cleared before render(), which
    // shows nothing but the spinner while it is set.
    connect(m_list, &QuestionnaireListWorkflow::finished, this, [this](const std::vector<Record> &all) {
        m_records = all;
        m_loading = false;
        render();
        emit loaded();
    });
    // A failed read leaves an empty list, not the previous rows, and still emits loaded(), so a
    // listener hears of the end either way.
    connect(m_list, &Workflow::failed, this, [this](const QString &message) {
        m_records.clear();
        m_loading = false;
        render();
        m_app.overlay().showError(message);
        emit loaded();
    });
    connect(m_delete, &QuestionnaireDeleteWorkflow::finished, this, [this] {
        // This compares shared pointers, not contents: the entry dropped is the very object whose
        // removal was started, and another record with equal fields would stay.
        std::erase(m_records, m_removing);
        m_removing.reset();
        render();
    });
    connect(m_delete, &Workflow::failed, &overlay, &LoadingOverlay::showError);
    connect(m_publish, &QuestionnairePublishWorkflow::finished, this, [this] {
        m_app.overlay().showSuccess(QStringLiteral("Questionnaire uploaded successfully!"));
        render();
        emit uploadFinished();
    });
    // Another questionnaire held the id on the server: this one went under a new id.
    connect(m_publish, &QuestionnairePublishWorkflow::renumbered, this, [this](const QString &from, const QString &to) {
        m_app.showSnackBar(
            QStringLiteral("Questionnaire %1 was already on the server: this questionnaire is now %2.").arg(from, to),
            10000);
    });
    connect(m_publish, &Workflow::failed, this, [this](const QString &message) {
        m_app.overlay().showError(message);
        emit uploadFinished();
    });
    // A publication that waited for the backend went on its own: fewer submissions wait.
    connect(&context.publications(), &PublicationQueue::published, this, [this] {
        // While the list is loading there are no rows to refresh; the end of the load draws them
        // with the state of that moment.
        if (!m_loading) render();
    });
    // A waiting publication's state shows on its row.
    connect(&context.publications(), &PublicationQueue::changed, this, [this] {
        if (!m_loading) render();
    });

    render();
    // The start waits for the event loop, so whoever creates the page can connect to loaded()
    // first. With the page as context, the call is dropped if the page is destroyed before then.
    QTimer::singleShot(0, this, [this] {
        m_user->start();
        fetchQuestionnaires();
    });
}

void QuestionnairesPage::fetchQuestionnaires() {
    // A refused start returns before m_loading is set; otherwise the spinner would replace the
    // rows with no load of its own to end it.
    if (!m_list->start()) return;
    m_loading = true;
    render();
}

void QuestionnairesPage::render() {
    // Deleting a layout item does not delete its widget, so the two are handled apart. The widget
    // is hidden at once, to keep it from showing among the new rows, and deleted later, because
    // render() can be reached while that widget is still handling an event. The trailing stretch
    // has no widget, and only its item is freed.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (m_loading) {
        m_rows->addWidget(new Spinner(palette().color(QPalette::Highlight), 36, m_rowsBox), 0, Qt::AlignCenter);
        return;
    }
    if (m_records.empty()) {
        auto *none = new QLabel(QStringLiteral("No questionnaires found"), m_rowsBox);
        none->setAlignment(Qt::AlignCenter);
        m_rows->addWidget(none, 1);
        return;
    }
    // Each handler captures its row number by value, which matches m_records only until the vector
    // changes; the render() after such a change replaces the handlers together with the rows.
    for (int i = 0; i < int(m_records.size()); ++i) {
        const Json &record = *m_records[size_t(i)];
        auto *row = new RowFrame([this, i] { openRecord(i); }, m_rowsBox);
        row->setObjectName(QStringLiteral("questionnaireRow"));
        auto *rowLayout = new QHBoxLayout(row);
        auto *texts = new QVBoxLayout;
        auto *title = new QLabel(questionnaireRowTitle(record), row);
        title->setObjectName(QStringLiteral("rowTitle"));
        title->setProperty("role", "heading");
        QString line = questionnaireRowSubtitle(record);
        const QString waiting = m_app.context().publications().stateText(jsonToText(member(record, "id")));
        // The waiting state is appended to the subtitle only when there is one, so other rows end
        // without a dangling separator.
        if (!waiting.isEmpty()) line += QStringLiteral("  |  ") + waiting;
        auto *subtitle = new QLabel(line, row);
        subtitle->setAccessibleName(line);
        subtitle->setObjectName(QStringLiteral("rowSubtitle"));
        texts->addWidget(title);
        texts->addWidget(subtitle);
        rowLayout->addLayout(texts, 1);
        QToolButton *edit = rowButton(row, Symbol::Edit, QStringLiteral("edit"));
        QToolButton *remove = rowButton(row, Symbol::Delete, QStringLiteral("delete"));
        QToolButton *up = rowButton(row, Symbol::Upload, QStringLiteral("upload"));
        connect(edit, &QToolButton::clicked, this, [this, i] { editRecord(i); });
        connect(remove, &QToolButton::clicked, this, [this, i] { confirmDelete(i); });
        connect(up, &QToolButton::clicked, this, [this, i] { upload(i); });
        // Rows can be rebuilt in the middle of a removal or an upload, so new buttons take their
        // first state from the workflows. One running removal disables the delete button of every
        // row, not just its own, and uploads do the same.
        remove->setEnabled(!m_delete->running());
        up->setEnabled(!m_publish->running());
        disableWhileRunning(m_delete, {remove});
        disableWhileRunning(m_publish, {up});
        rowLayout->addWidget(edit);
        rowLayout->addWidget(remove);
        rowLayout->addWidget(up);
        m_rows->addWidget(row);
    }
    m_rows->addStretch(1);
}

void QuestionnairesPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored, and need no rebuild; only a show made by the program itself does.
    if (!m_loading && !event->spontaneous()) render();
}

void QuestionnairesPage::openRecord(int row) {
    if (row < 0 || row >= int(m_records.size())) return;
    m_app.push(new QuestionnaireView(m_app, m_records[size_t(row)]));
}

void QuestionnairesPage::editRecord(int row) {
    if (row < 0 || row >= int(m_records.size())) return;
    m_app.push(new EditQuestionnaire(m_app, m_records[size_t(row)]));
}

void QuestionnairesPage::confirmDelete(int row) {
    if (row < 0 || row >= int(m_records.size())) return;
    // The dialog's callback holds the record, not the row number. If row 0 went away while the
    // dialog for row 2 was open, index 2 would name the next questionnaire, but the pointer still
    // names the one asked about.
    Record record = m_records[size_t(row)];
    // The dialog belongs to the page and goes with it.
    // Answers not published yet go with it: the question says how many.
    const int waiting = waitingCount(*record);
    // With 1 waiting the text reads "has 1 answer not published yet; deleting it deletes it too",
    // with 3 it reads "has 3 answers" and "deletes them too"; with none the short question is
    // asked.
    const QString question =
        waiting > 0 ? QStringLiteral("This questionnaire has %1 %2 not published yet; deleting it deletes %3 too. "
                                     "Are you sure to delete this Questionnaire")
                          .arg(waiting)
                          .arg(waiting == 1 ? QStringLiteral("answer") : QStringLiteral("answers"),
                               waiting == 1 ? QStringLiteral("it") : QStringLiteral("them"))
                    : QStringLiteral("Are you sure to delete this Questionnaire");
    openConfirmDialog(this, QStringLiteral("delete Questionnaire"), question, QStringLiteral("delete"), true,
                      [this, record](QDialog *dialog) {
                          deleteRecord(record);
                          dialog->accept();
                      });
}

void QuestionnairesPage::deleteRecord(const Record &record) {
    // m_removing is set only after an accepted start, so a refused one cannot overwrite the record
    // that a running removal will erase when it finishes.
    if (!m_delete->start(jsonToText(member(*record, "id")))) return;
    m_removing = record;
}

void QuestionnairesPage::upload(int row) {
    if (row < 0 || row >= int(m_records.size())) return;
    Record record = m_records[size_t(row)];
    // An unlocked questionnaire goes out at once with the default empty password; a locked one
    // goes through the password dialog first.
    if (!isLocked(*record)) {
        publish(record);
        return;
    }
    openPasswordDialog(this, QStringLiteral("Enter Password"), QStringLiteral("Confirm"),
                       [this, record](FormDialog *dialog, const QString &typed) {
                           // A questionnaire downloaded locked holds no password here: the backend,
                           // which keeps it, checks the typed one when the answers arrive.
                           const Json &password = member(*record, "password");
                           // Anything but a string counts as no password held here. With "abc"
                           // stored, typing "abd" stops below and leaves the dialog open for
                           // another try; with nothing stored, "abd" is passed on to publish().
                           const QString own = password.is_string() ? fromStd(password.get<std::string>()) : QString();
                           if (!own.isEmpty() && own != typed) {
                               m_app.showSnackBar(QStringLiteral("Wrong password!"));
                               return;
                           }
                           dialog->accept();
                           publish(record, typed);
                       });
}

// The upload runs to its end once started; a page closed meanwhile lets go of its spinner and
// says nothing.
void QuestionnairesPage::publish(const Record &record, const QString &lockPassword) {
    // The overlay is tied to the run only if the start was accepted, so a refused upload puts up
    // no spinner.
    if (m_publish->start(record, lockPassword)) m_app.overlay().showWhile(m_publish, QStringLiteral("Uploading..."));
}

} // namespace tolvane
