#pragma once

#include "app/frame/my_app.h"
#include "app/startup/routes.h"
#include "core/app_context.h"
#include "recording_desktop.h"

#include <QSize>
#include <memory>

namespace tolvane::test {

// The app's window over `context` as the program opens it: its routes installed, shown at
// `size`. With `desktop`, the context's desktop services first become a recording of what the
// app would open, and `*desktop` points at it. (Header only: the test support library stays
// below the app layer; the tests that start the window link the app.)
inline std::unique_ptr<MyApp> startApp(AppContext &context, RecordingDesktop **desktop = nullptr,
                                       QSize size = {1000, 760}) {
    if (desktop) {
        auto recording = std::make_unique<RecordingDesktop>();
        *desktop = recording.get();
        context.setDesktopServices(std::move(recording));
    }
    auto app = std::make_unique<MyApp>(context);
    installRoutes(*app);
    app->resize(size);
    app->show();
    return app;
}

} // namespace tolvane::test
