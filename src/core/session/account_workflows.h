#pragma once

#include "json/json.h"
#include "workflow/workflow.h"

#include <functional>

namespace tolvane {

// The account workflows of the login, signup and account screens. Each reports its result
// with `finished`; `failed` carries the sentence the screen shows.

// Finds the account by address and password, adds this computer to its device list on the
// backend, then logs it in and keeps a local copy. Wrong address or password fails with
// "Incorrect email or password"; other failures read "Error: ...".
class LoginWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit LoginWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(QString email, QString password);

signals:
    // The account is logged in: the home screen may open.
    void finished(const tolvane::Json &account);
};

// Registers a new user: checks that the address is free, creates the record on the backend
// (drawing another id when the backend already holds the drawn one), keeps the local copy
// and logs the user in. A taken address is reported by `addressTaken`; any failure reads
// "Error Occurred".
class SignupWorkflow : public Workflow {
    Q_OBJECT
public:
    static constexpr int kIdAttempts = 5;

    explicit SignupWorkflow(AppContext &context, QObject *parent = nullptr);
    // Fields as typed (the record is made from them by newUserRecord).
    bool start(QString name, QString email, QString mobile, QString password);

    // Where new ids come from: six random digits (tests replace it to force a taken id).
    std::function<QString()> drawId;

signals:
    void finished(const tolvane::Json &record);
    void addressTaken();
};

// Sends the reset code to an address. Fails with the refusal's message.
class ResetMailWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit ResetMailWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(QString address, QString code);

signals:
    void finished(const QString &address);
};

// Sets a new password on the account of an address: on the backend first, and in the local
// copy only once the backend has taken it. "No account uses this email address" when none
// does; other failures read "Error: ...".
class PasswordResetWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit PasswordResetWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(QString email, QString password);

signals:
    void finished();
};

// Writes fields of the current user: on the backend, then, once it has taken them, in the
// user preference and the local copy. Fails with the refusal's message.
class AccountSaveWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit AccountSaveWorkflow(AppContext &context, QObject *parent = nullptr);
    // `user` is the whole current record with the change made; `fields` what the backend
    // is sent (the whole record, or only the changed members).
    bool start(Json user, Json fields);

signals:
    void finished(const tolvane::Json &user);
};

// Reads the current user from the local store (when the account screen opens). A failure
// leaves the screen's fields as they are.
class AccountLoadWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit AccountLoadWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start();

signals:
    void finished(const tolvane::Json &user);
};

// The common opening step of a screen: reads the current user again from the local store into
// the user preference. Fails with "Failed to load user data: ...".
class CurrentUserWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit CurrentUserWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start();

signals:
    void finished(const tolvane::Json &user);
};

// The home screen's opening: reads the current user from the local store (`userRead`; when it
// cannot, the screen keeps its empty record and nothing is shown), then asks for the storage
// permission.
class HomeOpenWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit HomeOpenWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start();

signals:
    void userRead(const tolvane::Json &user);
    void finished();
};

// The active agents (users of role "agent"). Fails with "Error fetching users: ...".
class AgentListWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit AgentListWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start();

signals:
    void finished(const tolvane::Json &agents);
};

// Fetches the current user's record from the backend into the local copy and the user
// preference. Fails with "Failed to load user data: ...".
class AccountRefreshWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit AccountRefreshWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start();

signals:
    void finished(const tolvane::Json &user);
};

} // namespace tolvane
