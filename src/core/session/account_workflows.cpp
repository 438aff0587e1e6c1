#include "session/account_workflows.h"

#include "app_context.h"
#include "json/time_stamp.h"
#include "net/db.h"
#include "research/publishing.h"
#include "session/accounts.h"
#include "session/credentials.h"
#include "session/preferences.h"
#include "session/session.h"
#include "store/offdb.h"

#include <optional>

namespace tolvane {

namespace {

const QString kUsers = QStringLiteral("users");

QCoro::Task<Json> usersWithEmail(Db &db, QString email) {
    GetArgs args;
    args.filters = Json{{"email", toStd(email)}};
    Json list = co_await db.get(kUsers, args);
    if (list.is_null()) list = Json::array();
    if (!list.is_array()) throw Error(QStringLiteral("The backend's reply is not a list of users"));
    co_return list;
}

// Replaces the local copy of a user record.
QCoro::Task<> keepLocally(OFFDB &store, Json record) {
    const QString id = jsonToText(member(record, "id"));
    co_await store.del(kUsers, id);
    co_await store.post(kUsers, record);
}

} // namespace

LoginWorkflow::LoginWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {
    setFailurePrefix(QStringLiteral("Error: "));
}

bool LoginWorkflow::start(QString email, QString password) {
    AppContext &ctx = context();
    return launch(
        [&ctx, email = normaliseEmail(email), password](WorkflowRun run) -> QCoro::Task<Json> {
            const Json list = co_await usersWithEmail(ctx.db(), email);
            run.check();
            const Json account = findLoginAccount(list, email, password);
            if (account.is_null()) throw Notice(QStringLiteral("Incorrect email or password"));
            const Json devices = devicesAfterLogin(member(account, "devices"), DeviceInfo::current(),
                                                   member(account, "id"));
            Json fields = Json::object();
            fields["devices"] = dumpCompact(devices);
            requireAccepted(co_await ctx.db().update(kUsers, serverId(member(account, "id")), fields));
            Json loggedIn = account;
            loggedIn["devices"] = fields["devices"];
            co_await keepLocally(ctx.offdb(), loggedIn);
            ctx.session().setLoggedIn(loggedIn);
            co_return loggedIn;
        },
        [this](Json account) { emit finished(account); });
}

SignupWorkflow::SignupWorkflow(AppContext &context, QObject *parent)
    : Workflow(context, parent), drawId([] { return randomDigits(6); }) {}

bool SignupWorkflow::start(QString name, QString email, QString mobile, QString password) {
    AppContext &ctx = context();
    return launch(
        [&ctx, name, email, mobile, password, drawId = drawId](WorkflowRun run) -> QCoro::Task<std::optional<Json>> {
            try {
                const Json taken = co_await usersWithEmail(ctx.db(), email.trimmed().toLower());
                if (!taken.empty()) co_return std::nullopt;
                // Ids are drawn here; the backend refuses one that is taken, and a refused record
                // is never reported as registered: draw again while the id is in use.
                Json record;
                for (int attempt = 1;; ++attempt) {
                    record = newUserRecord(drawId(), name, email, mobile, password, nowTimeStamp(),
                                           DeviceInfo::current());
                    const Json reply = co_await ctx.db().post(kUsers, record);
                    if (!(reply.is_object() && reply.contains("error"))) break;
                    GetArgs byId;
                    byId.id = serverId(record["id"]);
                    const Json holder = co_await ctx.db().get(kUsers, byId);
                    const bool idTaken = holder.is_object() && !holder.empty() && !holder.contains("error");
                    if (!idTaken || attempt == kIdAttempts) throw Error(jsonToText(reply["error"]));
                }
                // A screen closed meanwhile logs no one in; the record stays on the backend.
                run.check();
                co_await ctx.offdb().post(kUsers, record);
                ctx.session().setLoggedIn(record);
                co_return record;
            } catch (const WorkflowGone &) {
                throw;
            } catch (const std::exception &e) {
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

bool ResetMailWorkflow::start(QString address, QString code) {
    AppContext &ctx = context();
    return launch(
        [&ctx, address, code](WorkflowRun) -> QCoro::Task<QString> {
            requireAccepted(co_await ctx.db().sendEmail(resetEmailBody(code), address));
            co_return address;
        },
        [this](QString address) { emit finished(address); });
}

PasswordResetWorkflow::PasswordResetWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {
    setFailurePrefix(QStringLiteral("Error: "));
}

bool PasswordResetWorkflow::start(QString email, QString password) {
    AppContext &ctx = context();
    return launch(
        [&ctx, email = normaliseEmail(email), password](WorkflowRun) -> QCoro::Task<> {
            Json account;
            const Json list = co_await usersWithEmail(ctx.db(), email);
            for (const Json &record : list) {
                if (jsonToText(member(record, "email")).toLower() == email) {
                    account = record;
                    break;
                }
            }
            if (account.is_null()) throw Notice(QStringLiteral("No account uses this email address"));
            Json fields = Json::object();
            fields["password"] = toStd(hashPassword(password));
            requireAccepted(co_await ctx.db().update(kUsers, serverId(member(account, "id")), fields));
            co_await ctx.offdb().update(kUsers, jsonToText(member(account, "id")), fields);
        },
        [this] { emit finished(); });
}

AccountSaveWorkflow::AccountSaveWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool AccountSaveWorkflow::start(Json user, Json fields) {
    AppContext &ctx = context();
    return launch(
        [&ctx, user, fields](WorkflowRun) -> QCoro::Task<Json> {
            requireAccepted(co_await ctx.db().update(kUsers, serverId(member(user, "id")), fields));
            // The local copies follow the backend even when the screen has closed meanwhile.
            ctx.preferences().setUserData(user);
            co_await ctx.offdb().update(kUsers, jsonToText(member(user, "id")), fields);
            co_return user;
        },
        [this](Json user) { emit finished(user); });
}

AccountLoadWorkflow::AccountLoadWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool AccountLoadWorkflow::start() {
    AppContext &ctx = context();
    return launch([&ctx](WorkflowRun) -> QCoro::Task<Json> { co_return co_await ctx.session().userData(); },
                  [this](Json user) { emit finished(user); });
}

AccountRefreshWorkflow::AccountRefreshWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {
    setFailurePrefix(QStringLiteral("Failed to load user data: "));
}

bool AccountRefreshWorkflow::start() {
    AppContext &ctx = context();
    return launch(
        [&ctx](WorkflowRun) -> QCoro::Task<Json> {
            const Json current = co_await ctx.session().userData();
            GetArgs args;
            args.id = serverId(member(current, "id"));
            const Json fetched = co_await ctx.db().get(kUsers, args);
            if (!fetched.is_object())
                throw Error(QStringLiteral("The backend holds no user with id ") + jsonToText(member(current, "id")));
            co_await ctx.offdb().update(kUsers, jsonToText(member(fetched, "id")), fetched);
            ctx.preferences().setUserData(fetched);
            co_return fetched;
        },
        [this](Json user) { emit finished(user); });
}

} // namespace tolvane
