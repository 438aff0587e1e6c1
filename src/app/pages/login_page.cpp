#include "pages/login_page.h"

#include "app_context.h"
#include "frame/my_app.h"
#include "session/session.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvane {

LoginPage::LoginPage(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(tr("Login"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    auto *logo = new QLabel(this);
    logo->setPixmap(QPixmap(QStringLiteral(":/images/logo.png"))
                        .scaled(120, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignCenter);
    auto *heading = new QLabel(tr("Login"), this);
    heading->setProperty("role", "title");
    heading->setAlignment(Qt::AlignCenter);
    auto *note = new QLabel(tr("The login form is not available in this version yet."), this);
    note->setProperty("role", "subtitle");
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);
    layout->addWidget(heading);
    layout->addWidget(note);
    layout->addStretch();

    // The check runs when the screen opens and is not waited for.
    QTimer::singleShot(0, this, &LoginPage::check);
}

void LoginPage::check() {
    if (m_app.context().session().check()) m_app.replaceNamed(QString());
}

} // namespace tolvane
