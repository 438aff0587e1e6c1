#pragma once

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

class QLabel;

namespace tolvane {

class FormDialog;
class MyApp;
class SessionRenewWorkflow;

// Answers a backend request whose session has ended: a small "Log in again" dialog over the
// current screen asks the same account's password. Logged in again, every request that waited
// is sent once more and its action goes on; cancelled, they fail as before and the screen stays
// as it was. Requests that meet the ended session while the dialog is open wait for the same
// answer.
class SessionRenewal : public QObject {
    Q_OBJECT
public:
    explicit SessionRenewal(MyApp &app);
    ~SessionRenewal() override;

    // Opens the dialog (or joins the open one) and returns whether a new session is held.
    QCoro::Task<bool> renew();
    FormDialog *dialog() const;

signals:
    void settled(bool renewed);

private:
    void open();
    void settle(bool renewed);

    MyApp &m_app;
    SessionRenewWorkflow *m_workflow;
    QPointer<FormDialog> m_dialog;
    QPointer<QLabel> m_problem;
};

} // namespace tolvane
