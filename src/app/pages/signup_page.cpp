#include "pages/signup_page.h"

#include "app_context.h"
#include "console.h"
#include "error.h"
#include "frame/loading_overlay.h"
#include "frame/my_app.h"
#include "json/time_stamp.h"
#include "net/db.h"
#include "research/publishing.h"
#include "session/accounts.h"
#include "session/credentials.h"
#include "session/session.h"
#include "store/offdb.h"
#include "widgets/auth_form.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {

QLineEdit *field(const QString &label, QWidget *parent) {
    auto *edit = new QLineEdit(parent);
    edit->setPlaceholderText(label);
    edit->setAccessibleName(label);
    return edit;
}

constexpr int kIdAttempts = 5;
const QString kUsers = QStringLiteral("users");

} // namespace

SignupPage::SignupPage(MyApp &app, QWidget *parent)
    : QWidget(parent), drawId([] { return randomDigits(6); }), m_app(app) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(tr("Sign Up"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *form = new AuthForm(this);
    form->widget()->setStyleSheet(QStringLiteral("#page { background: white; }"));
    layout->addWidget(form);

    auto *logo = new QLabel(this);
    logo->setPixmap(QPixmap(QStringLiteral(":/images/logo.png"))
                        .scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAccessibleName(tr("AI Document Generator logo"));
    form->addWidget(logo, Qt::AlignHCenter);
    form->addSpacing(8);

    m_name = field(QStringLiteral("Name"), this);
    m_email = field(QStringLiteral("Email"), this);
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_mobile = field(QStringLiteral("Mobile (+252)"), this);
    m_mobile->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_mobile->setText(QStringLiteral("+252"));
    m_password = field(QStringLiteral("Password"), this); // shown while typed
    for (QLineEdit *edit : {m_name, m_email, m_mobile, m_password}) form->addField(edit->accessibleName(), edit);

    auto *signUp = AuthForm::primaryButton(QStringLiteral("Sign Up"), this);
    auto *login = AuthForm::link(QStringLiteral("Already have an account? Login"), this);
    form->addWidget(signUp);
    form->addWidget(login, Qt::AlignHCenter);
    connect(signUp, &QPushButton::clicked, this, [this] { _registerUser(); });
    connect(login, &QPushButton::clicked, this, [this] { m_app.replaceNamed(QStringLiteral("login-page")); });
}

QCoro::Task<> SignupPage::_registerUser() {
    QPointer<SignupPage> self(this);
    AppContext &context = m_app.context();
    LoadingOverlay &overlay = m_app.overlay();
    const QString name = m_name->text().trimmed();
    const QString email = m_email->text().trimmed();
    const QString mobile = cleanMobile(m_mobile->text());
    const QString password = m_password->text().trimmed();
    if (name.isEmpty() || email.isEmpty() || mobile.isEmpty() || password.isEmpty()) {
        overlay.showInfo(QStringLiteral("Please fill all fields"));
        co_return;
    }
    QPointer<LoadingOverlay> spinner(&overlay);
    const QString registering = QStringLiteral("Registering...");
    overlay.showMessage(registering);
    // A page replaced meanwhile logs no one in and lets go of its spinner; a record already
    // sent stays on the backend.
    auto closed = [&] {
        if (self) return false;
        if (spinner) spinner->release(registering);
        return true;
    };
    try {
        GetArgs args;
        args.filters = Json{{"email", toStd(email.toLower())}};
        Json taken = co_await context.db().get(kUsers, args);
        if (closed()) co_return;
        if (taken.is_null()) taken = Json::array();
        if (!taken.is_array()) throw Error(QStringLiteral("The backend's reply is not a list of users"));
        if (!taken.empty()) {
            overlay.showInfo(QStringLiteral("the email or phone already used"));
            co_return;
        }
        // Ids are drawn here; the backend refuses one that is taken, and a refused record must
        // not be reported as registered: draw again when the id is in use.
        Json record;
        for (int attempt = 1;; ++attempt) {
            record = newUserRecord(drawId(), name, email, mobile, password, nowTimeStamp(),
                                   DeviceInfo::current());
            const Json reply = co_await context.db().post(kUsers, record);
            if (closed()) co_return;
            if (!(reply.is_object() && reply.contains("error"))) break;
            GetArgs byId;
            byId.id = serverId(record["id"]);
            const Json holder = co_await context.db().get(kUsers, byId);
            if (closed()) co_return;
            const bool idTaken = holder.is_object() && !holder.empty() && !holder.contains("error");
            if (!idTaken || attempt == kIdAttempts) throw Error(jsonToText(reply["error"]));
        }
        context.offdb().post(QStringLiteral("users"), record);
        context.session().setLoggedIn(record);
        overlay.showSuccess(QStringLiteral("done"));
        m_app.replaceNamed(QString());
    } catch (const std::exception &e) {
        consoleLine(errorText(e));
        if (!closed()) overlay.showError(QStringLiteral("Error Occurred"));
    }
}

} // namespace tolvane
