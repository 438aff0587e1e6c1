#include "pages/login_page.h"

#include "app_context.h"
#include "console.h"
#include "error.h"
#include "frame/loading_overlay.h"
#include "frame/my_app.h"
#include "net/db.h"
#include "research/publishing.h"
#include "session/accounts.h"
#include "session/credentials.h"
#include "session/session.h"
#include "store/offdb.h"
#include "widgets/auth_form.h"
#include "widgets/form_dialog.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvane {

namespace {
const QString kUsers = QStringLiteral("users");
} // namespace

LoginPage::LoginPage(MyApp &app, QWidget *parent)
    : QWidget(parent), m_app(app), m_form(new AuthForm(this)), m_resetCode(randomDigits(6)) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(tr("Login"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);

    auto *logo = new QLabel(this);
    logo->setPixmap(QPixmap(QStringLiteral(":/images/logo.png"))
                        .scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAccessibleName(tr("AI Document Generator logo"));
    m_form->addWidget(logo, Qt::AlignHCenter);
    m_form->addSpacing(8);

    m_email = new QLineEdit(this);
    m_email->setPlaceholderText(QStringLiteral("Email"));
    m_email->setAccessibleName(QStringLiteral("Email"));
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

    // The session check runs when the screen opens and is not waited for.
    QTimer::singleShot(0, this, &LoginPage::check);
}

void LoginPage::check() {
    if (m_app.context().session().check()) m_app.replaceNamed(QString());
}

QCoro::Task<> LoginPage::login() {
    QPointer<LoginPage> self(this);
    AppContext &context = m_app.context();
    LoadingOverlay &overlay = m_app.overlay();
    QPointer<LoadingOverlay> spinner(&overlay);
    const QString waiting = QStringLiteral("please wait");
    overlay.showMessage(waiting);
    const QString email = normaliseEmail(m_email->text());
    const QString password = m_password->text();
    try {
        GetArgs args;
        args.filters = Json{{"email", toStd(email)}};
        const Json list = co_await context.db().get(kUsers, args);
        if (!self) {
            // The page went (the user moved on) before the lookup ended: no login, no spinner.
            if (spinner) spinner->release(waiting);
            co_return;
        }
        if (!list.is_array()) throw Error(QStringLiteral("The backend's reply is not a list of users"));
        const Json account = findLoginAccount(list, email, password);
        if (account.is_null()) {
            overlay.showError(QStringLiteral("Incorrect email or password"));
            co_return;
        }
        overlay.showSuccess(QStringLiteral("Login success"));
        context.session().setLoggedIn(account);
        const QString id = jsonToText(member(account, "id"));
        co_await context.offdb().del(kUsers, id);
        co_await context.offdb().post(kUsers, account);
        if (!self) co_return;

        const Json devices = devicesAfterLogin(member(account, "devices"), DeviceInfo::current(), member(account, "id"));
        Json fields = Json::object();
        fields["devices"] = dumpCompact(devices);
        const qint64 number = serverId(member(account, "id"));
        co_await context.db().update(kUsers, number, fields);
        if (!self) co_return;
        m_app.replaceNamed(QString());
    } catch (const std::exception &e) {
        consoleLine(errorText(e));
        if (self) overlay.showError(QStringLiteral("Error: ") + errorText(e));
        else if (spinner) spinner->release(waiting);
    }
}

void LoginPage::openResetDialog() {
    m_email->clear();
    auto *dialog = new FormDialog(QStringLiteral("Reset Password"), this);
    dialog->setObjectName(QStringLiteral("resetDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QLineEdit *field = dialog->addField(QStringLiteral("Enter your email"));
    // The dialog's field and the form's Email field edit one text.
    connect(field, &QLineEdit::textChanged, m_email, [this](const QString &t) {
        if (m_email->text() != t) m_email->setText(t);
    });
    dialog->addCancelButton();
    QPushButton *send = dialog->addButton(QStringLiteral("Send Code"), true);
    connect(send, &QPushButton::clicked, this, [this] { sendCode(); });
    m_resetDialog = dialog;
    dialog->open();
}

QCoro::Task<> LoginPage::sendCode() {
    QPointer<LoginPage> self(this);
    LoadingOverlay &overlay = m_app.overlay();
    QPointer<LoadingOverlay> spinner(&overlay);
    const QString sending = QStringLiteral("sending email");
    overlay.showMessage(sending);
    const QString address = m_email->text();
    if (address.isEmpty()) {
        overlay.dismiss();
        m_app.showSnackBar(QStringLiteral("Please enter email"));
        co_return;
    }
    try {
        const QString body = resetEmailBody(m_resetCode);
        requireAccepted(co_await m_app.context().db().sendEmail(body, address));
        if (!self) {
            if (spinner) spinner->release(sending);
            co_return;
        }
        overlay.dismiss();
        m_codeSentTo = address;
        m_app.showSnackBar(QStringLiteral("Code sent to ") + address);
        if (m_resetDialog) m_resetDialog->accept();
        openCodeDialog();
    } catch (const std::exception &e) {
        if (!self) {
            if (spinner) spinner->release(sending);
            co_return;
        }
        overlay.showError(errorText(e));
        if (m_resetDialog) m_resetDialog->reject();
    }
}

void LoginPage::openCodeDialog() {
    auto *dialog = new FormDialog(QStringLiteral("Enter Code"), this);
    dialog->setObjectName(QStringLiteral("codeDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->addField(QStringLiteral("Code"));
    dialog->addCancelButton();
    QPushButton *submit = dialog->addButton(QStringLiteral("Submit"), true);
    connect(submit, &QPushButton::clicked, this, &LoginPage::submitCode);
    m_codeDialog = dialog;
    dialog->open();
}

void LoginPage::submitCode() {
    if (!m_codeDialog) return;
    const QString typed = m_codeDialog->findChild<QLineEdit *>()->text();
    if (!resetCodeMatches(typed, m_resetCode)) {
        m_app.showSnackBar(QStringLiteral("Incorrect code"));
        return;
    }
    m_codeDialog->accept();
    openChangePasswordDialog();
    m_resetCode = randomDigits(6);
}

void LoginPage::openChangePasswordDialog() {
    auto *dialog = new FormDialog(QStringLiteral("Change Password"), this);
    dialog->setObjectName(QStringLiteral("changePasswordDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->addField(QStringLiteral("New Password"), true, true)->setObjectName(QStringLiteral("newPassword"));
    dialog->addField(QStringLiteral("Confirm Password"), true, true)->setObjectName(QStringLiteral("confirmPassword"));
    dialog->addCancelButton();
    QPushButton *save = dialog->addButton(QStringLiteral("Save"), true);
    connect(save, &QPushButton::clicked, this, [this] { savePassword(); });
    m_changeDialog = dialog;
    dialog->open();
}

QCoro::Task<> LoginPage::savePassword() {
    QPointer<LoginPage> self(this);
    QPointer<FormDialog> dialog = m_changeDialog;
    if (!dialog) co_return;
    auto *first = dialog->findChild<QLineEdit *>(QStringLiteral("newPassword"));
    auto *second = dialog->findChild<QLineEdit *>(QStringLiteral("confirmPassword"));
    const QString password = first->text();
    if (password.isEmpty() || second->text().isEmpty()) {
        m_app.showSnackBar(QStringLiteral("Please fill both fields"));
        co_return;
    }
    if (password != second->text()) {
        m_app.showSnackBar(QStringLiteral("Passwords do not match"));
        co_return;
    }
    AppContext &context = m_app.context();
    const QString email = normaliseEmail(m_codeSentTo);
    try {
        GetArgs args;
        args.filters = Json{{"email", toStd(email)}};
        const Json list = co_await context.db().get(kUsers, args);
        if (!self) co_return;
        Json account;
        for (const Json &record : list.is_array() ? list : Json::array()) {
            if (jsonToText(member(record, "email")).toLower() == email) {
                account = record;
                break;
            }
        }
        if (account.is_null()) {
            m_app.showSnackBar(QStringLiteral("No account uses this email address"));
            co_return;
        }
        Json fields = Json::object();
        fields["password"] = toStd(hashPassword(password));
        const qint64 number = serverId(member(account, "id"));
        const QString id = jsonToText(member(account, "id"));
        // Stored here only once the backend has taken it.
        requireAccepted(co_await context.db().update(kUsers, number, fields));
        co_await context.offdb().update(kUsers, id, fields);
        if (!self) co_return;
        if (dialog) {
            first->clear();
            second->clear();
            dialog->accept();
        }
        m_app.showSnackBar(QStringLiteral("Password changed successfully!"));
    } catch (const std::exception &e) {
        // The dialog stays open, and the user reads why above it.
        consoleLine(errorText(e));
        if (self) m_app.overlay().showError(QStringLiteral("Error: ") + errorText(e));
    }
}

} // namespace tolvane
