#include "session/account_workflows.h"

#include "app_context.h"
#include "json/time_stamp.h"
#include "net/db.h"
#include "platform/permissions.h"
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
    auto request = db.get(kUsers, args);
    Json list = co_await std::move(request);
    if (list.is_null()) list = Json::array();
    if (!list.is_array()) throw Error(QStringLiteral("The backend's reply is not a list of users"));
    co_return list;
}

// Replaces the local copy of a user record.
QCoro::Task<> keepLocally(OFFDB &store, Json record) {
    const QString id = jsonToText(member(record, "id"));
    auto removal = store.del(kUsers, id);
    co_await std::move(removal);
    auto addition = store.post(kUsers, record);
    co_await std::move(addition);
}

} // namespace

LoginWorkflow::LoginWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {
    setFailurePrefix(QStringLiteral("Error: "));
}

bool LoginWorkflow::start(QString email, QString password) {
    AppContext &ctx = context();
    return launch(
        [&ctx, email = normaliseEmail(email), password](WorkflowRun run) -> QCoro::Task<Json> {
            auto lookup = usersWithEmail(ctx.db(), email);
            const Json list = co_await std::move(lookup);
            run.check();
            const Json account = findLoginAccount(list, email, password);
            if (account.is_null()) throw Notice(QStringLiteral("Incorrect email or password"));
            const Json devices = devicesAfterLogin(member(account, "devices"), DeviceInfo::current(),
                                                   member(account, "id"));
            Json fields = Json::object();
            fields["devices"] = dumpCompact(devices);
            auto write = ctx.db().update(kUsers, serverId(member(account, "id")), fields);
            requireAccepted(co_await std::move(write));
            Json loggedIn = account;
            loggedIn["devices"] = fields["devices"];
            auto keep = keepLocally(ctx.offdb(), loggedIn);
            co_await std::move(keep);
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
                const QString address = email.trimmed().toLower();
                auto lookup = usersWithEmail(ctx.db(), address);
                const Json taken = co_await std::move(lookup);
                if (!taken.empty()) co_return std::nullopt;
                // Ids are drawn here; the backend refuses one that is taken, and a refused record
                // is never reported as registered: draw again while the id is in use.
                Json record;
                for (int attempt = 1;; ++attempt) {
                    record = newUserRecord(drawId(), name, email, mobile, password, nowTimeStamp(),
                                           DeviceInfo::current());
                    auto write = ctx.db().post(kUsers, record);
                    const Json reply = co_await std::move(write);
                    if (!(reply.is_object() && reply.contains("error"))) break;
                    GetArgs byId;
                    byId.id = serverId(record["id"]);
                    auto check = ctx.db().get(kUsers, byId);
                    const Json holder = co_await std::move(check);
                    const bool idTaken = holder.is_object() && !holder.empty() && !holder.contains("error");
                    if (!idTaken || attempt == kIdAttempts) throw Error(jsonToText(reply["error"]));
                }
                // A screen closed meanwhile logs no one in; the record stays on the backend.
                run.check();
                auto keep = ctx.offdb().post(kUsers, record);
                co_await std::move(keep);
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
            const QString body = resetEmailBody(code);
            auto mail = ctx.db().sendEmail(body, address);
            requireAccepted(co_await std::move(mail));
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
            auto lookup = usersWithEmail(ctx.db(), email);
            const Json list = co_await std::move(lookup);
            for (const Json &record : list) {
                if (jsonToText(member(record, "email")).toLower() == email) {
                    account = record;
                    break;
                }
            }
            if (account.is_null()) throw Notice(QStringLiteral("No account uses this email address"));
            Json fields = Json::object();
            fields["password"] = toStd(hashPassword(password));
            auto write = ctx.db().update(kUsers, serverId(member(account, "id")), fields);
            requireAccepted(co_await std::move(write));
            const QString id = jsonToText(member(account, "id"));
            auto keep = ctx.offdb().update(kUsers, id, fields);
            co_await std::move(keep);
        },
        [this] { emit finished(); });
}

AccountSaveWorkflow::AccountSaveWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool AccountSaveWorkflow::start(Json user, Json fields) {
    AppContext &ctx = context();
    return launch(
        [&ctx, user, fields](WorkflowRun) -> QCoro::Task<Json> {
            auto write = ctx.db().update(kUsers, serverId(member(user, "id")), fields);
            requireAccepted(co_await std::move(write));
            // The local copies follow the backend even when the screen has closed meanwhile.
            ctx.preferences().setUserData(user);
            const QString id = jsonToText(member(user, "id"));
            auto keep = ctx.offdb().update(kUsers, id, fields);
            co_await std::move(keep);
            co_return user;
        },
        [this](Json user) { emit finished(user); });
}

AccountLoadWorkflow::AccountLoadWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool AccountLoadWorkflow::start() {
    AppContext &ctx = context();
    return launch([&ctx](WorkflowRun) -> QCoro::Task<Json> {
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
    return launch([&ctx](WorkflowRun) -> QCoro::Task<Json> {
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
                co_return;
            }
            if (auto *self = run.owner<HomeOpenWorkflow>()) emit self->userRead(user);
            try {
                auto ask = requestStoragePermission(ctx.permissions());
                co_await std::move(ask);
            } catch (const std::exception &e) {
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
            args.id = serverId(member(current, "id"));
            auto fetch = ctx.db().get(kUsers, args);
            const Json fetched = co_await std::move(fetch);
            if (!fetched.is_object())
                throw Error(QStringLiteral("The backend holds no user with id ") + jsonToText(member(current, "id")));
            const QString id = jsonToText(member(fetched, "id"));
            auto keep = ctx.offdb().update(kUsers, id, fetched);
            co_await std::move(keep);
            ctx.preferences().setUserData(fetched);
            co_return fetched;
        },
        [this](Json user) { emit finished(user); });
}

} // namespace tolvane
