/*
 * Lets any number of requests wait for one password dialog. The constructor registers renew() with
 * the database client; each call suspends on the settled signal, and the first one opens the
 * dialog. The workflow's success, a cancel or the destructor emits that signal and so resumes all
 * waiting calls with the same answer. A failed password attempt emits nothing, so they go on
 * waiting.
 */
#include "app/frame/session_renewal.h"

#include "app/frame/my_app.h"
#include "app/frame/workflow_controls.h"
#include "app/widgets/form_dialog.h"
#include "app/widgets/loading_overlay.h"
#include "core/app_context.h"
#include "core/net/db.h"
#include "core/session/account_workflows.h"
#include "core/session/preferences.h"
#include "core/session/session.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <qcoro/qcorosignal.h>

namespace tolvane {

SessionRenewal::SessionRenewal(MyApp &app)
    : QObject(&app), m_app(app), m_workflow(new SessionRenewWorkflow(app.context(), this)) {
    connect(m_workflow, &SessionRenewWorkflow::finished, this, [this] {
        // accept() does not emit rejected, so the handler that settles with false stays out of a
        // successful login.
        if (m_dialog) m_dialog->accept();
        settle(true);
    });
    // A wrong password keeps the dialog open for another try; the reason shows in it.
    connect(m_workflow, &Workflow::failed, this, [this](const QString &message) {
        // The label goes with its dialog, and the pointer is then null; the snack bar still tells
        // the reason.
        if (m_problem) {
            m_problem->setText(message);
            m_problem->setAccessibleName(message);
            m_problem->show();
            QAccessibleEvent alert(m_problem, QAccessible::Alert);
            QAccessible::updateAccessibility(&alert);
        }
        m_app.showSnackBar(message);
    });
    app.context().db().setSessionRenewer([this]() { return renew(); });
}

SessionRenewal::~SessionRenewal() {
    // The registered function holds a bare `this`, so it has to be taken back before the object is
    // gone.
    m_app.context().db().setSessionRenewer(nullptr);
    // Requests still waiting fail as they would have without the dialog.
    emit settled(false);
}

QCoro::Task<bool> SessionRenewal::renew() {
    // Nobody logged in (a publication left from before a log-out): there is no account to ask for.
    if (!m_app.context().session().check()) co_return false;
    // The object can be destroyed while this coroutine is suspended. After the wait only `self`
    // and the local result are read, and a destroyed object counts as not renewed.
    QPointer<SessionRenewal> self(this);
    if (!m_dialog) open();
    const bool renewed = co_await qCoro(this, &SessionRenewal::settled);
    co_return self &&renewed;
}

FormDialog *SessionRenewal::dialog() const {
    return m_dialog;
}

void SessionRenewal::open() {
    // The dialog belongs over the window in use: an open modal dialog first, then the active
    // window, and the main window if the application has neither.
    QWidget *over = QApplication::activeModalWidget();
    if (!over) over = QApplication::activeWindow();
    if (!over) over = &m_app;
    auto *dialog = new FormDialog(QStringLiteral("Log in again"), over);
    dialog->setObjectName(QStringLiteral("sessionRenewalDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QString email;
    // Stored user data that cannot be parsed leaves the email empty; the dialog opens all the
    // same.
    if (const auto text = m_app.context().preferences().userDataText()) {
        try {
            email = jsonToText(member(parseJson(*text), "email"));
        } catch (const std::exception &) {
        }
    }
    auto *said =
        new QLabel(QStringLiteral("Your session has ended. Enter the password of %1 to continue.").arg(email), dialog);
    said->setWordWrap(true);
    said->setAccessibleName(said->text());
    // Position 1 here and 3 below are places in FormDialog's own layout, which the cast takes to
    // be a QBoxLayout. A change to that layout moves both labels.
    static_cast<QBoxLayout *>(dialog->layout())->insertWidget(1, said);
    QLineEdit *password = dialog->addField(QStringLiteral("Password"), true, true);
    password->setObjectName(QStringLiteral("renewPassword"));
    auto *problem = new QLabel(dialog);
    problem->setObjectName(QStringLiteral("renewProblem"));
    problem->setWordWrap(true);
    problem->hide();
    static_cast<QBoxLayout *>(dialog->layout())->insertWidget(3, problem);
    QPushButton *cancel = dialog->addCancelButton();
    QPushButton *login = dialog->addButton(QStringLiteral("Log in"), true);
    disableWhileRunning(m_workflow, {login});
    connect(login, &QPushButton::clicked, this, [this, password] { m_workflow->start(password->text()); });
    connect(password, &QLineEdit::returnPressed, this, [this, password] { m_workflow->start(password->text()); });
    // One cancel can arrive twice, from the click and from the dialog's rejection. The second call
    // finds m_dialog cleared and does nothing.
    connect(cancel, &QPushButton::clicked, this, [this] { settle(false); });
    connect(dialog, &QDialog::rejected, this, [this] { settle(false); });
    m_dialog = dialog;
    m_problem = problem;
    // The loading overlay of the waiting action would lie over the dialog.
    m_app.overlay().dismiss();
    // open() returns at once, unlike exec(); the answer comes later through the signals connected
    // above.
    dialog->open();
    password->setFocus();
}

void SessionRenewal::settle(bool renewed) {
    if (!m_dialog && !renewed) return;
    // Cleared before the signal, so a request that resumes and meets an ended session again opens
    // a new dialog instead of joining the finished one.
    m_dialog.clear();
    emit settled(renewed);
}

} // namespace tolvane
