#pragma once

#include "core/json/json.h"
#include "core/workflow/workflow.h"

#include <functional>
#include <optional>

namespace tolvane {

// The account workflows of the login, signup and account screens. Each reports its result
// with `finished`; `failed` carries the sentence the screen shows.

// Logs in on the backend with the address and the password's hash, keeps the session the
// backend gives in the secret store, adds this computer to the account's device list, then
// writes the logged-in preferences and the local copy. Wrong address or password fails with
// "Incorrect email or password", too many failed tries with the backend's sentence saying
// when to try again; other failures read "Error: ...".
class LoginWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit LoginWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(QString email, QString password);

signals:
    // The account is logged in: the home screen may open.
    void finished(const tolvane::Json &account);
    // Before `finished`: logged in, but the backend did not take this computer into the
    // account's device list (the sentence says so and why).
    void devicesNotSaved(const QString &message);
};

// Logs the current user in again, password only, after the backend ended the session: the
// new session replaces the old one in the secret store. A wrong password fails with "Incorrect
// email or password", too many tries with the backend's sentence.
class SessionRenewWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit SessionRenewWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(QString password);

signals:
    void finished();
};

// Decides where a run starts: `usable` when a user is logged in with a session the backend
// takes (or the backend cannot be asked now), `loginNeeded` with the user's e-mail (empty when
// nobody was logged in) otherwise; then the logged-out preferences are written and the dead
// session is forgotten.
class StartupSessionWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit StartupSessionWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start();

signals:
    void usable();
    void loginNeeded(const QString &email);
};

// Registers a new user on the backend's sign-up (which checks that the address is free and
// keeps the password as the account's credential), drawing another id while the backend holds
// the drawn one; keeps the session, the local copy and logs the user in. A taken address is
// reported by `addressTaken`; any failure reads "Error Occurred".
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

// Asks the backend to mail a reset code to an address (it does so for a registered address
// only, and answers alike for any). Fails with the refusal's message.
class ResetMailWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit ResetMailWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(QString address);

signals:
    void finished(const QString &address);
};

// Checks a typed reset code with the backend (spaces are ignored); the code stays valid for
// the password change. A refused code fails with the backend's sentence: "Incorrect code",
// "This code has expired. Request a new one." (also once used) or, after five wrong tries,
// "Too many incorrect tries. Request a new one.".
class ResetCodeWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit ResetCodeWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(QString email, QString code);

signals:
    void finished();
};

// Sets a new password with the reset code (the backend ends every session of the account).
// A code no longer valid fails with "Incorrect code"; other failures read "Error: ...".
class PasswordResetWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit PasswordResetWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(QString email, QString code, QString password);

signals:
    void finished();
};

// Writes fields of the current user: a new password first (the backend's password change,
// whose new session replaces this computer's), then the fields on the backend, then, once it
// has taken them, the user preference and the local copy. Fails with the refusal's message.
class AccountSaveWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit AccountSaveWorkflow(AppContext &context, QObject *parent = nullptr);
    // `user` is the whole current record with the change made; `fields` what the backend
    // is sent (the whole record, or only the changed members); `newPassword` the password as
    // typed when it changes, and `currentPassword` the proof the backend asks for then (a wrong
    // one fails with "Incorrect password", and nothing is written). The password goes first,
    // then the record. No `password` member is ever sent or kept.
    bool start(Json user, Json fields, std::optional<QString> newPassword = std::nullopt, QString currentPassword = {});

signals:
    void finished(const tolvane::Json &user);
};

// Logs out: the logged-out preferences are written at once, the secret store drops the
// session, and the backend ends it (when it cannot be reached, the session is still forgotten
// here).
class LogoutWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit LogoutWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start();

signals:
    void finished();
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
