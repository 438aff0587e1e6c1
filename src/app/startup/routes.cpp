#include "startup/routes.h"

#include "frame/my_app.h"
#include "pages/home_page.h"
#include "pages/login_page.h"
#include "pages/placeholder_page.h"
#include "pages/signup_page.h"

namespace tolvane {

void installRoutes(MyApp &app) {
    app.setRoute(QString(), [](MyApp &a) -> QWidget * { return new HomePage(a); });
    app.setRoute(QStringLiteral("login-page"), [](MyApp &a) -> QWidget * { return new LoginPage(a); });
    app.setRoute(QStringLiteral("signup-page"), [](MyApp &a) -> QWidget * { return new SignupPage(a); });
}

} // namespace tolvane
