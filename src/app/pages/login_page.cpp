/*
 * Builds the login form and drives login, session check and password reset through workflow
 * objects that report back by signals. Each user action starts a workflow and returns at once; the
 * constructor's connections decide what follows. The reset is a chain in which each success opens
 * the next dialog: mail a code, check it, set a new password. The steps share the address the code
 * went to and the accepted code, both kept in members because the dialogs that held them delete
 * themselves on closing.
 */
#include "app/pages/login_page.h"

#include "app/frame/my_app.h"
#include "app/frame/workflow_controls.h"
#include "app/widgets/auth_form.h"
#include "app/widgets/form_dialog.h"
#include "app/widgets/loading_overlay.h"
#include "core/app_context.h"
#include "core/session/account_workflows.h"
#include "core/session/accounts.h"
#include "core/session/session.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvane {

// Order matters here: the widgets come first, then the workflows, then the connections that use
// both, and last the posted session check, whose answer may fill the e-mail field.
LoginPage::LoginPage(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app), m_form(new AuthForm(this)) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(tr("Login"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);

    auto *logo = new QLabel(this);
    // Scaled to fit a 128 by 128 box with its proportions kept: a 512 by 256 picture would come
    // out as 128 by 64.
    logo->setPixmap(
        QPixmap(QStringLiteral(":/images/logo.png")).scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAccessibleName(tr("AI Document Generator logo"));
    m_form->addWidget(logo, Qt::AlignHCenter);
    m_form->addSpacing(8);

    m_email = new QLineEdit(this);
    m_email->setPlaceholderText(QStringLiteral("Email"));
    m_email->setAccessibleName(QStringLiteral("Email"));
    // Only a hint to input methods such as on-screen keyboards; it does not validate what is
    // typed.
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_password = new QLineEdit(this);
    m_password->setPlaceholderText(QStringLiteral("Password"));
    m_password->setAccessibleName(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_form->addField(QStringLiteral("Email"), m_email);
    m_form->addField(QStringLiteral("Password"), m_password);

    m_loginButton = AuthForm::primaryButton(QStringLiteral("Login"), this);
    m_form->addWidget(m_loginButton);
    auto *forgot = AuthForm::link(QStringLiteral("Forgot Password?"), this);
    auto *join = AuthForm::link(QStringLiteral("Don't have an account? Join now"), this);
    m_form->addWidget(forgot, Qt::AlignHCenter);
    m_form->addWidget(join, Qt::AlignHCenter);

    connect(m_loginButton, &QPushButton::clicked, this, [this] { login(); });
    connect(m_password, &QLineEdit::returnPressed, this, [this] { login(); });
    connect(forgot, &QPushButton::clicked, this, &LoginPage::openResetDialog);
    connect(join, &QPushButton::clicked, this, [this] { m_app.replaceNamed(QStringLiteral("signup-page")); });

    AppContext &context = m_app.context();
    LoadingOverlay &overlay = m_app.overlay();
    m_login = new LoginWorkflow(context, this);
    m_resetMail = new ResetMailWorkflow(context, this);
    m_resetCheck = new ResetCodeWorkflow(context, this);
    m_passwordReset = new PasswordResetWorkflow(context, this);
    m_startup = new StartupSessionWorkflow(context, this);
    // A session that still holds leads to the same place as a successful login below: the null
    // route name.
    connect(m_startup, &StartupSessionWorkflow::usable, this, [this] { m_app.replaceNamed(QString()); });
    // A session the backend no longer takes: the same user logs in again, the address typed.
    connect(m_startup, &StartupSessionWorkflow::loginNeeded, this, [this](const QString &email) {
        // Without an address there is nobody to greet again, so the form stays blank and no
        // message appears.
        if (email.isEmpty()) return;
        m_email->setText(email);
        m_password->setFocus();
        m_app.showSnackBar(QStringLiteral("Your session has ended. Log in again to continue."));
    });
    connect(m_login, &LoginWorkflow::devicesNotSaved, this,
            [this](const QString &message) { m_app.showSnackBar(message, 8000); });
    // Covers the button only. The Enter key in the password field still reaches login() during a
    // run, which is why login() looks at the result of start().
    disableWhileRunning(m_login, {m_loginButton});
    connect(m_login, &LoginWorkflow::finished, this, [this] {
        m_app.overlay().showSuccess(QStringLiteral("Login success"));
        m_app.replaceNamed(QString());
    });
    connect(m_login, &Workflow::failed, &overlay, &LoadingOverlay::showError);
    connect(m_resetMail, &ResetMailWorkflow::finished, this, [this](const QString &address) {
        // Kept apart from the e-mail field, which the user can still edit: the code check and the
        // password change must both name the address that received the code.
        m_codeSentTo = address;
        m_app.showSnackBar(QStringLiteral("Code sent to ") + address);
        // The user may have cancelled the dialog while the mail was under way; the pointer is then
        // null, and the code dialog opens all the same.
        if (m_resetDialog) m_resetDialog->accept();
        openCodeDialog();
    });
    // Unlike a wrong code, a failed mail ends the chain: the dialog closes, and the user starts
    // over from the "Forgot Password?" link.
    connect(m_resetMail, &Workflow::failed, this, [this](const QString &message) {
        m_app.overlay().showError(message);
        if (m_resetDialog) m_resetDialog->reject();
    });
    connect(m_resetCheck, &ResetCodeWorkflow::finished, this, [this] {
        if (m_codeDialog) {
            // Read before accept(), which closes the dialog and has it deleted. savePassword()
            // sends this text again later.
            m_checkedCode = m_codeDialog->findChild<QLineEdit *>()->text();
            m_codeDialog->accept();
        }
        openChangePasswordDialog();
    });
    // A wrong code keeps the dialog open for another try.
    connect(m_resetCheck, &Workflow::failed, this, [this](const QString &message) { m_app.showSnackBar(message); });
    connect(m_passwordReset, &PasswordResetWorkflow::finished, this, [this] {
        // The code has done its work once the password is changed. After a failure it is kept, so
        // that Save can be pressed again in the open dialog.
        m_checkedCode.clear();
        if (m_changeDialog) m_changeDialog->accept();
        m_app.showSnackBar(QStringLiteral("Password changed successfully!"));
    });
    // The dialog stays open, and the user reads why above it.
    connect(m_passwordReset, &Workflow::failed, &overlay, &LoadingOverlay::showError);

    // The session check runs when the screen opens; the screen is usable meanwhile.
    QTimer::singleShot(0, this, &LoginPage::check);
}

// Returns at once; the answer comes as usable, which leaves this page, or loginNeeded, which
// prepares the form.
void LoginPage::check() {
    m_startup->start();
}

// Reached from the button and from Enter. The overlay is shown only if start() reports that a run
// began, so it is not tied to a run that never started.
void LoginPage::login() {
    if (m_login->start(m_email->text(), m_password->text()))
        m_app.overlay().showWhile(m_login, QStringLiteral("please wait"));
}

void LoginPage::openResetDialog() {
    // The link below runs one way, from the dialog to the form. A leftover address would not show
    // in the dialog's blank field, yet sendCode() would read it and mail a code there.
    m_email->clear();
    auto *dialog = new FormDialog(QStringLiteral("Reset Password"), this);
    dialog->setObjectName(QStringLiteral("resetDialog"));
    // The dialog frees itself on closing, so the page holds it in a QPointer, which turns null by
    // itself; code that runs after a reply must test it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QLineEdit *field = dialog->addField(QStringLiteral("Enter your email"));
    // The dialog's field and the form's Email field edit one text.
    connect(field, &QLineEdit::textChanged, m_email, [this](const QString &t) {
        if (m_email->text() != t) m_email->setText(t);
    });
    dialog->addCancelButton();
    QPushButton *send = dialog->addButton(QStringLiteral("Send Code"), true);
    connect(send, &QPushButton::clicked, this, [this] { sendCode(); });
    // Repeated for each opening, since every dialog brings a new button.
    disableWhileRunning(m_resetMail, {send});
    m_resetDialog = dialog;
    dialog->open();
}

// Takes the address from the form's field, which mirrors the dialog's. An empty one leaves the
// dialog open for typing.
void LoginPage::sendCode() {
    const QString address = m_email->text();
    if (address.isEmpty()) {
        m_app.showSnackBar(QStringLiteral("Please enter email"));
        return;
    }
    if (m_resetMail->start(address)) m_app.overlay().showWhile(m_resetMail, QStringLiteral("sending email"));
}

void LoginPage::openCodeDialog() {
    auto *dialog = new FormDialog(QStringLiteral("Enter Code"), this);
    dialog->setObjectName(QStringLiteral("codeDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The only line edit of this dialog: the code is later fetched with findChild() without a
    // name, so a second field would make that lookup ambiguous.
    dialog->addField(QStringLiteral("Code"));
    dialog->addCancelButton();
    QPushButton *submit = dialog->addButton(QStringLiteral("Submit"), true);
    connect(submit, &QPushButton::clicked, this, &LoginPage::submitCode);
    disableWhileRunning(m_resetCheck, {submit});
    m_codeDialog = dialog;
    dialog->open();
}

// Does not close the dialog; that is left to the result, so a refused code can be corrected in
// place.
void LoginPage::submitCode() {
    if (!m_codeDialog) return;
    // The backend checks the code (it drew and mailed it, and counts the tries).
    m_resetCheck->start(m_codeSentTo, m_codeDialog->findChild<QLineEdit *>()->text());
}

void LoginPage::openChangePasswordDialog() {
    auto *dialog = new FormDialog(QStringLiteral("Change Password"), this);
    dialog->setObjectName(QStringLiteral("changePasswordDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // With two fields in the dialog, the object names are what savePassword() finds them by;
    // rename them in both places.
    dialog->addField(QStringLiteral("New Password"), true, true)->setObjectName(QStringLiteral("newPassword"));
    dialog->addField(QStringLiteral("Confirm Password"), true, true)->setObjectName(QStringLiteral("confirmPassword"));
    dialog->addCancelButton();
    QPushButton *save = dialog->addButton(QStringLiteral("Save"), true);
    connect(save, &QPushButton::clicked, this, [this] { savePassword(); });
    disableWhileRunning(m_passwordReset, {save});
    m_changeDialog = dialog;
    dialog->open();
}

// Checks the two entries locally before anything is sent; each refusal leaves the dialog open with
// its text.
void LoginPage::savePassword() {
    if (!m_changeDialog) return;
    auto *first = m_changeDialog->findChild<QLineEdit *>(QStringLiteral("newPassword"));
    auto *second = m_changeDialog->findChild<QLineEdit *>(QStringLiteral("confirmPassword"));
    const QString password = first->text();
    // Tested before the comparison, because two empty fields are equal and would otherwise pass as
    // a match.
    if (password.isEmpty() || second->text().isEmpty()) {
        m_app.showSnackBar(QStringLiteral("Please fill both fields"));
        return;
    }
    if (password != second->text()) {
        m_app.showSnackBar(QStringLiteral("Passwords do not match"));
        return;
    }
    // Sends three things together: the address the code went to, the accepted code and the new
    // password. Success or failure is handled by the constructor's connections.
    m_passwordReset->start(m_codeSentTo, m_checkedCode, password);
}

} // namespace tolvane
