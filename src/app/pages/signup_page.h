#pragma once

#include <QLineEdit>
#include <QWidget>

namespace tolvane {

class MyApp;
class SignupWorkflow;

// Registers a new user: checks that the address is free, creates the record on the backend
// and in the local store, logs the user in and opens the home screen.
class SignupPage : public QWidget {
    Q_OBJECT
public:
    explicit SignupPage(MyApp &app, QWidget *parent = nullptr);

    void _registerUser();
    SignupWorkflow &registration() { return *m_registration; }

private:
    MyApp &m_app;
    QLineEdit *m_name;
    QLineEdit *m_email;
    QLineEdit *m_mobile;
    QLineEdit *m_password;
    SignupWorkflow *m_registration;
};

} // namespace tolvane
