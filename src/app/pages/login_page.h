#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace tolvane {

class AuthForm;
class FormDialog;
class LoginWorkflow;
class MyApp;
class PasswordResetWorkflow;
class ResetCodeWorkflow;
class ResetMailWorkflow;
class StartupSessionWorkflow;

// The first screen of every run: logs a user in against the backend, registers this computer
// in the user's devices, and resets a forgotten password with a six-digit code sent by e-mail.
// It forwards a user who is still logged in to the home screen on its own.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    explicit LoginPage(MyApp &app, QWidget *parent = nullptr);

    void login();

    // The reset chain, one dialog after another.
    void openResetDialog();
    void sendCode();
    void openCodeDialog();
    void submitCode();
    void openChangePasswordDialog();
    void savePassword();

private:
    void check();

    MyApp &m_app;
    AuthForm *m_form;
    QLineEdit *m_email;
    QLineEdit *m_password;
    QPushButton *m_loginButton;
    LoginWorkflow *m_login;
    ResetMailWorkflow *m_resetMail;
    ResetCodeWorkflow *m_resetCheck;
    PasswordResetWorkflow *m_passwordReset;
    StartupSessionWorkflow *m_startup;
    QString m_codeSentTo;
    // The code the backend accepted, which the password change sends again.
    QString m_checkedCode;
    QPointer<FormDialog> m_resetDialog;
    QPointer<FormDialog> m_codeDialog;
    QPointer<FormDialog> m_changeDialog;
};

} // namespace tolvane
