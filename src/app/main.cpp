#include "app/frame/my_app.h"
#include "app/startup/routes.h"
#include "app/startup/screenshots.h"
#include "app/widgets/theme.h"
#include "core/app_context.h"
#include "core/base/console.h"
#include "core/base/display_format.h"
#include "core/export/export_command.h"
#include "core/platform/permissions.h"
#include "core/store/offdb.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QLocale>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

using namespace tolvane;

namespace {

// Reads the raw arguments because the answer is needed before QApplication is created; argv[0],
// the program itself, is skipped.
bool hasArg(int argc, char **argv, const char *name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

// Start-up after the runtime exists: permissions, then the frame on its first page.
QCoro::Task<> startUp(AppContext &context, MyApp &window) {
    // The rest may run only after main() has entered its event loop. Both references stay valid
    // because context and window live in main() until after that loop.
    co_await requestStoragePermission(context.permissions());
    window.start();
    window.show();
}

// `tolvane export ...`: the document writers without the window (see runExportCommand).
QCoro::Task<> exportAndExit(QStringList args, QString documentsDir, QString cacheDir, int *status) {
    // The strings are taken by value so that the coroutine owns them across its suspension.
    // `status` points into exportCommand(), which does not return before the loop ends.
    auto task = runExportCommand(std::move(args), std::move(documentsDir), std::move(cacheDir));
    const CommandOutcome outcome = co_await std::move(task);
    std::fprintf(outcome.status == 0 ? stdout : stderr, "%s\n", outcome.line.toLocal8Bit().constData());
    *status = outcome.status;
    QCoreApplication::exit(outcome.status);
}

int exportCommand(int argc, char **argv) {
    // PDF text needs fonts, hence a GUI application, but never a display; DOCX and ZIP need
    // neither.
    const bool pdf = argc >= 3 && std::strcmp(argv[2], "--pdf") == 0;
    // Qt picks its platform plugin when the application object is constructed, so this must come
    // first. A value the user has set is kept.
    if (pdf && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Scripts read one line on failure: Qt's own notices (a missing XDG_RUNTIME_DIR and the
    // like) stay out of it; only its critical messages get through.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    });
    std::unique_ptr<QCoreApplication> app =
        pdf ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tolvane"));
    const auto env = QProcessEnvironment::systemEnvironment();
    const Settings settings = Settings::load(Settings::locateFile(QString(), env), env);
    for (const QString &problem : settings.problems)
        std::cerr << problem.toStdString() << '\n';

    // Drops the program name and the word "export": `tolvane export --pdf x` leaves `--pdf x`.
    const QStringList args = QCoreApplication::arguments().mid(2);
    // Stays 1, a failure, if the loop ends before the export has reported.
    int status = 1;
    // Started from a zero timer so that it runs inside exec(). An exit() called before the loop is
    // running has no effect, and an export that finished at once would then leave the process
    // waiting forever.
    QTimer::singleShot(
        0, [&] { exportAndExit(args, settings.effectiveDocumentsDir(), settings.effectiveCacheDir(), &status); });
    QCoreApplication::exec();
    return status;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "export") == 0) return exportCommand(argc, argv);

    // Screenshots are drawn off-screen: no display is needed.
    if (hasArg(argc, argv, "--screenshots") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tolvane"));
    QApplication::setOrganizationName(QStringLiteral("Tolvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("AI Document Generator"));
    QApplication::setApplicationVersion(QStringLiteral(TOLVANE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("AI Document Generator\n\nWithout the window: ") +
                                     QString::fromLatin1(kExportUsage).mid(7));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption configOpt(QStringLiteral("config"), QStringLiteral("Settings file to use."),
                                 QStringLiteral("file"));
    QCommandLineOption shotsOpt(QStringLiteral("screenshots"),
                                QStringLiteral("Render every screen with sample data into PNG files in <dir>."),
                                QStringLiteral("dir"));
    parser.addOptions({configOpt, shotsOpt});
    parser.process(app);

    const auto env = QProcessEnvironment::systemEnvironment();
    Settings settings = Settings::load(Settings::locateFile(parser.value(configOpt), env), env);
    for (const QString &problem : settings.problems)
        std::cerr << problem.toStdString() << '\n';

    // Numbers, money and dates read in the system's regional format (see displayLocale).
    QLocale::setDefault(displayLocale());

    if (parser.isSet(shotsOpt)) {
        applyTheme(app);
        const int written = renderScreenshots(parser.value(shotsOpt));
        if (written < 0) {
            std::cerr << "Cannot create " << parser.value(shotsOpt).toStdString() << '\n';
            return 1;
        }
        std::cout << written << " screens written to " << parser.value(shotsOpt).toStdString() << '\n';
        return 0;
    }

    AppContext context(settings);
    applyTheme(app);
    MyApp window(context);
    installRoutes(window);
    context.setOnSecretStoreUnavailable([&window](const QString &text) { window.showSnackBar(text, 8000); });
    startUp(context, window);
    const int status = app.exec();
    // Store writes that screens started without awaiting finish before the process ends.
    QCoro::waitFor(context.offdb().flush());
    return status;
}
