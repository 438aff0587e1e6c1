// `tolvane export ...` on its own (the launcher, `tolvane`, starts it): built twice, as
// tolvane-pdf with Qt's GUI library for --pdf (fonts need a GUI application, never a
// display) and as tolvane-export without it for the other modes.
#include "export/export_command.h"
#include "export_process.h"

#if TOLVANE_EXPORT_PDF
#include <QGuiApplication>
#else
#include <QCoreApplication>
#endif

int main(int argc, char **argv) {
    tolvane::prepareExportProcess(argc, argv);
#if TOLVANE_EXPORT_PDF
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return tolvane::runExportProcess(&tolvane::runExportCommand);
#else
    QCoreApplication app(argc, argv);
    return tolvane::runExportProcess(&tolvane::runExportCommandWithoutPdf);
#endif
}
