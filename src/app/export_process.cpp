#include "export/export_command.h"
#include "export_process.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <malloc.h>

namespace tolvane {

namespace {

// The command, its line printed, the loop left with its status.
QCoro::Task<> exportAndExit(ExportCommand command, QStringList args, QString documentsDir, int *status) {
    auto task = command(std::move(args), std::move(documentsDir));
    const CommandOutcome outcome = co_await std::move(task);
    std::fprintf(outcome.status == 0 ? stdout : stderr, "%s\n", outcome.line.toLocal8Bit().constData());
    *status = outcome.status;
    QCoreApplication::exit(outcome.status);
}

} // namespace

void prepareExportProcess(int argc, char **argv) {
    // A one-shot process writing one large document: the PDF writer allocates and frees a
    // buffer per page, and handing that memory back to the system after every page (and
    // faulting it in again) costs about a fifth of a long export. Keep it until exit.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    // Scripts read one line on failure: Qt's own notices (a missing XDG_RUNTIME_DIR and the
    // like) stay out of it; only its critical messages get through.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    });
    // A DOCX is built while the process sets itself up and loads its settings.
    QStringList args;
    for (int i = 2; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    startDocxExportEarly(args);
}

int runExportProcess(ExportCommand command) {
    QCoreApplication::setApplicationName(QStringLiteral("tolvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tolvane"));
    const auto env = QProcessEnvironment::systemEnvironment();
    const Settings settings = Settings::load(Settings::locateFile(QString(), env), env);
    for (const QString &problem : settings.problems) std::cerr << problem.toStdString() << '\n';

    const QStringList args = QCoreApplication::arguments().mid(2);
    int status = 1;
    QTimer::singleShot(0, [&] { exportAndExit(command, args, settings.effectiveDocumentsDir(), &status); });
    QCoreApplication::exec();
    return status;
}

} // namespace tolvane
