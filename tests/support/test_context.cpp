/*
 * Builds an application context whose cache, configuration and documents paths lie under one
 * temporary directory, then lets a test log a user in or set a session token on it. The store and
 * token calls are coroutines run to their end through await, so their effects are in place when a
 * helper returns.
 */
#include "test_context.h"

#include "core/session/session.h"
#include "core/session/session_token.h"
#include "core/store/offdb.h"
#include "core/store/secret_store.h"
#include "scripted_model_server.h"
#include "test_util.h"

namespace tolvane::test {

TestContext::TestContext(const ScriptedModelServer *model, const std::function<void(Settings &)> &adjust) {
    settings.cacheDir = dir.filePath(QStringLiteral("cache"));
    settings.configDir = dir.filePath(QStringLiteral("config"));
    settings.documentsDir = dir.filePath(QStringLiteral("documents"));
    settings.secretStore = QStringLiteral("memory");
    if (model) settings.modelBaseUrl = model->baseUrl();
    // Runs after the defaults and before the context is built, so it can override any of them, the
    // model address included.
    if (adjust) adjust(settings);
    auto recording = std::make_unique<RecordingPermissions>();
    // Taken before the move below, which leaves `recording` null.
    permissions = recording.get();
    context = std::make_unique<AppContext>(settings, std::make_unique<MemorySecretStore>(), std::move(recording));
}

TestContext::~TestContext() {
    // Members are destroyed only after this body, so the store still exists while it is flushed.
    await(context->offdb().flush());
}

void TestContext::login(const Json &user) {
    // As a log-in does: the user's local copy is replaced.
    await(context->offdb().del(QStringLiteral("users"), jsonToText(member(user, "id"))));
    await(context->offdb().post(QStringLiteral("users"), user));
    context->session().setLoggedIn(user);
}

void TestContext::useSession(const QString &token) {
    await(context->sessionToken().set(token));
}

} // namespace tolvane::test
