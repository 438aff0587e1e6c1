#include "export/export_command.h"

#include "error.h"
#include "export/docx_writer.h"
#include "export/pdf_writer.h"
#include "export/zip_writer.h"
#include "json/json.h"

#include <QFile>
#include <QFileInfo>

namespace tolvane {

namespace {

QString readText(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return QString::fromUtf8(bytes);
}

CommandOutcome fromResult(const ExportResult &result) {
    return result.ok() ? CommandOutcome{0, result.path} : CommandOutcome{1, result.message};
}

} // namespace

QCoro::Task<CommandOutcome> runExportCommand(QStringList args, QString documentsDir) {
    const CommandOutcome usage{2, QString::fromLatin1(kExportUsage)};
    if (args.isEmpty()) co_return usage;
    const QString mode = args.takeFirst();
    try {
        if (mode == QLatin1String("--docx") || mode == QLatin1String("--pdf")) {
            if (args.size() != 2) co_return usage;
            const QString text = readText(args[0]);
            // Tasks are bound to names before they are awaited: GCC 12 can destroy a temporary
            // inside a co_await expression twice.
            if (mode == QLatin1String("--docx")) {
                auto task = generateDoc(text, args[1], documentsDir);
                co_return fromResult(co_await std::move(task));
            }
            auto task = generatePdf(text, args[1], documentsDir);
            co_return fromResult(co_await std::move(task));
        }
        if (mode == QLatin1String("--zip")) {
            if (args.size() < 2) co_return usage;
            const QString name = args.takeFirst();
            Json documents = Json::array();
            for (const QString &file : args) {
                const std::string title = toStd(QFileInfo(file).fileName());
                documents.push_back({{"title", title}, {"content", toStd(readText(file))}, {"fileName", title}});
            }
            auto task = saveFilesAsZip(std::move(documents), name, documentsDir);
            const QString path = co_await std::move(task);
            co_return CommandOutcome{0, path};
        }
    } catch (const std::exception &e) {
        co_return CommandOutcome{1, errorText(e)};
    }
    co_return usage;
}

} // namespace tolvane
