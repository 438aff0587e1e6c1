/*
 * Lays out a form of four fields and turns their text into one registration run. _registerUser()
 * cleans the input and starts the workflow, and the connections made in the constructor handle its
 * outcome: success leaves the page, while a taken address or a failure is reported through the
 * overlay and the page stays with what was typed.
 */
#include "app/pages/signup_page.h"

#include "app/frame/my_app.h"
#include "app/frame/workflow_controls.h"
#include "app/widgets/auth_form.h"
#include "app/widgets/loading_overlay.h"
#include "core/session/account_workflows.h"
#include "core/session/accounts.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {

// The label is stored twice, as placeholder and as accessible name; the constructor reads the
// accessible name back as the label it gives to addField().
QLineEdit *field(const QString &label, QWidget *parent) {
    auto *edit = new QLineEdit(parent);
    edit->setPlaceholderText(label);
    edit->setAccessibleName(label);
    return edit;
}

} // namespace

SignupPage::SignupPage(MyApp &app, QWidget *parent)
    : QWidget(parent), m_app(app), m_registration(new SignupWorkflow(app.context(), this)) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(tr("Sign Up"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *form = new AuthForm(this);
    form->widget()->setStyleSheet(QStringLiteral("#page { background: white; }"));
    layout->addWidget(form);

    auto *logo = new QLabel(this);
    // The picture keeps its proportions inside a square of 128 pixels: a source of 256 by 128
    // would come out as 128 by 64.
    logo->setPixmap(
        QPixmap(QStringLiteral(":/images/logo.png")).scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAccessibleName(tr("AI Document Generator logo"));
    form->addWidget(logo, Qt::AlignHCenter);
    form->addSpacing(8);

    m_name = field(QStringLiteral("Name"), this);
    m_email = field(QStringLiteral("Email"), this);
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_mobile = field(QStringLiteral("Mobile (+252)"), this);
    m_mobile->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // This field starts filled, so the user types on after the prefix.
    m_mobile->setText(QStringLiteral("+252"));
    m_password = field(QStringLiteral("Password"), this); // shown while typed
    for (QLineEdit *edit : {m_name, m_email, m_mobile, m_password})
        form->addField(edit->accessibleName(), edit);

    auto *signUp = AuthForm::primaryButton(QStringLiteral("Sign Up"), this);
    auto *login = AuthForm::link(QStringLiteral("Already have an account? Login"), this);
    form->addWidget(signUp);
    form->addWidget(login, Qt::AlignHCenter);
    connect(signUp, &QPushButton::clicked, this, [this] { _registerUser(); });
    disableWhileRunning(m_registration, {signUp});
    connect(m_registration, &SignupWorkflow::finished, this, [this] {
        m_app.overlay().showSuccess(QStringLiteral("done"));
        m_app.replaceNamed(QString());
    });
    // A taken address has its own signal, apart from failed, so it is shown as information and not
    // as an error.
    connect(m_registration, &SignupWorkflow::addressTaken, this,
            [this] { m_app.overlay().showInfo(QStringLiteral("the email or phone already used")); });
    connect(m_registration, &Workflow::failed, &m_app.overlay(), &LoadingOverlay::showError);
    connect(login, &QPushButton::clicked, this, [this] { m_app.replaceNamed(QStringLiteral("login-page")); });
}

void SignupPage::_registerUser() {
    const QString name = m_name->text().trimmed();
    const QString email = m_email->text().trimmed();
    const QString mobile = cleanMobile(m_mobile->text());
    const QString password = m_password->text().trimmed();
    // Values are trimmed before this test, so a name of three spaces counts as empty and no run is
    // started.
    if (name.isEmpty() || email.isEmpty() || mobile.isEmpty() || password.isEmpty()) {
        m_app.overlay().showInfo(QStringLiteral("Please fill all fields"));
        return;
    }
    // start() can refuse a run; the progress message is shown only for one that was accepted.
    if (m_registration->start(name, email, mobile, password))
        m_app.overlay().showWhile(m_registration, QStringLiteral("Registering..."));
}

} // namespace tolvane
