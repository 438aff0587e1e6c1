/*
 * Turns the words after `export` into one written document and reports the result as an exit
 * status and a line to print. `--responses` is looked for among all the words first; otherwise the
 * first word picks the mode and the rest are its operands. Text modes read their input files here
 * and pass the content to the writers, while the responses mode loads a record from the local
 * store and can be stopped by a signal. Wrong words give the usage line with status 2, and
 * exceptions raised while a mode runs become status 1.
 */
#include "core/export/export_command.h"

#include "core/base/error.h"
#include "core/export/docx_writer.h"
#include "core/export/pdf_writer.h"
#include "core/export/sheet_export.h"
#include "core/export/zip_writer.h"
#include "core/json/json.h"
#include "core/store/offdb.h"
#include "core/store/secret_store.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <csignal>

namespace tolvane {

namespace {

QString readText(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got and reports no failure itself, so a read that breaks off
    // halfway shows only here. Without this check a truncated text would be exported as if
    // complete.
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return QString::fromUtf8(bytes);
}

// The document writers report failure as an empty path instead of throwing, so this is where such
// a failure becomes status 1.
CommandOutcome fromResult(const ExportResult &result) {
    return result.ok() ? CommandOutcome{0, result.path} : CommandOutcome{1, result.message};
}

// Set by an interrupt or a termination signal while a spreadsheet export runs.
std::atomic<bool> g_interrupted{false};

// A signal handler may do very little, so it only sets the flag; the export is given the flag's
// address.
extern "C" void onInterrupt(int) {
    g_interrupted.store(true);
}

// Routes SIGINT and SIGTERM to g_interrupted while it exists.
class InterruptGuard {
public:
    InterruptGuard() {
        // Cleared before the handlers are installed: the other way round, a signal arriving in
        // between would be lost.
        g_interrupted.store(false);
        m_int = std::signal(SIGINT, onInterrupt);
        m_term = std::signal(SIGTERM, onInterrupt);
    }
    ~InterruptGuard() {
        std::signal(SIGINT, m_int);
        std::signal(SIGTERM, m_term);
    }

private:
    void (*m_int)(int);
    void (*m_term)(int);
};

// `--responses ID --csv|--xlsx` in either order; nullopt when the words are not that.
struct ResponsesArgs {
    QString id;
    SheetFormat format;
};
// Accepts each part once; a repeated or unknown word, or `--responses` as the last word, ends in
// nullopt. For `--csv --responses q7`, i = 0 sets the format, i = 1 takes q7 and steps over it,
// and the loop ends.
std::optional<ResponsesArgs> responsesArgs(const QStringList &args) {
    std::optional<QString> id;
    std::optional<SheetFormat> format;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &word = args[i];
        if (word == QLatin1String("--responses") && i + 1 < args.size() && !id) {
            id = args[++i];
        } else if ((word == QLatin1String("--csv") || word == QLatin1String("--xlsx")) && !format) {
            format = word == QLatin1String("--csv") ? SheetFormat::Csv : SheetFormat::Xlsx;
        } else {
            return std::nullopt;
        }
    }
    if (!id || !format || id->isEmpty()) return std::nullopt;
    return ResponsesArgs{*id, *format};
}

QCoro::Task<CommandOutcome> exportResponsesCommand(ResponsesArgs args, QString documentsDir, QString cacheDir) {
    // The questionnaires' lock passwords are the only secrets of the records read, and no
    // export holds them: the system's keychain is not needed.
    MemorySecretStore secrets;
    OFFDB store(cacheDir, secrets);
    auto reading = store.read(QStringLiteral("questionnaires"), args.id);
    Json record = co_await std::move(reading);
    if (!record.is_object())
        co_return CommandOutcome{1, QStringLiteral("No questionnaire with the id %1").arg(args.id)};
    // Installed only after the record is read, so until then the signals keep their earlier
    // effect. The destructor puts the old handlers back on every way out, including an exception.
    const InterruptGuard guard;
    try {
        SheetTick noTick;
        // The questions are moved out into a shared constant value, and the key left behind is
        // then erased, so the record is passed on without them.
        auto questions = std::make_shared<const Json>(std::move(record["questions"]));
        record.erase("questions");
        auto task =
            exportResponses(std::move(record), std::move(questions), args.format, documentsDir, noTick, &g_interrupted);
        const QString path = co_await std::move(task);
        co_return CommandOutcome{0, path};
    } catch (const ExportCancelled &e) {
        // Only a cancellation is handled here; other exceptions pass through to runExportCommand.
        co_return CommandOutcome{1, e.message()};
    }
}

} // namespace

QCoro::Task<CommandOutcome> runExportCommand(QStringList args, QString documentsDir, QString cacheDir) {
    const CommandOutcome usage{2, QString::fromLatin1(kExportUsage)};
    if (args.isEmpty()) co_return usage;
    if (args.contains(QLatin1String("--responses"))) {
        const std::optional<ResponsesArgs> responses = responsesArgs(args);
        if (!responses) co_return usage;
        try {
            auto task = exportResponsesCommand(*responses, documentsDir, cacheDir);
            co_return co_await std::move(task);
        } catch (const std::exception &e) {
            co_return CommandOutcome{1, errorText(e)};
        }
    }
    // From here `args` holds only the operands, so the size checks below don't count the mode
    // word.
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
            // All the files are read before the archive is begun, so one unreadable file fails the
            // command with no archive started. Entries lose their folders: `notes/a.md` becomes
            // `a.md`.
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
