/*
 * Writes a SheetSource as CSV through a byte buffer that goes to disk in large pieces. writeCsv()
 * builds one line at a time in a reused string; CsvFile encodes and collects it, and turns a
 * failed open, write or flush into an Error. The last bytes reach the disk only through close(),
 * so an exception on the way drops whatever is still buffered.
 */
#include "core/export/csv_writer.h"

#include <QFile>

namespace tolvane {

namespace {

// The apostrophe goes inside the quotes, so that it is still the first character once a reader has
// undone the quoting: if looksLikeFormula() accepts =A1,B1 the field becomes "'=A1,B1".
void appendField(QString &line, const QString &text) {
    const bool formula = looksLikeFormula(text);
    bool quote = false;
    for (QChar c : text) {
        if (c == u',' || c == u'"' || c == u'\n' || c == u'\r') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        if (formula) line += u'\'';
        line += text;
        return;
    }
    line += u'"';
    if (formula) line += u'\'';
    for (QChar c : text) {
        if (c == u'"') line += u'"';
        line += c;
    }
    line += u'"';
}

void appendLine(QString &line, const QStringList &cells) {
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0) line += u',';
        appendField(line, cells[i]);
    }
    line += QLatin1String("\r\n");
}

class CsvFile {
public:
    explicit CsvFile(const QString &path) : m_file(path) {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Error(QStringLiteral("Cannot write %1: %2").arg(path, m_file.errorString()));
        m_buffer.reserve(kFlushBytes + 4096);
    }
    void append(const QString &text) {
        m_buffer += text.toUtf8();
        if (m_buffer.size() >= kFlushBytes) flush();
    }
    void appendBytes(const QByteArray &bytes) { m_buffer += bytes; }
    void flush() {
        if (m_file.write(m_buffer) != m_buffer.size())
            throw Error(QStringLiteral("Cannot write %1: %2").arg(m_file.fileName(), m_file.errorString()));
        m_buffer.clear();
    }
    void close() {
        flush();
        // QFile buffers too; flushing it here turns a late disk error into an Error, while close()
        // returns nothing.
        if (!m_file.flush())
            throw Error(QStringLiteral("Cannot write %1: %2").arg(m_file.fileName(), m_file.errorString()));
        m_file.close();
    }

private:
    static constexpr qsizetype kFlushBytes = 1 << 18;
    QFile m_file;
    QByteArray m_buffer;
};

} // namespace

QString csvField(const QString &text) {
    QString out;
    appendField(out, text);
    return out;
}

void writeCsv(const SheetSource &source, const QString &path, SheetProgress &progress) {
    CsvFile file(path);
    file.appendBytes(QByteArrayLiteral("\xEF\xBB\xBF"));
    QStringList cells;
    for (const SheetColumn &column : source.columns())
        cells << column.title;
    QString line;
    appendLine(line, cells);
    file.append(line);
    const qint64 rows = source.rowCount();
    for (qint64 r = 0; r < rows; ++r) {
        if (progress.stopped()) throw ExportCancelled();
        // The list still holds the titles at the first call, so row() has to replace its content,
        // not add to it.
        source.row(r, cells);
        line.clear();
        appendLine(line, cells);
        file.append(line);
        progress.rowsWritten.store(r + 1, std::memory_order_relaxed);
    }
    file.close();
}

} // namespace tolvane
