#pragma once

#include <QWidget>

namespace tolvane {

class MyApp;

// The first screen of every run. It forwards a user who is still logged in to the home
// screen on its own (the session check) without contacting the backend.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    explicit LoginPage(MyApp &app, QWidget *parent = nullptr);

private:
    void check();
    MyApp &m_app;
};

} // namespace tolvane
