// The export command's modes that need no GUI libraries (see runExportCommandWithoutPdf).
#include "export/export_command.h"

#include "error.h"
#include "export/docx_writer.h"
#include "export/zip_writer.h"
#include "json/json.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <future>
#include <optional>
#include <utility>

namespace tolvane {

QByteArray readExportUtf8(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw Error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    // Read as QString::fromUtf8 reads text: a leading byte-order mark is dropped and each
    // malformed sequence becomes U+FFFD. Valid text (nearly always) is used as it is, without
    // a round trip through UTF-16.
    if (!bytes.isValidUtf8()) return QString::fromUtf8(bytes).toUtf8();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    return bytes;
}

QString readExportText(const QString &path) { return QString::fromUtf8(readExportUtf8(path)); }

namespace {

// A DOCX export's document being built on a thread of its own: `read` is ready once the text
// has been read (or has failed to be), `document` once the whole document is built.
struct DocxJob {
    QString textFile;
    std::future<void> read;
    std::future<QByteArray> document;
};

DocxJob startDocxJob(const QString &textFile) {
    std::promise<void> read;
    DocxJob job{textFile, read.get_future(), {}};
    job.document = std::async(std::launch::async, [textFile, read = std::move(read)]() mutable {
        QByteArray text;
        try {
            text = readExportUtf8(textFile);
        } catch (...) {
            read.set_exception(std::current_exception());
            throw;
        }
        read.set_value();
        return buildDocxFromUtf8(text);
    });
    return job;
}

std::optional<DocxJob> &earlyDocxJob() {
    static std::optional<DocxJob> job;
    return job;
}

// The job for `textFile`: the one started early when it was for this file, else a new one.
DocxJob takeDocxJob(const QString &textFile) {
    std::optional<DocxJob> early = std::exchange(earlyDocxJob(), std::nullopt);
    if (early && early->textFile == textFile) return std::move(*early);
    return startDocxJob(textFile);
}

} // namespace

void startDocxExportEarly(const QStringList &args) {
    if (args.size() != 3 || args[0] != QLatin1String("--docx")) return;
    // Qt takes the first thread that uses its objects as the main thread; the job's thread
    // reads through a QFile, possibly before the application object exists. Claim it here.
    QThread::currentThread();
    earlyDocxJob() = startDocxJob(args[1]);
}

CommandOutcome commandOutcome(const ExportResult &result) {
    return result.ok() ? CommandOutcome{0, result.path} : CommandOutcome{1, result.message};
}

QCoro::Task<CommandOutcome> runExportCommandWithoutPdf(QStringList args, QString documentsDir) {
    const CommandOutcome usage{2, QString::fromLatin1(kExportUsage)};
    if (args.isEmpty()) co_return usage;
    const QString mode = args.takeFirst();
    try {
        if (mode == QLatin1String("--docx")) {
            if (args.size() != 2) co_return usage;
            DocxJob job = takeDocxJob(args[0]);
            job.read.get(); // a text that cannot be read fails the command as in the other modes
            co_return commandOutcome(saveDocx(job.document, args[1], documentsDir));
        }
        if (mode == QLatin1String("--zip")) {
            if (args.size() < 2) co_return usage;
            const QString name = args.takeFirst();
            Json documents = Json::array();
            for (const QString &file : args) {
                const std::string title = toStd(QFileInfo(file).fileName());
                documents.push_back(
                    {{"title", title}, {"content", toStd(readExportText(file))}, {"fileName", title}});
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
