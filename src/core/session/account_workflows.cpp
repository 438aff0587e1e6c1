/*
 * Runs the log-in, sign-up, reset, save, log-out and loading steps behind the account screens.
 * Each `start` hands `launch` two functions: a coroutine that does the work, and a receiver that
 * turns its result into signals. A coroutine reports trouble by throwing: `Notice` carries a
 * sentence meant to be read as it stands, `Error` one that takes the workflow's failure prefix.
 * The workflows share the session in the secret store, the preferences and the local copy of the
 * user. Where the backend is asked for a change, its answer is checked before those local places
 * follow.
 */
#include "core/session/account_workflows.h"

#include "core/app_context.h"
#include "core/base/random_digits.h"
#include "core/json/time_stamp.h"
#include "core/net/db.h"
#include "core/platform/permissions.h"
#include "core/session/accounts.h"
#include "core/session/credentials.h"
#include "core/session/preferences.h"
#include "core/session/session.h"
#include "core/session/session_token.h"
#include "core/store/offdb.h"

#include <optional>

namespace tolvane {

namespace {

// Names the users both in backend calls and in the local store, so the two stay in step through
// this one constant.
const QString kUsers = QStringLiteral("users");

// Replaces the local copy of a user record.
QCoro::Task<> keepLocally(OFFDB &store, Json record) {
    // The local store is given the id as text, while the backend calls below pass it through
    // `serverId`.
    const QString id = jsonToText(member(record, "id"));
    // The old copy goes first and its removal is awaited. In the other order the removal would
    // take away the record just added, and without it members missing from the new record could
    // survive.
    auto removal = store.del(kUsers, id);
    co_await std::move(removal);
    auto addition = store.post(kUsers, record);
    co_await std::move(addition);
}

// Takes the backend's own wording from the `error` member. The text goes on unchanged into a
// `Notice`, an `Error` or the console.
QString refusalText(const AccountReply &reply) {
    return jsonToText(member(reply.body, "error"));
}

// The backend's sentences for a reset code that does not open the reset.
bool isCodeRefusal(const QString &text) {
    // The comparison is exact, so these literals must match the backend's wording to the letter. A
    // sentence that differs in one character makes PasswordResetWorkflow treat the refusal as an
    // ordinary `Error`.
    return text == QLatin1String("Incorrect code") ||
           text == QLatin1String("This code has expired. Request a new one.") ||
           text == QLatin1String("Too many incorrect tries. Request a new one.");
}

// What a log-in or sign-up gives: the account's record (without any password member) and the
// session, which is kept in the secret store at once.
// POST /auth/login; its refusals as the login screens show them (a 429's sentence says when to
// try again).
QCoro::Task<AccountReply> callLogin(AppContext &ctx, Json email, QString password) {
    Json body = Json::object();
    body["email"] = std::move(email);
    // Only the hash goes into the request; the typed password stays on this computer.
    body["password"] = toStd(hashPassword(password));
    auto call = ctx.db().account(QStringLiteral("login"), body);
    AccountReply reply = co_await std::move(call);
    // The two expected refusals are sorted out before the general check, because they are shown
    // without a prefix. A 401 gets a fixed sentence, a 429 the backend's own, and any other
    // refused status becomes an `Error`.
    if (reply.status == 401) throw Notice(QStringLiteral("Incorrect email or password"));
    if (reply.status == 429) throw Notice(refusalText(reply));
    if (!reply.accepted()) throw Error(refusalText(reply));
    co_return reply;
}

// Checks an accepted reply, stores its session and gives back the user record. The reply is taken
// by value so that the coroutine owns it for as long as it runs, even across a suspension.
QCoro::Task<Json> takeSession(AppContext &ctx, AccountReply reply) {
    Json user = member(reply.body, "user");
    const Json &session = member(reply.body, "session");
    // Tested before the secret store is touched: a reply without a user object or with an empty
    // session leaves the stored session as it was.
    if (!user.is_object() || !session.is_string() || session.get<std::string>().empty())
        throw Error(QStringLiteral("The backend's reply carries no account and session"));
    // Removed here, at the one place the record passes through, so that callers can store the
    // result without a password member.
    user.erase("password");
    // Awaited before the record is returned, so a caller that writes the logged-in preferences
    // afterwards does so with the session already stored.
    auto keep = ctx.sessionToken().set(fromStd(session.get<std::string>()));
    co_await std::move(keep);
    co_return user;
}

} // namespace

LoginWorkflow::LoginWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {
    setFailurePrefix(QStringLiteral("Error: "));
}

bool LoginWorkflow::start(QString email, QString password) {
    AppContext &ctx = context();
    return launch(
        [&ctx, email = normaliseEmail(email), password](WorkflowRun run) -> QCoro::Task<std::pair<Json, QString>> {
            auto call = callLogin(ctx, Json(toStd(email)), password);
            const AccountReply reply = co_await std::move(call);
            // A screen closed meanwhile logs no one in (the session is left to expire).
            run.check();
            // This must stay after the check above, since from here on a session is held on this
            // computer.
            auto taking = takeSession(ctx, reply);
            const Json account = co_await std::move(taking);
            const Json devices =
                devicesAfterLogin(member(account, "devices"), DeviceInfo::current(), member(account, "id"));
            Json fields = Json::object();
            // The list travels as JSON text inside the `devices` member, which is the form
            // devicesAfterLogin parses at the next log-in.
            fields["devices"] = dumpCompact(devices);
            // The session is held from here on: a device list the backend does not take is
            // said, and the user stays logged in (with the list the backend had).
            QString devicesRefused;
            try {
                // Only `devices` is sent, so the other members of the backend's record are not
                // overwritten. `requireAccepted` stands inside the try block so that a refused
                // update ends in the same message as a failed call.
                auto write = ctx.db().update(kUsers, serverId(member(account, "id")), fields);
                requireAccepted(co_await std::move(write));
            } catch (const std::exception &e) {
                devicesRefused = QStringLiteral("The device list could not be saved: ") + errorText(e);
            }
            Json loggedIn = account;
            // The local record takes the new list only when the backend took it; otherwise it
            // keeps the list that came with the account.
            if (devicesRefused.isEmpty()) loggedIn["devices"] = fields["devices"];
            // Awaited before the logged-in preferences are written: if the local store throws, the
            // run ends without marking the user as logged in.
            auto keep = keepLocally(ctx.offdb(), loggedIn);
            co_await std::move(keep);
            ctx.session().setLoggedIn(loggedIn);
            // The second value is empty when the device list was saved. The receiver relies on
            // this to decide whether `devicesNotSaved` comes before `finished`.
            co_return std::pair<Json, QString>(loggedIn, devicesRefused);
        },
        [this](std::pair<Json, QString> result) {
            if (!result.second.isEmpty()) emit devicesNotSaved(result.second);
            emit finished(result.first);
        });
}

SessionRenewWorkflow::SessionRenewWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool SessionRenewWorkflow::start(QString password) {
    AppContext &ctx = context();
    return launch(
        [&ctx, password](WorkflowRun) -> QCoro::Task<> {
            // Only the password is typed for a renewal, so the address comes from the local user
            // record. The same record supplies the id that the reply is compared with.
            auto read = ctx.session().userData();
            const Json user = co_await std::move(read);
            auto call = callLogin(ctx, member(user, "email"), password);
            const AccountReply reply = co_await std::move(call);
            // The same account, or nothing: another one's session would act for the wrong user.
            if (jsonToText(member(member(reply.body, "user"), "id")) != jsonToText(member(user, "id")))
                throw Error(QStringLiteral("The backend answered for another account"));
            // The returned record is dropped on purpose of the renewal: only the stored session
            // changes, while the local copy and the preferences stay as they are.
            auto taking = takeSession(ctx, reply);
            co_await std::move(taking);
        },
        [this] { emit finished(); });
}

StartupSessionWorkflow::StartupSessionWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool StartupSessionWorkflow::start() {
    AppContext &ctx = context();
    // The result has three forms: no value means `usable`, an empty text means `loginNeeded` with
    // nobody known, and an address means `loginNeeded` with that address ready to show.
    return launch(
        [&ctx](WorkflowRun) -> QCoro::Task<std::optional<QString>> {
            if (!ctx.session().check()) co_return QString();
            Json user;
            try {
                auto read = ctx.session().userData();
                user = co_await std::move(read);
            } catch (const std::exception &) {
                // The home screen says what is wrong with the store.
                co_return std::nullopt;
            }
            auto reading = ctx.sessionToken().read();
            const QString token = co_await std::move(reading);
            // Without a stored session there is nothing to ask the backend about, so the user
            // counts as logged out at once.
            bool alive = !token.isEmpty();
            if (alive) {
                try {
                    auto asking = ctx.db().sessionAlive(serverId(member(user, "id")));
                    // If the call throws, this assignment does not happen and `alive` keeps the
                    // value true. Only an actual answer of false ends the session here.
                    alive = co_await std::move(asking);
                } catch (const std::exception &) {
                    // No answer: the work that needs no backend goes on; a request that later
                    // finds the session ended asks for the password then.
                }
            }
            if (alive) co_return std::nullopt;
            // The user record was read before this point, so its e-mail is still at hand for the
            // login screen after the preferences are cleared.
            ctx.session().logout();
            auto forget = ctx.sessionToken().clear();
            co_await std::move(forget);
            co_return jsonToText(member(user, "email"));
        },
        [this](std::optional<QString> email) {
            if (email)
                emit loginNeeded(*email);
            else
                emit usable();
        });
}
SignupWorkflow::SignupWorkflow(AppContext &context, QObject *parent)
    : Workflow(context, parent), drawId([] { return randomDigits(6); }) {}

bool SignupWorkflow::start(QString name, QString email, QString mobile, QString password) {
    AppContext &ctx = context();
    // `drawId` is copied into the coroutine when the run starts, so replacing the member later
    // affects the next run and not this one.
    return launch(
        [&ctx, name, email, mobile, password, drawId = drawId](WorkflowRun run) -> QCoro::Task<std::optional<Json>> {
            try {
                // Ids are drawn here; the backend refuses one that is taken, and a refused record
                // is never reported as registered: draw again while the id is in use.
                AccountReply reply;
                // The loop has no condition of its own; it ends by an accepted reply, a taken
                // address or a thrown error.
                for (int attempt = 1;; ++attempt) {
                    // The whole record is built again for each attempt, which gives it a freshly
                    // drawn id and a new time stamp.
                    const Json record =
                        newUserRecord(drawId(), name, email, mobile, password, nowTimeStamp(), DeviceInfo::current());
                    auto call = ctx.db().account(QStringLiteral("signup"), record);
                    reply = co_await std::move(call);
                    if (reply.accepted()) break;
                    const Json &field = member(reply.body, "field");
                    // A taken address is an ordinary outcome rather than a failure: the empty
                    // result makes the receiver emit `addressTaken`.
                    if (reply.status == 409 && field == "email") co_return std::nullopt;
                    // Only a taken id leads to another attempt. With `kIdAttempts` at 5, a taken
                    // id on attempts 1 to 4 draws again, and on attempt 5 it throws; any other
                    // refusal throws at once.
                    if (!(reply.status == 409 && field == "id") || attempt == kIdAttempts)
                        throw Error(refusalText(reply));
                }
                // A screen closed meanwhile logs no one in; the account stays on the backend.
                run.check();
                auto taking = takeSession(ctx, reply);
                const Json user = co_await std::move(taking);
                auto keep = ctx.offdb().post(kUsers, user);
                co_await std::move(keep);
                // Comes last, when the session and the local copy are both stored, so that a
                // logged-in user has them available.
                ctx.session().setLoggedIn(user);
                co_return user;
            } catch (const WorkflowGone &) {
                // Passed on untouched, so that a screen closed during the run is not reported as a
                // failed sign-up by the handler below.
                throw;
            } catch (const std::exception &e) {
                // The real reason goes to the console only, because the notice that follows shows
                // the same short sentence for every failure.
                consoleLine(errorText(e));
                throw Notice(QStringLiteral("Error Occurred"));
            }
        },
        [this](std::optional<Json> record) {
            if (record)
                emit finished(*record);
            else
                emit addressTaken();
        });
}

ResetMailWorkflow::ResetMailWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool ResetMailWorkflow::start(QString address) {
    AppContext &ctx = context();
    return launch(
        [&ctx, address](WorkflowRun) -> QCoro::Task<QString> {
            Json body = Json::object();
            body["email"] = toStd(normaliseEmail(address));
            auto call = ctx.db().account(QStringLiteral("reset/request"), body);
            const AccountReply reply = co_await std::move(call);
            if (!reply.accepted()) throw Error(refusalText(reply));
            // The address is handed back as typed, although the request carried its normalised
            // form. Later steps normalise it again in `codeBody`.
            co_return address;
        },
        [this](QString address) { emit finished(address); });
}

namespace {

// Builds the part shared by checking a code and confirming the reset, so both requests name the
// account and the code in the same form. A code typed as "123 456" is sent as "123456".
Json codeBody(const QString &email, QString code) {
    code.remove(u' ');
    Json body = Json::object();
    body["email"] = toStd(normaliseEmail(email));
    body["code"] = toStd(code);
    return body;
}

} // namespace

ResetCodeWorkflow::ResetCodeWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool ResetCodeWorkflow::start(QString email, QString code) {
    AppContext &ctx = context();
    return launch(
        [&ctx, email, code](WorkflowRun) -> QCoro::Task<> {
            // An accepted status is the whole answer. Nothing is kept from it, so the code must be
            // passed again to PasswordResetWorkflow.
            auto call = ctx.db().account(QStringLiteral("reset/check"), codeBody(email, code));
            const AccountReply reply = co_await std::move(call);
            // The backend says why: incorrect, expired or used up, or tried too often.
            if (reply.status == 400) throw Notice(refusalText(reply));
            if (!reply.accepted()) throw Error(refusalText(reply));
        },
        [this] { emit finished(); });
}

PasswordResetWorkflow::PasswordResetWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {
    setFailurePrefix(QStringLiteral("Error: "));
}

bool PasswordResetWorkflow::start(QString email, QString code, QString password) {
    AppContext &ctx = context();
    return launch(
        [&ctx, email, code, password](WorkflowRun) -> QCoro::Task<> {
            // The code goes along with the new password's hash, because this request has to prove
            // the reset by itself and does not build on the earlier check.
            Json body = codeBody(email, code);
            body["password"] = toStd(hashPassword(password));
            auto call = ctx.db().account(QStringLiteral("reset/confirm"), body);
            const AccountReply reply = co_await std::move(call);
            // A 400 can have other causes than the code. Only the known code sentences are shown
            // plainly; any other text falls through to the `Error` below and gets the prefix.
            if (reply.status == 400 && isCodeRefusal(refusalText(reply))) throw Notice(refusalText(reply));
            if (!reply.accepted()) throw Error(refusalText(reply));
        },
        [this] { emit finished(); });
}

AccountSaveWorkflow::AccountSaveWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool AccountSaveWorkflow::start(Json user, Json fields, std::optional<QString> newPassword, QString currentPassword) {
    AppContext &ctx = context();
    // Both copies lose the member before the coroutine captures them, so neither the update, the
    // preference nor the local store can receive it.
    user.erase("password");
    fields.erase("password");
    return launch(
        [&ctx, user, fields, newPassword, currentPassword](WorkflowRun) -> QCoro::Task<Json> {
            // The test asks whether a password was given, not whether it has text: an empty string
            // counts as a change too.
            if (newPassword) {
                Json body = Json::object();
                body["current"] = toStd(hashPassword(currentPassword));
                body["password"] = toStd(hashPassword(*newPassword));
                auto call = ctx.db().account(QStringLiteral("password"), body);
                const AccountReply reply = co_await std::move(call);
                // Thrown before the fields are sent, so a wrong current password leaves the record
                // unchanged on the backend and here.
                if (reply.status == 403) throw Notice(refusalText(reply));
                if (!reply.accepted()) throw Error(refusalText(reply));
                // Every earlier session of the account has ended; this computer keeps the new one.
                const Json &session = member(reply.body, "session");
                if (!session.is_string()) throw Error(QStringLiteral("The backend's reply carries no session"));
                // Stored before the field update below, because the session held until now has
                // ended with the password change.
                auto keep = ctx.sessionToken().set(fromStd(session.get<std::string>()));
                co_await std::move(keep);
            }
            // With no fields to change, as when only the password is new, the backend is not sent
            // an empty update.
            if (!fields.empty()) {
                auto write = ctx.db().update(kUsers, serverId(member(user, "id")), fields);
                requireAccepted(co_await std::move(write));
            }
            // The local copies follow the backend even when the screen has closed meanwhile.
            ctx.preferences().setUserData(user);
            const QString id = jsonToText(member(user, "id"));
            // The local store is given just the changed members, while the preference above takes
            // the whole record. `user` must therefore already contain the changes in `fields`.
            auto keep = ctx.offdb().update(kUsers, id, fields);
            co_await std::move(keep);
            co_return user;
        },
        [this](Json user) { emit finished(user); });
}

LogoutWorkflow::LogoutWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool LogoutWorkflow::start() {
    AppContext &ctx = context();
    // The logged-out preferences are written at once: the login screen that follows must not
    // find anybody logged in.
    ctx.session().logout();
    return launch(
        [&ctx](WorkflowRun) -> QCoro::Task<> {
            // Read before it is cleared, since the backend call below still needs the session it
            // is to end.
            auto read = ctx.sessionToken().read();
            const QString session = co_await std::move(read);
            auto forget = ctx.sessionToken().clear();
            co_await std::move(forget);
            // Nobody held a session, so there is nothing for the backend to end; `finished` is
            // still emitted.
            if (session.isEmpty()) co_return;
            // The user leaves whatever the backend says: a session it cannot end now stays
            // unused until it expires.
            try {
                // The session is passed explicitly because the secret store no longer holds it at
                // this point.
                auto call = ctx.db().account(QStringLiteral("logout"), Json::object(), session);
                const AccountReply reply = co_await std::move(call);
                // A 401 is not logged: the backend no longer takes the session, which is the
                // result wanted here.
                if (!reply.accepted() && reply.status != 401)
                    consoleLine(QStringLiteral("Logout: ") + refusalText(reply));
            } catch (const std::exception &e) {
                consoleLine(QStringLiteral("Logout: ") + errorText(e));
            }
        },
        [this] { emit finished(); });
}

AccountLoadWorkflow::AccountLoadWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool AccountLoadWorkflow::start() {
    AppContext &ctx = context();
    return launch(
        [&ctx](WorkflowRun) -> QCoro::Task<Json> {
            // Reads without asking the backend or writing anything; AccountRefreshWorkflow is the
            // one that fetches a newer record.
            auto read = ctx.session().userData();
            co_return co_await std::move(read);
        },
        [this](Json user) { emit finished(user); });
}

CurrentUserWorkflow::CurrentUserWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {
    setFailurePrefix(QStringLiteral("Failed to load user data: "));
}

bool CurrentUserWorkflow::start() {
    AppContext &ctx = context();
    return launch(
        [&ctx](WorkflowRun) -> QCoro::Task<Json> {
            auto read = ctx.session().loadCurrentUser();
            co_return co_await std::move(read);
        },
        [this](Json user) { emit finished(user); });
}

HomeOpenWorkflow::HomeOpenWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool HomeOpenWorkflow::start() {
    AppContext &ctx = context();
    return launch(
        [&ctx](WorkflowRun run) -> QCoro::Task<> {
            Json user;
            try {
                auto read = ctx.session().userData();
                user = co_await std::move(read);
            } catch (const std::exception &) {
                // Leaves the coroutine normally, so `finished` is still emitted, but without
                // `userRead` and without asking for the permission.
                co_return;
            }
            // The workflow may have gone while the record was being read, so it is looked up
            // through the run and tested before the signal. The permission request follows in
            // either case.
            if (auto *self = run.owner<HomeOpenWorkflow>()) emit self->userRead(user);
            try {
                auto ask = requestStoragePermission(ctx.permissions());
                co_await std::move(ask);
            } catch (const std::exception &e) {
                // A failed permission request is only logged, so it does not keep the home screen
                // from getting `finished`.
                consoleLine(errorText(e));
            }
        },
        [this] { emit finished(); });
}

AgentListWorkflow::AgentListWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {
    setFailurePrefix(QStringLiteral("Error fetching users: "));
}

bool AgentListWorkflow::start() {
    AppContext &ctx = context();
    return launch(
        [&ctx](WorkflowRun) -> QCoro::Task<Json> {
            GetArgs args;
            args.filters = Json::object();
            args.filters["role"] = "agent";
            args.filters["status"] = "active";
            auto fetch = ctx.db().get(kUsers, args);
            Json list = co_await std::move(fetch);
            // Only the shape is checked: an empty list is a valid answer and reaches the screen as
            // no agents, while an object or null is an error.
            if (!list.is_array()) throw Error(QStringLiteral("The backend's reply is not a list of users"));
            co_return list;
        },
        [this](Json agents) { emit finished(agents); });
}

AccountRefreshWorkflow::AccountRefreshWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {
    setFailurePrefix(QStringLiteral("Failed to load user data: "));
}

bool AccountRefreshWorkflow::start() {
    AppContext &ctx = context();
    return launch(
        [&ctx](WorkflowRun) -> QCoro::Task<Json> {
            auto read = ctx.session().userData();
            const Json current = co_await std::move(read);
            GetArgs args;
            // The local record serves only to name the user; the other members are taken from the
            // backend's answer.
            args.id = serverId(member(current, "id"));
            auto fetch = ctx.db().get(kUsers, args);
            const Json fetched = co_await std::move(fetch);
            // Checked before anything is written, so an answer without a record leaves the local
            // copy and the preference as they were.
            if (!fetched.is_object())
                throw Error(QStringLiteral("The backend holds no user with id ") + jsonToText(member(current, "id")));
            const QString id = jsonToText(member(fetched, "id"));
            auto keep = ctx.offdb().update(kUsers, id, fetched);
            co_await std::move(keep);
            // Written after the local store has finished, so an exception from the store leaves
            // the preference with its earlier record.
            ctx.preferences().setUserData(fetched);
            co_return fetched;
        },
        [this](Json user) { emit finished(user); });
}

} // namespace tolvane
