#include "core/export/pdf_writer.h"

#include "core/base/error.h"
#include "core/export/file_write.h"
#include "core/export/markdown.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QResource>
#include <QTextLayout>

namespace tolvane {

namespace {

// Device units per inch: fine enough that glyph positions are exact to a fraction of a point.
constexpr int kResolution = 1200;
constexpr double kUnitsPerPoint = kResolution / 72.0;

// One page after another, each with a cursor that moves down from the top margin.
class PageFlow {
public:
    PageFlow(QPdfWriter &writer, QPainter &painter)
        : m_writer(writer), m_painter(painter), m_top(kPdfMargin * kUnitsPerPoint),
          m_bottom((kPdfPageHeight - kPdfMargin) * kUnitsPerPoint), m_y(m_top) {}

    qreal y() const { return m_y; }
    bool atTop() const { return m_y <= m_top; }
    int page() const { return m_page; }

    // Makes room for `height`: a new page when it does not fit on the rest of this one
    // (unless this page is still empty, where it would not fit on any page either).
    void reserve(qreal height) {
        if (m_y + height > m_bottom && !atTop()) {
            if (!m_writer.newPage()) throw Error(QStringLiteral("Cannot start a new page"));
            ++m_page;
            m_y = m_top;
        }
    }
    void advance(qreal height) { m_y += height; }
    QPainter &painter() { return m_painter; }

private:
    QPdfWriter &m_writer;
    QPainter &m_painter;
    qreal m_top;
    qreal m_bottom;
    qreal m_y;
    int m_page = 0;
};

// The characters of a block's runs, in order.
QString runsText(const QList<PdfTextRun> &runs) {
    QString text;
    for (const PdfTextRun &run : runs)
        text += run.text;
    return text;
}

// Lays out the runs of one block in `width` and draws it line by line at `x`, moving to the
// next page between lines where the block does not fit. A right-to-left block is laid out
// right to left and each of its lines set flush right within the width.
void drawRuns(PageFlow &flow, QPaintDevice *device, const QList<PdfTextRun> &runs, const QFont &font, qreal x,
              qreal width, bool rightToLeft, const std::function<void(qreal rowTop)> &beforeFirstLine) {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const PdfTextRun &run : runs) {
        if (run.font.weight() != font.weight() && !run.text.isEmpty()) {
            QTextLayout::FormatRange range;
            range.start = int(text.size());
            range.length = int(run.text.size());
            range.format.setFontWeight(run.font.weight());
            formats.append(range);
        }
        text += run.text;
    }
    // Greek is drawn wholly in the fallbacks (Noto Sans): Merriweather has a handful of Greek
    // letters (the mathematical Δ, Λ, Ω, μ, π and a few more), and a word taking those from
    // it and the rest from Noto Sans would mix two faces of different weights.
    const QStringList fallbacks = font.families().mid(1);
    for (qsizetype i = 0; i < text.size();) {
        if (text.at(i).script() != QChar::Script_Greek) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < text.size() &&
               (text.at(end).script() == QChar::Script_Greek || text.at(end).script() == QChar::Script_Inherited))
            ++end;
        QTextLayout::FormatRange range;
        range.start = int(i);
        range.length = int(end - i);
        range.format.setFontFamilies(fallbacks);
        formats.append(range);
        i = end;
    }
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    if (rightToLeft) {
        option.setTextDirection(Qt::RightToLeft);
        option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    } else {
        option.setTextDirection(Qt::LeftToRight);
    }
    layout.setTextOption(option);
    layout.setFormats(formats);
    // Keep the glyphs shaped for the line breaks: without the cache endLayout() frees them
    // and every line is shaped a second time to be drawn.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();

    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        flow.reserve(line.height());
        if (i == 0 && beforeFirstLine) beforeFirstLine(flow.y());
        line.draw(&flow.painter(), QPointF(x, flow.y()));
        flow.advance(line.height());
    }
}

// Registers a TrueType font file with the font database (once) and returns its family.
QString registerFont(const QString &fontFile) {
    static QHash<QString, QString> families;
    auto it = families.constFind(fontFile);
    if (it == families.constEnd()) {
        // A font compiled into the application is registered from the resource's own bytes:
        // registered from its path it is read into memory once here and once more when its
        // face is first opened (a megabyte each time).
        const QResource resource(fontFile);
        const int id = resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression
                           ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                                 reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size())))
                           : QFontDatabase::addApplicationFont(fontFile);
        const QStringList found = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (found.isEmpty()) throw Error(QStringLiteral("Cannot load the font %1").arg(fontFile));
        it = families.insert(fontFile, found.first());
    }
    return *it;
}

} // namespace

QFont loadPdfFont(const QString &fontFile) {
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw Error(QStringLiteral("Fonts need a GUI application"));
    QStringList families{registerFont(fontFile)};
    for (const char *fallback : kPdfFallbackFontFiles) {
        const QString family = registerFont(QString::fromLatin1(fallback));
        if (!families.contains(family)) families.append(family);
    }
    // Font merging stays on: it is what draws a character the first family lacks in the
    // next family that has it. The fallbacks come before the fonts of the system, which
    // only a character none of them has reaches.
    QFont font;
    font.setFamilies(families);
    return font;
}

QByteArray renderPdf(const QString &text, const QFont &baseFont) {
    QByteArray bytes;
    bytes.reserve(text.size() * 2 + 65536); // about the size of the result: no regrowing
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("AI Document Generator"));
        writer.setResolution(kResolution);
        const QPageLayout page(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                               QPageLayout::Point);
        if (!writer.setPageLayout(page)) throw Error(QStringLiteral("Cannot set the page size"));

        QPainter painter;
        if (!painter.begin(&writer)) throw Error(QStringLiteral("Cannot start the PDF"));
        painter.setPen(Qt::black);

        QFont font = baseFont;
        font.setPointSizeF(kPdfFontSize);
        // No ligatures: a reader maps a ligature glyph back to one character (ﬁ for "fi"), so
        // the text copied or searched in the file would differ from the text written. Qt
        // shapes without the optional ligature features (liga, clig, dlig, hlig) whenever a
        // letter spacing is set, and 100 % leaves every advance as it is; scripts that need
        // their ligatures to be readable (Indic, Syriac and others) keep them, and Arabic
        // keeps its joining forms and required ligatures.
        font.setLetterSpacing(QFont::PercentageSpacing, 100);
        const QFontMetricsF metrics(font, &writer);
        const qreal margin = kPdfMargin * kUnitsPerPoint;
        const qreal width = (kPdfPageWidth - 2 * kPdfMargin) * kUnitsPerPoint;
        const qreal column = kPdfBulletColumn * kUnitsPerPoint;
        const qreal drop = kPdfBulletDrop * kUnitsPerPoint;
        const QString bullet = QStringLiteral("\u2022");
        const qreal bulletWidth = metrics.horizontalAdvance(bullet);

        PageFlow flow(writer, painter);
        for (QStringView raw : QStringView(text).split(u'\n')) {
            const QString line = raw.trimmed().toString();
            if (line.isEmpty()) {
                const qreal gap = kPdfBlankGap * kUnitsPerPoint;
                flow.reserve(gap);
                flow.advance(gap);
                continue;
            }
            if (line.startsWith(QLatin1String("- ")) || line.startsWith(QStringLiteral("\u2022 "))) {
                const QList<PdfTextRun> runs = parsePdfMarkdownLine(line.mid(2).trimmed(), font);
                const bool rightToLeft = runsText(runs).isRightToLeft();
                // Left to right, the bullet column is at the left margin and the text follows
                // it; right to left, the column is at the right margin, the bullet flush
                // against the margin, and the text before it.
                const qreal bulletX = rightToLeft ? margin + width - bulletWidth : margin;
                const qreal textX = rightToLeft ? margin : margin + column;
                qreal bulletBottom = -1;
                int bulletPage = -1;
                auto drawBullet = [&](qreal rowTop) {
                    painter.setFont(font);
                    painter.drawText(QPointF(bulletX, rowTop + drop + metrics.ascent()), bullet);
                    bulletBottom = rowTop + drop + metrics.height();
                    bulletPage = flow.page();
                };
                drawRuns(flow, &writer, runs, font, textX, width - column, rightToLeft, drawBullet);
                // The row is as tall as the bullet column when that is the taller one.
                if (flow.page() == bulletPage && flow.y() < bulletBottom) flow.advance(bulletBottom - flow.y());
            } else {
                const QList<PdfTextRun> runs = parsePdfMarkdownLine(line, font);
                drawRuns(flow, &writer, runs, font, margin, width, runsText(runs).isRightToLeft(), {});
            }
        }
        if (!painter.end()) throw Error(QStringLiteral("Cannot finish the PDF"));
    }
    return bytes;
}

QCoro::Task<ExportResult> generatePdf(QString text, QString fileName, QString documentsDir, QString fontFile) {
    const QFont font = loadPdfFont(fontFile);
    try {
        const QString path = documentPath(documentsDir, fileName, QStringLiteral(".pdf"));
        QByteArray bytes = renderPdf(text, font);
        auto job = [path, bytes = std::move(bytes)] { writeFileAtomically(path, bytes); };
        co_await runInBackground(std::move(job));
        co_return ExportResult{path, QStringLiteral("Saved PDF: ") + QFileInfo(path).fileName()};
    } catch (const std::exception &e) {
        co_return ExportResult{QString(), QStringLiteral("PDF error: ") + errorText(e)};
    }
}

} // namespace tolvane
