#include "export/export_command.h"

#include "error.h"
#include "export/pdf_writer.h"

namespace tolvane {

QCoro::Task<CommandOutcome> runExportCommand(QStringList args, QString documentsDir) {
    if (args.isEmpty() || args.first() != QLatin1String("--pdf")) {
        // Tasks are bound to names before they are awaited: GCC 12 can destroy a temporary
        // inside a co_await expression twice.
        auto task = runExportCommandWithoutPdf(std::move(args), std::move(documentsDir));
        co_return co_await std::move(task);
    }
    if (args.size() != 3) co_return CommandOutcome{2, QString::fromLatin1(kExportUsage)};
    try {
        const QString text = readExportText(args[1]);
        auto task = generatePdf(text, args[2], documentsDir);
        co_return commandOutcome(co_await std::move(task));
    } catch (const std::exception &e) {
        co_return CommandOutcome{1, errorText(e)};
    }
}

} // namespace tolvane
