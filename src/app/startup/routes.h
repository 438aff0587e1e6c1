#pragma once

namespace tolvane {

class MyApp;

// Installs the three named routes: "" (home), "login-page" and "signup-page".
void installRoutes(MyApp &app);

} // namespace tolvane
