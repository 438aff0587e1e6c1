#include "research/questionnaires_page.h"

#include "app_context.h"
#include "console.h"
#include "error.h"
#include "frame/loading_overlay.h"
#include "frame/my_app.h"
#include "net/db.h"
#include "research/edit_questionnaire.h"
#include "research/publishing.h"
#include "research/questionnaire_view_page.h"
#include "research/research_dialogs.h"
#include "session/session.h"
#include "store/offdb.h"
#include "widgets/spinner.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

namespace tolvane {

namespace {

const QString kTable = QStringLiteral("questionnaires");

// A list row: a tap anywhere but on its buttons opens the questionnaire.
class RowFrame : public QFrame {
public:
    RowFrame(std::function<void()> onTap, QWidget *parent) : QFrame(parent), m_onTap(std::move(onTap)) {
        setFrameShape(QFrame::StyledPanel);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            auto tap = m_onTap;
            tap();
        }
    }

private:
    std::function<void()> m_onTap;
};

QToolButton *rowButton(QWidget *parent, QStyle::StandardPixmap icon, const QString &tip) {
    auto *button = new QToolButton(parent);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    return button;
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
    render();
    QTimer::singleShot(0, this, [this] {
        reloadUser();
        fetchQuestionnaires();
    });
}

QCoro::Task<> QuestionnairesPage::reloadUser() {
    QPointer<QuestionnairesPage> self(this);
    QString failure;
    try {
        co_await m_app.context().session().loadCurrentUser();
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!self || failure.isNull()) co_return;
    m_app.overlay().showError(QStringLiteral("Failed to load user data: ") + failure);
}

QCoro::Task<> QuestionnairesPage::fetchQuestionnaires() {
    QPointer<QuestionnairesPage> self(this);
    m_loading = true;
    render();
    std::vector<Record> records;
    try {
        const Json all = co_await m_app.context().offdb().get(kTable, QString());
        if (!all.is_array()) throw Error(QStringLiteral("The local table is not a list"));
        for (const Json &record : all) records.push_back(std::make_shared<Json>(record));
    } catch (const std::exception &e) {
        consoleLine(QStringLiteral("Error fetching questionnaires: ") + errorText(e));
        records.clear();
    }
    if (!self) co_return;
    m_records = std::move(records);
    m_loading = false;
    render();
    emit loaded();
}

void QuestionnairesPage::render() {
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
    for (int i = 0; i < int(m_records.size()); ++i) {
        const Json &record = *m_records[size_t(i)];
        auto *row = new RowFrame([this, i] { openRecord(i); }, m_rowsBox);
        row->setObjectName(QStringLiteral("questionnaireRow"));
        auto *rowLayout = new QHBoxLayout(row);
        auto *texts = new QVBoxLayout;
        auto *title = new QLabel(questionnaireRowTitle(record), row);
        title->setObjectName(QStringLiteral("rowTitle"));
        title->setProperty("role", "heading");
        auto *subtitle = new QLabel(questionnaireRowSubtitle(record), row);
        subtitle->setObjectName(QStringLiteral("rowSubtitle"));
        texts->addWidget(title);
        texts->addWidget(subtitle);
        rowLayout->addLayout(texts, 1);
        QToolButton *edit = rowButton(row, QStyle::SP_FileDialogDetailedView, QStringLiteral("edit"));
        QToolButton *remove = rowButton(row, QStyle::SP_TrashIcon, QStringLiteral("delete"));
        QToolButton *up = rowButton(row, QStyle::SP_ArrowUp, QStringLiteral("upload"));
        connect(edit, &QToolButton::clicked, this, [this, i] { editRecord(i); });
        connect(remove, &QToolButton::clicked, this, [this, i] { confirmDelete(i); });
        connect(up, &QToolButton::clicked, this, [this, i] { upload(i); });
        rowLayout->addWidget(edit);
        rowLayout->addWidget(remove);
        rowLayout->addWidget(up);
        m_rows->addWidget(row);
    }
    m_rows->addStretch(1);
}

void QuestionnairesPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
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
    Record record = m_records[size_t(row)];
    QPointer<QuestionnairesPage> self(this);
    openConfirmDialog(this, QStringLiteral("delete Questionnaire"), QStringLiteral("Are you sure to delete this Questionnaire"),
                      QStringLiteral("delete"), true, [self, record](QDialog *dialog) {
                          if (self) self->deleteRecord(record);
                          dialog->accept();
                      });
}

QCoro::Task<> QuestionnairesPage::deleteRecord(Record record) {
    QPointer<QuestionnairesPage> self(this);
    const QString id = jsonToText(member(*record, "id"));
    co_await m_app.context().offdb().del(kTable, id);
    if (!self) co_return;
    std::erase(m_records, record);
    render();
}

void QuestionnairesPage::upload(int row) {
    if (row < 0 || row >= int(m_records.size())) return;
    Record record = m_records[size_t(row)];
    const Json &locked = member(*record, "locked");
    if (!(locked.is_string() && locked.get<std::string>() == "true")) {
        publish(record);
        return;
    }
    QPointer<QuestionnairesPage> self(this);
    openPasswordDialog(this, QStringLiteral("Enter Password"), QStringLiteral("Confirm"),
                       [self, record](FormDialog *dialog, const QString &typed) {
                           if (!self) return;
                           const Json &password = member(*record, "password");
                           if (!password.is_string() || fromStd(password.get<std::string>()) != typed) {
                               self->m_app.showSnackBar(QStringLiteral("Wrong password!"));
                               return;
                           }
                           dialog->accept();
                           self->publish(record);
                       });
}

QCoro::Task<> QuestionnairesPage::publish(Record record) {
    QPointer<QuestionnairesPage> self(this);
    QPointer<LoadingOverlay> overlay(&m_app.overlay());
    const QString uploading = QStringLiteral("Uploading...");
    overlay->showMessage(uploading);
    QString failure;
    try {
        auto upload = _uploadQuestionnaire(record);
        co_await std::move(upload);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    // The upload runs to its end once started; a page closed meanwhile only lets go of its
    // spinner and says nothing.
    if (!self) {
        if (overlay) overlay->release(uploading);
        co_return;
    }
    if (failure.isNull()) overlay->showSuccess(QStringLiteral("Questionnaire uploaded successfully!"));
    else overlay->showError(failure);
    emit uploadFinished();
}

QCoro::Task<> QuestionnairesPage::_uploadQuestionnaire(Record record) {
    MyApp &app = m_app;
    Json &local = *record;
    normaliseForPublishing(local);
    Db &db = app.context().db();
    GetArgs lookup;
    lookup.id = serverId(member(local, "id"));
    const Json reply = co_await db.get(kTable, lookup);
    // The record in memory keeps its question list: the server form is built as a copy.
    if (isFirstPublication(reply)) {
        Json body = firstPublicationBody(local);
        requireAccepted(co_await db.post(kTable, std::move(body)));
    } else {
        Json merged = mergedServerCopy(reply, local);
        const qint64 id = serverId(member(merged, "id"));
        requireAccepted(co_await db.update(kTable, id, std::move(merged)));
    }
}

} // namespace tolvane
