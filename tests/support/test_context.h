#pragma once

#include "core/app_context.h"
#include "core/json/json.h"
#include "recording_permissions.h"

#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace tolvane::test {

class ScriptedModelServer;

// An application context on fresh temporary directories, with in-memory secrets and a
// recording permission service; its model base address is `model`'s when one is given.
//
//     test::ScriptedModelServer model;
//     test::TestContext ctx(&model);
struct TestContext {
    QTemporaryDir dir;
    Settings settings;
    RecordingPermissions *permissions = nullptr; // owned by `context`
    std::unique_ptr<AppContext> context;

    explicit TestContext(const ScriptedModelServer *model = nullptr,
                         const std::function<void(Settings &)> &adjust = {});
    // Waits for the local store's pending operations, so none outlives the store.
    ~TestContext();

    // Puts `user` into the local `users` table (replacing its copy) and writes the logged-in
    // preferences for it.
    void login(const Json &user);
    // Makes the backend session `token` this context's (as a log-in would).
    void useSession(const QString &token);
};

} // namespace tolvane::test
