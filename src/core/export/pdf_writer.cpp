#include "core/export/pdf_writer.h"

#include "core/base/error.h"
#include "core/export/file_write.h"
#include "core/export/markdown_tree.h"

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
#include <memory>

namespace tolvane {

namespace {

// Device units per inch: fine enough that glyph positions are exact to a fraction of a point.
constexpr int kResolution = 1200;
constexpr double kUnitsPerPoint = kResolution / 72.0;

// One page after another, each with a cursor that moves down from the top margin and its
// number at the foot.
class PageFlow {
public:
    PageFlow(QPdfWriter &writer, QPainter &painter, const QFont &numberFont)
        : m_writer(writer), m_painter(painter), m_numberFont(numberFont), m_top(kPdfMargin * kUnitsPerPoint),
          m_bottom((kPdfPageHeight - kPdfMargin) * kUnitsPerPoint), m_y(m_top) {
        drawNumber();
    }

    qreal y() const { return m_y; }
    bool atTop() const { return m_y <= m_top; }
    int page() const { return m_page; }
    qreal room() const { return m_bottom - m_y; }

    // Makes room for `height`: a new page when it does not fit on the rest of this one
    // (unless this page is still empty, where it would not fit on any page either).
    // Returns whether a page was started.
    bool reserve(qreal height) {
        if (m_y + height > m_bottom && !atTop()) {
            newPage();
            return true;
        }
        return false;
    }
    void newPage() {
        if (!m_writer.newPage()) throw Error(QStringLiteral("Cannot start a new page"));
        ++m_page;
        m_y = m_top;
        drawNumber();
    }
    void advance(qreal height) { m_y += height; }
    // A gap that does not carry over to the top of a new page.
    void gap(qreal height) {
        if (!atTop()) m_y = std::min(m_y + height, m_bottom);
    }
    QPainter &painter() { return m_painter; }

private:
    // The page number, centred in the bottom margin.
    void drawNumber() {
        m_painter.save();
        m_painter.setFont(m_numberFont);
        const QString number = QString::number(m_page + 1);
        const QFontMetricsF metrics(m_numberFont, &m_writer);
        const qreal x = (kPdfPageWidth * kUnitsPerPoint - metrics.horizontalAdvance(number)) / 2;
        m_painter.drawText(QPointF(x, (kPdfPageHeight - kPdfMargin / 2) * kUnitsPerPoint), number);
        m_painter.restore();
    }

    QPdfWriter &m_writer;
    QPainter &m_painter;
    QFont m_numberFont;
    qreal m_top;
    qreal m_bottom;
    qreal m_y;
    int m_page = 0;
};

constexpr QChar kLineBreak = QChar(QChar::LineSeparator);

// A link's address as the PDF's link action carries it: the characters that would end or
// escape the action's string are percent-encoded.
QString pdfAddress(QString address) {
    address.replace(u'\\', QStringLiteral("%5C"));
    address.replace(u'(', QStringLiteral("%28"));
    address.replace(u')', QStringLiteral("%29"));
    return address;
}

// The runs laid out in `width`, each run's marks a format range: bold, italic, struck
// through, code (in the fallback fonts on a grey ground), links (blue, underlined, opening
// their address). Greek is drawn wholly in the fallbacks (Noto Sans): Merriweather has a
// handful of Greek letters (the mathematical Δ, Λ, Ω, μ, π and a few more), and a word taking
// those from it and the rest from Noto Sans would mix two faces of different weights.
std::unique_ptr<QTextLayout> layOut(QPaintDevice *device, const MarkdownRuns &runs, const QFont &font, qreal width,
                                    bool rightToLeft, Qt::Alignment align, bool allBold = false) {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    const QStringList fallbacks = font.families().mid(1);
    for (const MarkdownRun &run : runs) {
        if (run.lineBreak) {
            text += kLineBreak;
            continue;
        }
        if (run.text.isEmpty()) continue;
        QTextLayout::FormatRange range;
        range.start = int(text.size());
        range.length = int(run.text.size());
        bool any = false;
        if (run.bold || allBold) {
            range.format.setFontWeight(QFont::Bold);
            any = true;
        }
        if (run.italic) {
            range.format.setFontItalic(true);
            any = true;
        }
        if (run.strike) {
            range.format.setFontStrikeOut(true);
            any = true;
        }
        if (run.code) {
            range.format.setFontFamilies(fallbacks);
            range.format.setBackground(QColor(0xEE, 0xEE, 0xEE));
            any = true;
        }
        if (!run.link.isEmpty()) {
            range.format.setAnchor(true);
            range.format.setAnchorHref(pdfAddress(run.link));
            range.format.setForeground(QColor(0x05, 0x63, 0xC1));
            range.format.setFontUnderline(true);
            any = true;
        }
        if (any) formats.append(range);
        text += run.text;
    }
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
    auto layout = std::make_unique<QTextLayout>(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(align | Qt::AlignAbsolute);
    layout->setTextOption(option);
    layout->setFormats(formats);
    // Keep the glyphs shaped for the line breaks: without the cache endLayout() frees them
    // and every line is shaped a second time to be drawn.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

qreal layoutHeight(const QTextLayout &layout) {
    qreal height = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        height += layout.lineAt(i).height();
    return height;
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

// Draws the tree's blocks into the page flow.
class PdfRenderer {
public:
    PdfRenderer(QPdfWriter &writer, QPainter &painter, const QFont &baseFont)
        : m_writer(writer), m_painter(painter), m_font(sized(baseFont, kPdfFontSize)),
          m_flow(writer, painter, sized(baseFont, 10)) {}

    int headingShift = 0;

    PageFlow &flow() { return m_flow; }

    void blocks(const std::vector<MarkdownBlock> &blocks, qreal x, qreal width, int depth, bool quote) {
        for (const MarkdownBlock &block : blocks)
            this->block(block, x, width, depth, quote);
    }

    void heading(const MarkdownRuns &runs, int level, qreal x, qreal width) {
        const QFont font = sized(m_font, kPdfHeadingSizes[std::clamp(level, 1, 6) - 1]);
        m_flow.gap(kPdfBlankGap * kUnitsPerPoint * 0.6);
        const bool rtl = runsAreRightToLeft(runs);
        auto layout = layOut(&m_writer, runs, font, width, rtl, rtl ? Qt::AlignRight : Qt::AlignLeft, true);
        // A heading is not left alone at the foot of a page.
        m_flow.reserve(layoutHeight(*layout) + 2 * font.pointSizeF() * kUnitsPerPoint);
        draw(*layout, x, {});
        m_flow.advance(kPdfBlankGap * kUnitsPerPoint * 0.4);
    }

    void pageBreak() {
        if (!m_flow.atTop()) m_flow.newPage();
    }

    // A line of a contents list: the title on one line (cut short with "…" when it would
    // reach the number) and its page number at the right margin, none when `page` is 0. The
    // line's height does not depend on the number, so the pages after it do not either.
    void contentsLine(const QString &title, int page, qreal x, qreal width) {
        const QFontMetricsF metrics(m_font, &m_writer);
        const QString number = page > 0 ? QString::number(page) : QString();
        const qreal numberWidth = metrics.horizontalAdvance(QStringLiteral("00000"));
        const QString shown = metrics.elidedText(title, Qt::ElideRight, width - numberWidth);
        const qreal height = metrics.height() * 1.5;
        m_flow.reserve(height);
        const qreal baseline = m_flow.y() + metrics.ascent();
        m_painter.save();
        m_painter.setFont(m_font);
        m_painter.drawText(QPointF(x, baseline), shown);
        m_painter.drawText(QPointF(x + width - metrics.horizontalAdvance(number), baseline), number);
        m_painter.restore();
        m_flow.advance(height);
    }

private:
    static QFont sized(QFont font, qreal points) {
        font.setPointSizeF(points);
        return font;
    }

    // Draws `layout` line by line at `x`, moving to the next page between lines where it does
    // not fit; `onLine` (if any) is called with each line's top before it is drawn.
    void draw(const QTextLayout &layout, qreal x, const std::function<void(const QTextLine &, qreal top)> &onLine) {
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            m_flow.reserve(line.height());
            if (onLine) onLine(line, m_flow.y());
            line.draw(&m_painter, QPointF(x, m_flow.y() - line.y()));
            m_flow.advance(line.height());
        }
    }

    std::function<void(const QTextLine &, qreal)> quoteBar(qreal x, bool quote) {
        if (!quote) return {};
        return [this, x](const QTextLine &line, qreal top) {
            m_painter.fillRect(
                QRectF(x - kQuoteIndent * kUnitsPerPoint + 2 * kUnitsPerPoint, top, 2 * kUnitsPerPoint, line.height()),
                QColor(0xB0, 0xB0, 0xB0));
        };
    }

    void block(const MarkdownBlock &block, qreal x, qreal width, int depth, bool quote) {
        switch (block.kind) {
        case MarkdownBlock::Kind::Paragraph: {
            const bool rtl = runsAreRightToLeft(block.runs);
            auto layout = layOut(&m_writer, block.runs, m_font, width, rtl, rtl ? Qt::AlignRight : Qt::AlignLeft);
            draw(*layout, x, quoteBar(x, quote));
            m_flow.gap(kPdfBlankGap * kUnitsPerPoint);
            break;
        }
        case MarkdownBlock::Kind::Heading:
            heading(block.runs, block.level + headingShift, x, width);
            break;
        case MarkdownBlock::Kind::Rule: {
            m_flow.reserve(kPdfBlankGap * kUnitsPerPoint);
            const qreal y = m_flow.y() + kPdfBlankGap * kUnitsPerPoint / 2;
            m_painter.save();
            m_painter.setPen(QPen(QColor(0x80, 0x80, 0x80), kUnitsPerPoint));
            m_painter.drawLine(QPointF(x, y), QPointF(x + width, y));
            m_painter.restore();
            m_flow.advance(kPdfBlankGap * kUnitsPerPoint);
            break;
        }
        case MarkdownBlock::Kind::CodeBlock:
            code(block, x, width);
            break;
        case MarkdownBlock::Kind::Quote: {
            const qreal indent = kQuoteIndent * kUnitsPerPoint;
            blocks(block.children, x + indent, width - indent, depth, true);
            break;
        }
        case MarkdownBlock::Kind::List:
            list(block, x, width, depth, quote);
            break;
        case MarkdownBlock::Kind::Item:
            blocks(block.children, x, width, depth, quote);
            break;
        case MarkdownBlock::Kind::Table:
            table(block, x, width);
            break;
        }
    }

    // Each line of the code on a grey ground, in the fallback fonts, its spaces kept.
    void code(const MarkdownBlock &block, qreal x, qreal width) {
        QFont font = sized(m_font, kPdfCodeSize);
        font.setFamilies(m_font.families().mid(1));
        const qreal pad = 4 * kUnitsPerPoint;
        for (const QString &text : block.code.split(u'\n')) {
            MarkdownRuns runs{plainRun(text)};
            auto layout = layOut(&m_writer, runs, font, width - 2 * pad, false, Qt::AlignLeft);
            draw(*layout, x + pad, [this, x, width](const QTextLine &line, qreal top) {
                m_painter.fillRect(QRectF(x, top, width, line.height()), QColor(0xF2, 0xF2, 0xF2));
            });
        }
        m_flow.gap(kPdfBlankGap * kUnitsPerPoint);
    }

    // Each item's label (bullet or number) in the list's column on its first line, its blocks
    // after the column; a nested list one column further in.
    void list(const MarkdownBlock &list, qreal x, qreal width, int depth, bool quote) {
        const qreal column = kPdfBulletColumn * kUnitsPerPoint;
        int index = 0;
        for (const MarkdownBlock &item : list.children) {
            const QString label = listLabel(list, index++, depth);
            const bool rtl = blockIsRightToLeft(item);
            const qreal textX = rtl ? x : x + column;
            bool labelled = false;
            for (const MarkdownBlock &child : item.children) {
                if (!labelled && child.kind == MarkdownBlock::Kind::Paragraph) {
                    auto layout = layOut(&m_writer, child.runs, m_font, width - column, rtl,
                                         rtl ? Qt::AlignRight : Qt::AlignLeft);
                    auto bar = quoteBar(x, quote);
                    draw(*layout, textX, [&, bar](const QTextLine &line, qreal top) {
                        if (bar) bar(line, top);
                        if (labelled) return;
                        labelled = true;
                        m_painter.setFont(m_font);
                        const qreal labelWidth = QFontMetricsF(m_font, &m_writer).horizontalAdvance(label);
                        const qreal labelX = rtl ? x + width - labelWidth : x;
                        m_painter.drawText(QPointF(labelX, top + line.ascent()), label);
                    });
                    m_flow.gap(kPdfItemGap * kUnitsPerPoint);
                    continue;
                }
                if (!labelled) {
                    // An item that opens with something else: its label on a line of its own.
                    m_flow.reserve(m_font.pointSizeF() * 1.4 * kUnitsPerPoint);
                    m_painter.setFont(m_font);
                    m_painter.drawText(QPointF(x, m_flow.y() + QFontMetricsF(m_font, &m_writer).ascent()), label);
                    m_flow.advance(QFontMetricsF(m_font, &m_writer).height());
                    labelled = true;
                }
                if (child.kind == MarkdownBlock::Kind::List)
                    this->list(child, textX, width - column, depth + 1, quote);
                else
                    block(child, textX, width - column, depth + 1, quote);
            }
        }
        if (depth == 0) m_flow.gap((kPdfBlankGap - kPdfItemGap) * kUnitsPerPoint);
    }

    struct Row {
        std::vector<std::unique_ptr<QTextLayout>> cells;
        qreal height = 0;
    };

    Row layOutRow(const MarkdownBlock &table, size_t r, qreal cellWidth, bool rtlTable) {
        const qreal pad = kCellPad * kUnitsPerPoint;
        Row row;
        for (size_t c = 0; c < table.alignments.size(); ++c) {
            const MarkdownRuns &cell = table.rows[r][c];
            const bool rtl = cell.empty() ? rtlTable : runsAreRightToLeft(cell);
            Qt::Alignment align = rtl ? Qt::AlignRight : Qt::AlignLeft;
            if (table.alignments[c] == MarkdownAlign::Right) align = Qt::AlignRight;
            if (table.alignments[c] == MarkdownAlign::Center) align = Qt::AlignHCenter;
            if (table.alignments[c] == MarkdownAlign::Left) align = Qt::AlignLeft;
            auto layout = layOut(&m_writer, cell, m_tableFont, cellWidth - 2 * pad, rtl, align, r == 0);
            row.height = std::max(row.height, layoutHeight(*layout) + 2 * pad);
            row.cells.push_back(std::move(layout));
        }
        return row;
    }

    void drawRow(const Row &row, qreal x, qreal cellWidth, bool header, bool rtlTable) {
        const qreal pad = kCellPad * kUnitsPerPoint;
        const qreal top = m_flow.y();
        const size_t columns = row.cells.size();
        m_painter.save();
        m_painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 0.5 * kUnitsPerPoint));
        for (size_t c = 0; c < columns; ++c) {
            const qreal cellX = x + cellWidth * qreal(rtlTable ? columns - 1 - c : c);
            const QRectF rect(cellX, top, cellWidth, row.height);
            if (header) m_painter.fillRect(rect, QColor(0xD9, 0xE2, 0xF3));
            m_painter.drawRect(rect);
        }
        m_painter.restore();
        for (size_t c = 0; c < columns; ++c) {
            const qreal cellX = x + cellWidth * qreal(rtlTable ? columns - 1 - c : c);
            const QTextLayout &layout = *row.cells[c];
            for (int i = 0; i < layout.lineCount(); ++i) {
                const QTextLine line = layout.lineAt(i);
                line.draw(&m_painter, QPointF(cellX + pad, top + pad));
            }
        }
        m_flow.advance(row.height);
    }

    // Rows whole, breaking between them across pages, the header row drawn again at the top
    // of each new page.
    void table(const MarkdownBlock &table, qreal x, qreal width) {
        const size_t columns = table.alignments.size();
        if (columns == 0 || table.rows.empty()) return;
        m_tableFont = sized(m_font, kPdfTableSize);
        const qreal cellWidth = width / qreal(columns);
        const bool rtlTable = blockIsRightToLeft(table);
        const Row header = layOutRow(table, 0, cellWidth, rtlTable);
        // The header is not left alone at the foot of a page.
        m_flow.reserve(header.height * 2);
        drawRow(header, x, cellWidth, true, rtlTable);
        for (size_t r = 1; r < table.rows.size(); ++r) {
            const Row row = layOutRow(table, r, cellWidth, rtlTable);
            if (m_flow.reserve(row.height)) drawRow(header, x, cellWidth, true, rtlTable);
            drawRow(row, x, cellWidth, false, rtlTable);
        }
        m_flow.gap(kPdfBlankGap * kUnitsPerPoint);
    }

    static constexpr qreal kQuoteIndent = 18;
    static constexpr qreal kPdfItemGap = 3;
    static constexpr qreal kCellPad = 4;
    static constexpr qreal kPdfTableSize = 12;

    QPdfWriter &m_writer;
    QPainter &m_painter;
    QFont m_font;
    QFont m_tableFont;
    PageFlow m_flow;
};

// Renders into a new PDF what `body` draws with a renderer.
QByteArray renderWith(qsizetype sizeHint, const QFont &baseFont, const std::function<void(PdfRenderer &)> &body) {
    QByteArray bytes;
    bytes.reserve(sizeHint * 2 + 65536); // about the size of the result: no regrowing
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
        // No ligatures: a reader maps a ligature glyph back to one character (ﬁ for "fi"), so
        // the text copied or searched in the file would differ from the text written. Qt
        // shapes without the optional ligature features (liga, clig, dlig, hlig) whenever a
        // letter spacing is set, and 100 % leaves every advance as it is; scripts that need
        // their ligatures to be readable (Indic, Syriac and others) keep them, and Arabic
        // keeps its joining forms and required ligatures.
        font.setLetterSpacing(QFont::PercentageSpacing, 100);
        PdfRenderer renderer(writer, painter, font);
        body(renderer);
        if (!painter.end()) throw Error(QStringLiteral("Cannot finish the PDF"));
    }
    return bytes;
}

const qreal kTextX = kPdfMargin * kUnitsPerPoint;
const qreal kTextWidth = (kPdfPageWidth - 2 * kPdfMargin) * kUnitsPerPoint;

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
    const MarkdownDocument document = parseMarkdown(text);
    return renderWith(text.size(), baseFont,
                      [&](PdfRenderer &renderer) { renderer.blocks(document.blocks, kTextX, kTextWidth, 0, false); });
}

QByteArray renderPdf(const QList<TitledText> &documents, const QFont &baseFont) {
    qsizetype size = 0;
    for (const TitledText &document : documents)
        size += document.text.size();
    std::vector<MarkdownDocument> parsed;
    parsed.reserve(size_t(documents.size()));
    for (const TitledText &document : documents)
        parsed.push_back(parseMarkdown(document.text));
    // The contents page names the page each document starts on, which is known once the
    // documents are laid out: a first rendering finds the pages, the second writes them in.
    QList<int> starts(documents.size(), 0);
    auto render = [&] {
        return renderWith(size, baseFont, [&](PdfRenderer &renderer) {
            renderer.heading({plainRun(QStringLiteral("Contents"))}, 1, kTextX, kTextWidth);
            for (qsizetype i = 0; i < documents.size(); ++i)
                renderer.contentsLine(documents[i].title, starts[i], kTextX, kTextWidth);
            renderer.headingShift = 1;
            for (qsizetype i = 0; i < documents.size(); ++i) {
                renderer.pageBreak();
                starts[i] = renderer.flow().page() + 1;
                renderer.heading({plainRun(documents[i].title)}, 1, kTextX, kTextWidth);
                renderer.blocks(parsed[size_t(i)].blocks, kTextX, kTextWidth, 0, false);
            }
        });
    };
    render();
    return render();
}

namespace {

QCoro::Task<ExportResult> writePdf(std::function<QByteArray(const QFont &)> render, QString fileName,
                                   QString documentsDir, QString fontFile) {
    const QFont font = loadPdfFont(fontFile);
    try {
        const QString path = documentPath(documentsDir, fileName, QStringLiteral(".pdf"));
        QByteArray bytes = render(font);
        auto job = [path, bytes = std::move(bytes)] { writeFileAtomically(path, bytes); };
        co_await runInBackground(std::move(job));
        co_return ExportResult{path, QStringLiteral("Saved PDF: ") + QFileInfo(path).fileName()};
    } catch (const std::exception &e) {
        co_return ExportResult{QString(), QStringLiteral("PDF error: ") + errorText(e)};
    }
}

} // namespace

QCoro::Task<ExportResult> generatePdf(QString text, QString fileName, QString documentsDir, QString fontFile) {
    return writePdf([text = std::move(text)](const QFont &font) { return renderPdf(text, font); }, std::move(fileName),
                    std::move(documentsDir), std::move(fontFile));
}

QCoro::Task<ExportResult> generatePdf(QList<TitledText> documents, QString fileName, QString documentsDir,
                                      QString fontFile) {
    return writePdf([documents = std::move(documents)](const QFont &font) { return renderPdf(documents, font); },
                    std::move(fileName), std::move(documentsDir), std::move(fontFile));
}

} // namespace tolvane
