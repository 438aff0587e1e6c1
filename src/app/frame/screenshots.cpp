#include "frame/screenshots.h"

#include "app_context.h"
#include "frame/loading_overlay.h"
#include "frame/my_app.h"
#include "frame/routes.h"
#include "store/secret_store.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

namespace tolvane {

namespace {

// Lets layouts, timers and the overlay's 200 ms fade finish before a picture is taken.
void settle() {
    QEventLoop loop;
    QTimer::singleShot(350, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int renderScreenshots(const QString &dir) {
    if (!QDir().mkpath(dir)) return -1;
    QTemporaryDir scratch;
    Settings settings;
    settings.cacheDir = scratch.filePath(QStringLiteral("cache"));
    settings.configDir = scratch.filePath(QStringLiteral("config"));
    settings.documentsDir = scratch.filePath(QStringLiteral("documents"));
    settings.secretStore = QStringLiteral("memory");
    AppContext context(settings, std::make_unique<MemorySecretStore>());

    MyApp window(context);
    installRoutes(window);
    window.resize(1180, 800);
    window.show();
    window.start();
    settle();

    int written = 0;
    auto shoot = [&](const QString &name) {
        settle();
        if (window.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")))) ++written;
    };

    shoot(QStringLiteral("login"));
    window.overlay().showMessage(QStringLiteral("Logging in..."));
    shoot(QStringLiteral("overlay_message"));
    window.overlay().showSuccess(QStringLiteral("Login Successful"));
    shoot(QStringLiteral("overlay_success"));
    window.overlay().showError(QStringLiteral("Error: wrong password"));
    shoot(QStringLiteral("overlay_error"));
    window.overlay().dismiss();
    window.showSnackBar(QStringLiteral("Logged out"));
    shoot(QStringLiteral("snack_bar"));
    window.replaceNamed(QStringLiteral("signup-page"));
    shoot(QStringLiteral("signup"));
    window.replaceNamed(QString());
    shoot(QStringLiteral("home"));
    return written;
}

} // namespace tolvane
