#include "core/export/sheet_file.h"

#include "core/export/csv_writer.h"
#include "core/export/xlsx_writer.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <filesystem>
#include <system_error>

namespace tolvane {

namespace {

// The file being written: removed unless it took its name.
class PendingFile {
public:
    explicit PendingFile(const QString &target) {
        const QFileInfo info(target);
        const quint64 tag = QRandomGenerator::system()->generate64();
        m_path = info.absolutePath() + QStringLiteral("/.%1.part").arg(tag, 16, 16, QLatin1Char('0'));
    }
    ~PendingFile() {
        if (!m_done) QFile::remove(m_path);
    }
    const QString &path() const { return m_path; }
    void commit(const QString &target) {
        // rename() replaces the name in one step: a link there is replaced, not followed.
        std::error_code error;
        std::filesystem::rename(std::filesystem::path(QFile::encodeName(m_path).toStdString()),
                                std::filesystem::path(QFile::encodeName(target).toStdString()), error);
        if (error)
            throw Error(
                QStringLiteral("Cannot write %1: %2").arg(target, QString::fromLocal8Bit(error.message().c_str())));
        m_done = true;
    }

private:
    QString m_path;
    bool m_done = false;
};

} // namespace

void writeSheetFile(const SheetSource &source, SheetFormat format, const QString &path, SheetProgress &progress,
                    const QString &sheetName) {
    PendingFile pending(path);
    try {
        if (format == SheetFormat::Csv)
            writeCsv(source, pending.path(), progress);
        else
            writeXlsx(source, pending.path(), progress, sheetName);
    } catch (const ExportCancelled &) {
        throw;
    } catch (const Error &e) {
        // The user knows the file by its own name, not by the one it had while being written.
        throw Error(e.message().replace(pending.path(), path));
    }
    if (progress.stopped()) throw ExportCancelled();
    pending.commit(path);
}

} // namespace tolvane
