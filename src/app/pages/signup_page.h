#pragma once

#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

namespace tolvane {

class MyApp;

// Registers a new user: checks that the address is free, creates the record on the backend
// and in the local store, logs the user in and opens the home screen.
class SignupPage : public QWidget {
    Q_OBJECT
public:
    explicit SignupPage(MyApp &app, QWidget *parent = nullptr);

    QCoro::Task<> _registerUser();

    // Where new ids come from: six random digits (tests replace it to force a taken id).
    std::function<QString()> drawId;

private:
    MyApp &m_app;
    QLineEdit *m_name;
    QLineEdit *m_email;
    QLineEdit *m_mobile;
    QLineEdit *m_password;
};

} // namespace tolvane
