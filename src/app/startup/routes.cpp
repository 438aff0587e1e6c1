/*
 * Maps the names of the home, login and signup pages to captureless factories; each call makes a
 * new page for the MyApp passed in.
 */
#include "app/startup/routes.h"

#include "app/frame/my_app.h"
#include "app/pages/home_page.h"
#include "app/pages/login_page.h"
#include "app/pages/signup_page.h"

namespace tolvane {

void installRoutes(MyApp &app) {
    app.setRoute(QString(), [](MyApp &a) -> QWidget * { return new HomePage(a); });
    app.setRoute(QStringLiteral("login-page"), [](MyApp &a) -> QWidget * { return new LoginPage(a); });
    app.setRoute(QStringLiteral("signup-page"), [](MyApp &a) -> QWidget * { return new SignupPage(a); });
}

} // namespace tolvane
