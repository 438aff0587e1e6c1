/*
 * Shows one questionnaire's questions as cards and changes them through dialogs, with an optional
 * password lock on top. The page works on its own list of questions and on a record it shares with
 * its opener: an accepted change goes into the list, then into the record, then onto the screen,
 * and last to the write workflow. Lock changes skip the list, alter the record directly and are
 * also sent to the backend. Actions that need the lock password are passed on as callbacks,
 * because the password may have to be checked by the backend, whose answer comes later.
 */
#include "app/research/edit_questionnaire.h"

#include "app/frame/my_app.h"
#include "app/research/research_dialogs.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/floating_button.h"
#include "app/widgets/icon_button.h"
#include "app/widgets/icons.h"
#include "app/widgets/loading_overlay.h"
#include "app/widgets/theme.h"
#include "core/app_context.h"
#include "core/research/publication_queue.h"
#include "core/research/publishing.h"
#include "core/research/question_entries.h"
#include "core/research/research_workflows.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {

// The type of an entry. A type that is absent or not a string counts as "openEnded", so {"type":
// 3} gives "openEnded"; an unknown string such as "rating" comes back unchanged, and callers must
// cope with it.
QString typeOf(const Json &entry) {
    const Json &type = member(entry, "type");
    return type.is_string() ? fromStd(type.get<std::string>()) : QStringLiteral("openEnded");
}

} // namespace

EditQuestionnaire::EditQuestionnaire(MyApp &app, std::shared_ptr<Json> record, QWidget *parent)
    : QWidget(parent), m_app(app), m_record(std::move(record)) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(QStringLiteral("Edit Questionnaire"));
    Json &rec = *m_record;
    // The record is replaced in place, so everyone who shares it sees the change; the lines below
    // set members by key and need an object.
    if (!rec.is_object()) rec = Json::object();
    const Json &questions = member(rec, "questions");
    // This is the working copy that the cards and dialogs use. It does not follow the record by
    // itself, so each change has to be copied back under "questions" before write().
    if (questions.is_array()) m_questions = questions;
    // A null password becomes empty text. On a locked record an empty password makes
    // withLockPassword() ask the backend.
    if (member(rec, "password").is_null()) rec["password"] = "";
    m_writes = new QuestionnaireWriteWorkflow(app.context(), this);
    m_lockCheck = new LockCheckWorkflow(app.context(), this);
    // The second half of withLockPassword(): the action waits in m_opened while the backend checks
    // the password. It is dropped after either answer, so a later check cannot run it again.
    connect(m_lockCheck, &LockCheckWorkflow::finished, this, [this](bool match) {
        if (match && m_opened)
            m_opened();
        else if (!match)
            m_app.showSnackBar(QStringLiteral("Wrong password!"));
        m_opened = nullptr;
    });
    connect(m_lockCheck, &Workflow::failed, &app.overlay(), &LoadingOverlay::showError);
    m_lockChange = new LockChangeWorkflow(app.context(), this);
    // A lock change that was not sent is mentioned only when a publication of this questionnaire
    // is waiting, since that publication will carry it.
    connect(m_lockChange, &LockChangeWorkflow::finished, this, [this](bool sent) {
        if (!sent && publicationWaiting())
            m_app.showSnackBar(QStringLiteral("The lock will reach the server with the next publication."));
    });
    connect(m_lockChange, &Workflow::failed, &app.overlay(), &LoadingOverlay::showError);
    connect(m_writes, &QuestionnaireWriteWorkflow::finished, this, &EditQuestionnaire::written);
    connect(m_writes, &Workflow::failed, &app.overlay(), &LoadingOverlay::showError);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new AppBar(QStringLiteral("Edit Questionnaire"), this);
    connect(bar->addBackButton(), &QToolButton::clicked, this, [this] { m_app.pop(); });
    m_lock = bar->addAction(QIcon(), QStringLiteral("Lock"));
    m_lock->setObjectName(QStringLiteral("lockAction"));
    // The state is read at the moment of the click, so one connection serves both directions and
    // needs no change when the lock does.
    connect(m_lock, &QToolButton::clicked, this, [this] {
        if (locked())
            _unlockQuestionnaire();
        else
            _lockQuestionnaire();
    });
    layout->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_cardsBox = new QWidget(scroll);
    m_cards = new QVBoxLayout(m_cardsBox);
    m_cards->setContentsMargins(16, 8, 16, 88); // the last card scrolls clear of the floating button
    scroll->setWidget(m_cardsBox);
    layout->addWidget(scroll, 1);

    auto *add = new QToolButton;
    add->setIcon(symbolIcon(Symbol::Plus, appColors().onPrimaryContainer));
    add->setAccessibleName(QStringLiteral("Add question"));
    add->setToolTip(add->accessibleName());
    // No entry and index -1 stand for a new question.
    connect(add, &QToolButton::clicked, this, [this] { _addOrEditQuestion(std::nullopt, -1); });
    auto *save = new QToolButton;
    save->setIcon(symbolIcon(Symbol::Save, appColors().onPrimaryContainer));
    save->setAccessibleName(QStringLiteral("Save questionnaire"));
    save->setToolTip(save->accessibleName());
    connect(save, &QToolButton::clicked, this, [this] { _updateQuestionnaire(); });
    m_fab = new FloatingButton(this);
    m_fab->addButton(add);
    m_fab->addButton(save);
    // Needs the lock button and the card layout, so it comes after both are built.
    render();
}

bool EditQuestionnaire::locked() const {
    return isLocked(*m_record);
}

// Rebuilds the lock button and all cards from the record and the working copy. The buttons on a
// card remember its position, so this must run after every change to the list; otherwise they
// would act on the wrong question.
void EditQuestionnaire::render() {
    const bool isLocked = locked();
    m_lock->setIcon(symbolIcon(isLocked ? Symbol::Lock : Symbol::Unlock, appColors().onSurface));
    m_lock->setAccessibleName(isLocked ? QStringLiteral("Unlock") : QStringLiteral("Lock"));
    m_lock->setToolTip(m_lock->accessibleName());

    // takeAt() returns null once the layout is empty, which ends the loop; the closing stretch
    // goes too. Taking an item does not delete its widget, so both are disposed of here. The old
    // card is hidden because deleteLater() leaves it alive until the event loop runs.
    while (QLayoutItem *item = m_cards->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < int(m_questions.size()); ++i) {
        const Json &q = m_questions[size_t(i)];
        auto *card = new QFrame(m_cardsBox);
        card->setObjectName(QStringLiteral("questionCard"));
        card->setFrameShape(QFrame::StyledPanel);
        auto *row = new QHBoxLayout(card);
        auto *texts = new QVBoxLayout;
        // The number goes in first and the text last, so a "%1" typed into a question is shown as
        // it is. The entry at index 0 reads "1. ...".
        auto *line = new QLabel(QStringLiteral("%1. %2").arg(i + 1).arg(jsonToText(member(q, "question"))), card);
        line->setWordWrap(true);
        QString second;
        // Types other than "openEnded", unknown ones included, show their options; without an
        // array the line is just "Options: ".
        if (typeOf(q) == QStringLiteral("openEnded")) {
            second = QStringLiteral("Open Ended");
        } else {
            QStringList options;
            const Json &opts = member(q, "options");
            if (opts.is_array())
                for (const Json &o : opts)
                    options << jsonToText(o);
            second = QStringLiteral("Options: ") + options.join(QStringLiteral(", "));
        }
        auto *detail = new QLabel(second, card);
        detail->setWordWrap(true);
        texts->addWidget(line);
        texts->addWidget(detail);
        row->addLayout(texts, 1);
        auto *edit = new IconButton(Symbol::Edit, editInk(), QStringLiteral("Edit question"), card);
        auto *remove = new IconButton(Symbol::Delete, appColors().error, QStringLiteral("Delete question"), card);
        // The dialog gets a copy of the entry, and the position tells it later where to put the
        // result.
        connect(edit, &QToolButton::clicked, this, [this, i] {
            if (i < int(m_questions.size())) _addOrEditQuestion(m_questions[size_t(i)], i);
        });
        connect(remove, &QToolButton::clicked, this, [this, i] { _deleteQuestion(i); });
        row->addWidget(edit);
        row->addWidget(remove);
        m_cards->addWidget(card);
    }
    // Takes up the spare height, so that a few cards stay at the top instead of spreading out.
    m_cards->addStretch(1);
}

// Hands over the record, not the working copy: a change to m_questions must already be in the
// record.
void EditQuestionnaire::write() {
    m_writes->write(*m_record);
}

// Serves both adding and editing, depending on whether an entry is given. The dialog is opened
// without blocking and returned while still open; the result is handled in the save handler, and
// the dialog deletes itself when closed.
QDialog *EditQuestionnaire::_addOrEditQuestion(std::optional<Json> existing, int index) {
    auto *dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("questionDialog"));
    const QString title = existing ? QStringLiteral("Edit Question") : QStringLiteral("Add Question");
    dialog->setWindowTitle(title);
    dialog->setAccessibleName(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(420);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 16);
    auto *heading = new QLabel(title, dialog);
    heading->setProperty("role", "title");
    layout->addWidget(heading);

    layout->addWidget(new QLabel(QStringLiteral("Question"), dialog));
    auto *question = new QLineEdit(dialog);
    question->setAccessibleName(QStringLiteral("Question"));
    if (existing) question->setText(jsonToText(member(*existing, "question")));
    layout->addWidget(question);

    auto *type = new QComboBox(dialog);
    type->setAccessibleName(QStringLiteral("Type"));
    type->addItem(QStringLiteral("Single choice (option)"), QStringLiteral("option"));
    type->addItem(QStringLiteral("Multiple choice (checkbox)"), QStringLiteral("checkbox"));
    type->addItem(QStringLiteral("Open ended (openEnded)"), QStringLiteral("openEnded"));
    const QString initial = existing ? typeOf(*existing) : QStringLiteral("openEnded");
    const int at = type->findData(initial);
    // An unknown type is not found (-1), so the box shows the third item, open ended, while the
    // entry's own type is kept separately below.
    type->setCurrentIndex(at >= 0 ? at : 2);
    layout->addWidget(type);

    auto *optionsLabel = new QLabel(QStringLiteral("Options (comma separated)"), dialog);
    auto *options = new QLineEdit(dialog);
    options->setAccessibleName(QStringLiteral("Options (comma separated)"));
    if (existing) {
        QStringList texts;
        const Json &opts = member(*existing, "options");
        if (opts.is_array())
            for (const Json &o : opts)
                texts << jsonToText(o);
        options->setText(texts.join(QLatin1Char(',')));
    }
    layout->addWidget(optionsLabel);
    layout->addWidget(options);
    // The dialog's type: an entry whose type is none of the three keeps it until one is chosen.
    auto chosen = std::make_shared<QString>(initial);
    // The chosen type is held by a shared pointer because this function returns while the dialog
    // is still open. The box's handler and the save handler work on the same string.
    auto showOptions = [optionsLabel, options, chosen] {
        const bool open = *chosen == QStringLiteral("openEnded");
        optionsLabel->setVisible(!open);
        options->setVisible(!open);
    };
    showOptions();
    // Connected only after the initial index is set, so that filling the box does not overwrite an
    // unknown type.
    connect(type, &QComboBox::currentIndexChanged, dialog, [type, chosen, showOptions](int) {
        const QString value = type->currentData().toString();
        *chosen = value.isEmpty() ? QStringLiteral("openEnded") : value;
        showOptions();
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    auto *save = new QPushButton(QStringLiteral("Save"), dialog);
    save->setAccessibleName(QStringLiteral("Save"));
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The dialogs belong to the editor and go with it.
    connect(save, &QPushButton::clicked, dialog, [this, dialog, existing, index, question, options, chosen] {
        // The entry as it was when the dialog opened, or null for a new question.
        const Json *old = existing ? &*existing : nullptr;
        Json entry =
            questionEntry(old, question->text(), *chosen, options->text(), QDateTime::currentMSecsSinceEpoch());
        // The position is checked again at saving time. With three questions, index 2 replaces the
        // third and -1 appends a fourth; an index past the end also appends, so the typed question
        // is not lost.
        if (existing && index >= 0 && index < int(m_questions.size()))
            m_questions[size_t(index)] = entry;
        else
            m_questions.push_back(entry);
        (*m_record)["questions"] = m_questions;
        render();
        write();
        dialog->accept();
        m_app.showSnackBar(QStringLiteral("Question saved!"));
    });
    dialog->open();
    return dialog;
}

// Asks first; nothing changes until the user confirms.
QDialog *EditQuestionnaire::_deleteQuestion(int index) {
    return openConfirmDialog(this, QStringLiteral("Delete Question"),
                             QStringLiteral("Are you sure you want to delete this question?"), QStringLiteral("Delete"),
                             false, [this, index](QDialog *dialog) {
                                 if (index >= 0 && index < int(m_questions.size())) {
                                     // Later questions move up by one: after index 1 of three is
                                     // erased, the card "3." has to become "2.", which render()
                                     // sees to.
                                     m_questions.erase(m_questions.begin() + index);
                                     (*m_record)["questions"] = m_questions;
                                     render();
                                     write();
                                     m_app.showSnackBar(QStringLiteral("Question deleted!"));
                                 }
                                 dialog->accept();
                             });
}

void EditQuestionnaire::_lockQuestionnaire() {
    openPasswordDialog(this, QStringLiteral("Set Lock Password"), QStringLiteral("Lock"),
                       [this](FormDialog *dialog, const QString &typed) {
                           dialog->accept();
                           // An empty password sets no lock; the dialog is already closed and the
                           // record stays as it was.
                           if (typed.isEmpty()) return;
                           // The record changes first, because the redraw, the write and the
                           // message to the backend all read the lock from it.
                           changeLock(*m_record, typed);
                           render();
                           write();
                           sendLock();
                       });
}

// Runs the action only if the typed password is right. With a password in the record the
// comparison is made here and the action runs before this returns; otherwise it may run later, or
// not at all, so callers must put everything that depends on it inside the callback.
void EditQuestionnaire::withLockPassword(const QString &typed, std::function<void()> opened) {
    const Json &password = member(*m_record, "password");
    const QString own = password.is_string() ? fromStd(password.get<std::string>()) : QString();
    // Kept in a member because the action may run after this call has returned, and unlocking
    // passes the password on.
    m_openedWith = typed;
    if (own.isEmpty() && isLocked(*m_record)) {
        // Downloaded locked: only the backend knows the password.
        m_opened = std::move(opened);
        // If the check does not start, the action is dropped, so that the answer to another check
        // cannot run it.
        if (!m_lockCheck->start(serverId(member(*m_record, "id")), typed)) m_opened = nullptr;
        return;
    }
    if (own == typed)
        opened();
    else
        m_app.showSnackBar(QStringLiteral("Wrong password!"));
}

void EditQuestionnaire::_unlockQuestionnaire() {
    openPasswordDialog(this, QStringLiteral("Enter Password to Unlock"), QStringLiteral("Unlock"),
                       [this](FormDialog *dialog, const QString &typed) {
                           dialog->accept();
                           withLockPassword(typed, [this] {
                               // The new password is empty, and the one just accepted goes along
                               // as proof for the backend.
                               changeLock(*m_record, QString(), m_openedWith);
                               render();
                               write();
                               sendLock();
                           });
                       });
}

bool EditQuestionnaire::publicationWaiting() const {
    return m_app.context().publications().waiting(jsonToText(member(*m_record, "id")));
}

// Sends the record's lock state to the backend. If the workflow does not start, this tries again
// every 500 ms until it does; the timer is bound to the page and ends with it.
void EditQuestionnaire::sendLock() {
    // One change at a time: a change made while one is on its way goes with the next one (the
    // record holds the latest state and the proof the backend still needs).
    if (!m_lockChange->start(m_record)) QTimer::singleShot(500, this, [this] { sendLock(); });
}

// Stores the questions at once when unlocked, and only after the right password when locked. The
// lock itself stays in place.
void EditQuestionnaire::_updateQuestionnaire() {
    if (!locked()) {
        (*m_record)["questions"] = m_questions;
        write();
        m_app.showSnackBar(QStringLiteral("Updated!"));
        return;
    }
    openPasswordDialog(this, QStringLiteral("Enter Password"), QStringLiteral("Confirm"),
                       [this](FormDialog *dialog, const QString &typed) {
                           // The backend may answer after the user has closed the dialog; the
                           // guarded pointer is then null and the questions are still written. The
                           // dialog closes only on success, so a wrong password leaves it open for
                           // another try.
                           QPointer<FormDialog> open(dialog);
                           withLockPassword(typed, [this, open] {
                               (*m_record)["questions"] = m_questions;
                               write();
                               if (open) open->accept();
                               m_app.showSnackBar(QStringLiteral("Updated!"));
                           });
                       });
}

} // namespace tolvane
