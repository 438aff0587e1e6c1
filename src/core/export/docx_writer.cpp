/*
 * Builds Word files from Markdown in memory and saves them through a job given to
 * runInBackground(). BodyWriter walks the parsed blocks and appends their markup to `out`,
 * collecting on the way the link addresses, the list numberings and the right-to-left mark that
 * other parts of the file depend on. package() therefore has to run after the body is complete; it
 * makes the zip's parts, which refer to each other by part names, relationship ids and style ids
 * that must agree across these functions. generateDoc() hands either form of buildDocx() to
 * writeDocx(), which reports success and failure alike as an ExportResult.
 */
#include "core/export/docx_writer.h"

#include "core/base/error.h"
#include "core/export/file_write.h"
#include "core/export/safe_name.h"
#include "core/export/zip_archive.h"

#include <QFileInfo>

namespace tolvane {

namespace {

// Has to be the very first bytes of a part: XML allows nothing, not even a space, before the
// declaration.
constexpr char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr char kMain[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// Serves twice: as the namespace behind the r: prefix in the document, and, with "/styles",
// "/hyperlink" and the like added, as the relationship types.
constexpr char kRelations[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr char kCodeFont[] = "Courier New";

// The complex-script font of a document that has right-to-left paragraphs: the runs of such
// a paragraph are complex script, and Arial is the font of Word's own default theme for
// them, with Arabic and Hebrew glyphs wherever Word runs.
constexpr char kComplexScriptFont[] = "Arial";

// Page geometry in twentieths of a point: A4 with 2.54 cm margins.
constexpr int kPageWidth = 11906;
constexpr int kPageHeight = 16838;
constexpr int kPageMargin = 1440;
// The width between the margins: 11906 - 2 * 1440 = 9026. Tables take it whole and divide it among
// their columns.
constexpr int kTextWidth = kPageWidth - 2 * kPageMargin;
constexpr int kListIndent = 720; // per depth
constexpr int kHanging = 360;
constexpr int kListLevels = 9; // Word's limit

// Appends `text` with the five XML special characters escaped and the characters XML cannot
// carry at all (control characters other than tab and line ends, U+FFFE, U+FFFF) left out:
// one of them would make the whole document unreadable. Works on the UTF-8 bytes, copying
// the spans between the characters it changes.
void appendEscaped(QByteArray &out, QStringView text) {
    // For "a&b" the loop stops at i = 1, copies the span "a", adds "&amp;" and sets span to 2; the
    // append after the loop then brings the "b". A text with nothing to change is copied in one
    // piece there.
    const QByteArray utf8 = text.toUtf8();
    const char *p = utf8.constData();
    const qsizetype n = utf8.size();
    qsizetype span = 0; // start of the bytes not yet copied
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        const char *replacement = nullptr;
        qsizetype skip = 1;
        switch (c) {
        case '&':
            replacement = "&amp;";
            break;
        case '<':
            replacement = "&lt;";
            break;
        case '>':
            replacement = "&gt;";
            break;
        case '"':
            replacement = "&quot;";
            break;
        case '\'':
            replacement = "&apos;";
            break;
        case 0xEF: // U+FFFE and U+FFFF are EF BF BE and EF BF BF
            // Other characters start with 0xEF too, so the next two bytes decide. The mask ignores
            // the lowest bit and thus accepts both BE and BF as the third byte. The length check
            // keeps the look-ahead inside the text.
            if (i + 2 < n && static_cast<unsigned char>(p[i + 1]) == 0xBF &&
                (static_cast<unsigned char>(p[i + 2]) & 0xFE) == 0xBE) {
                replacement = "";
                skip = 3;
            }
            break;
        default:
            // An empty replacement drops the byte, whereas a null one leaves it in the span. Bytes
            // from 0x80 up are parts of longer UTF-8 sequences and pass through untouched.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') replacement = "";
        }
        if (!replacement) continue;
        out.append(p + span, i - span);
        out += replacement;
        // The loop adds one itself, so only the rest of a longer character is skipped here: for
        // three bytes starting at 4, i becomes 6 and the next span starts at 7.
        i += skip - 1;
        span = i + 1;
    }
    out.append(p + span, n - span);
}

QByteArray escaped(QStringView text) {
    QByteArray out;
    appendEscaped(out, text);
    return out;
}

// Each part that package() writes needs its type here, apart from the .rels parts, which the
// default for their extension covers. Part names start with a slash here but not in the zip, and a
// new part has to be added in both places.
QByteArray contentTypes() {
    return QByteArray(kDecl) +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/word/document.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
           "<Override PartName=\"/word/styles.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
           "<Override PartName=\"/word/numbering.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>"
           "<Override PartName=\"/word/settings.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
           "<Override PartName=\"/word/footer1.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/>"
           "<Override PartName=\"/word/fontTable.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml\"/>"
           "</Types>";
}

// The way into the package: a reader follows this one relationship to find the main document, so
// its target must be the name package() gives that part.
QByteArray packageRels() {
    return QByteArray(kDecl) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
           "Target=\"word/document.xml\"/>"
           "</Relationships>";
}

// The fixed relationships, then one per hyperlink (rId6 onwards), each to its address.
QByteArray documentRels(const QList<QString> &links) {
    QByteArray out =
        QByteArray(kDecl) + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // The order fixes the ids: styles gets rId1 and settings rId5. document() names the footer as
    // rId4 and the links start at kFirstLinkId, so an entry moved, added or removed here changes
    // what those ids point to.
    const char *fixed[][2] = {{"styles", "styles.xml"},
                              {"fontTable", "fontTable.xml"},
                              {"numbering", "numbering.xml"},
                              {"footer", "footer1.xml"},
                              {"settings", "settings.xml"}};
    int id = 1;
    for (const auto &part : fixed)
        out += QByteArray("<Relationship Id=\"rId") + QByteArray::number(id++) + "\" Type=\"" + kRelations + "/" +
               part[0] + "\" Target=\"" + part[1] + "\"/>";
    for (const QString &link : links) {
        // The address stands in an attribute, so an "&" in its query part must be escaped. The
        // External mode tells the reader that the target is an address and not a part of this
        // package.
        out += QByteArray("<Relationship Id=\"rId") + QByteArray::number(id++) + "\" Type=\"" + kRelations +
               "/hyperlink\" Target=\"" + escaped(link) + "\" TargetMode=\"External\"/>";
    }
    out += "</Relationships>";
    return out;
}
// One more than the number of fixed relationships in documentRels(). BodyWriter adds a link's
// index in `links` to it: the first address is rId6, the third rId8.
constexpr int kFirstLinkId = 6;

// `level` runs from 1 to 6 and indexes the sizes without a check. Sizes are in half points, so
// Heading1 with 32 is 16 points high. Outline levels count from 0, hence the level - 1. keepNext
// holds a heading on the same page as the text that follows it.
QByteArray headingStyle(int level) {
    static const int sizes[] = {32, 28, 26, 24, 22, 22};
    const QByteArray n = QByteArray::number(level);
    QByteArray italic = level >= 5 ? QByteArray("<w:i/><w:iCs/>") : QByteArray();
    return "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + n + "\"><w:name w:val=\"heading " + n +
           "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"9\"/><w:qFormat/>"
           "<w:pPr><w:keepNext/><w:keepLines/><w:spacing w:before=\"" +
           QByteArray::number(level == 1 ? 360 : 240) + "\" w:after=\"80\"/><w:outlineLvl w:val=\"" +
           QByteArray::number(level - 1) + "\"/></w:pPr><w:rPr><w:b/><w:bCs/>" + italic +
           "<w:color w:val=\"1F3864\"/><w:sz w:val=\"" + QByteArray::number(sizes[level - 1]) + "\"/><w:szCs w:val=\"" +
           QByteArray::number(sizes[level - 1]) + "\"/></w:rPr></w:style>";
}

// The attributes shared by table borders, the quote's bar and the horizontal rule. The size counts
// eighths of a point, so 4 draws a line half a point wide.
constexpr char kBorder[] = "w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"808080\"";

QByteArray styles(bool rightToLeft) {
    // Complex-script text takes its font from w:cs and its size from w:szCs, not from the plain
    // settings, so both are added once the body has marked anything as right to left. 22 half
    // points are 11 points.
    const QByteArray runDefaults =
        rightToLeft ? QByteArray("<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:cs=\"") + kComplexScriptFont +
                          "\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/>"
                    : QByteArray("<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/><w:sz w:val=\"22\"/>");
    QByteArray out = QByteArray(kDecl) + "<w:styles xmlns:w=\"" + kMain + "\"><w:docDefaults><w:rPrDefault><w:rPr>" +
                     runDefaults +
                     "</w:rPr></w:rPrDefault>"
                     "<w:pPrDefault><w:pPr><w:spacing w:after=\"120\" w:line=\"264\" w:lineRule=\"auto\"/></w:pPr>"
                     "</w:pPrDefault></w:docDefaults>"
                     "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
                     "<w:name w:val=\"Normal\"/><w:qFormat/></w:style>"
                     "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\">"
                     "<w:name w:val=\"Default Paragraph Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/></w:style>";
    for (int level = 1; level <= 6; ++level)
        out += headingStyle(level);
    // The ids from here on are those BodyWriter writes into its paragraphs, runs and tables;
    // renaming one means changing both. TOCHeading is based on Heading1 but sets outline level 9,
    // which means body text: the contents field also gathers by outline level and would otherwise
    // list its own title.
    out += QByteArray("<w:style w:type=\"paragraph\" w:styleId=\"SourceCode\"><w:name w:val=\"Source Code\"/>"
                      "<w:basedOn w:val=\"Normal\"/><w:qFormat/><w:pPr><w:shd w:val=\"clear\" w:color=\"auto\" "
                      "w:fill=\"F2F2F2\"/><w:spacing w:after=\"120\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr>"
                      "<w:rPr><w:rFonts w:ascii=\"") +
           kCodeFont + "\" w:hAnsi=\"" + kCodeFont + "\" w:cs=\"" + kCodeFont +
           "\"/><w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr></w:style>"
           "<w:style w:type=\"paragraph\" w:styleId=\"Quote\"><w:name w:val=\"Quote\"/><w:basedOn w:val=\"Normal\"/>"
           "<w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:pBdr><w:left " +
           kBorder +
           "/></w:pBdr><w:ind w:left=\"567\" w:right=\"567\"/></w:pPr>"
           "<w:rPr><w:color w:val=\"404040\"/></w:rPr></w:style>"
           // Word's own style of a first-level bullet item: the bullet comes with the style, so
           // the commonest list paragraph needs no numbering of its own.
           "<w:style w:type=\"paragraph\" w:styleId=\"ListBullet\"><w:name w:val=\"List Bullet\"/>"
           "<w:basedOn w:val=\"ListParagraph\"/><w:qFormat/><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr>"
           "</w:pPr></w:style>"
           "<w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:name w:val=\"List Paragraph\"/>"
           "<w:basedOn w:val=\"Normal\"/><w:qFormat/><w:pPr><w:spacing w:after=\"60\"/></w:pPr></w:style>"
           "<w:style w:type=\"paragraph\" w:styleId=\"TOCHeading\"><w:name w:val=\"TOC Heading\"/>"
           "<w:basedOn w:val=\"Heading1\"/><w:next w:val=\"Normal\"/><w:qFormat/>"
           "<w:pPr><w:outlineLvl w:val=\"9\"/></w:pPr></w:style>"
           "<w:style w:type=\"character\" w:styleId=\"Hyperlink\"><w:name w:val=\"Hyperlink\"/>"
           "<w:rPr><w:color w:val=\"0563C1\"/><w:u w:val=\"single\"/></w:rPr></w:style>"
           "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/>"
           "<w:semiHidden/><w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar><w:top w:w=\"0\" "
           "w:type=\"dxa\"/><w:left w:w=\"108\" w:type=\"dxa\"/><w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right "
           "w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style>"
           "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/>"
           "<w:basedOn w:val=\"TableNormal\"/><w:pPr><w:spacing w:after=\"0\"/></w:pPr><w:tblPr><w:tblBorders>"
           "<w:top " +
           kBorder + "/><w:left " + kBorder + "/><w:bottom " + kBorder + "/><w:right " + kBorder + "/><w:insideH " +
           kBorder + "/><w:insideV " + kBorder +
           "/></w:tblBorders></w:tblPr>"
           "<w:tblStylePr w:type=\"firstRow\"><w:rPr><w:b/><w:bCs/></w:rPr><w:tcPr><w:shd w:val=\"clear\" "
           "w:color=\"auto\" w:fill=\"D9E2F3\"/></w:tcPr></w:tblStylePr></w:style>"
           "</w:styles>";
    return out;
}

// Bullets (abstract 0) and decimal numbers (abstract 1), nine levels each, indented by
// depth; `nums` are the w:num elements the body asked for.
QByteArray numbering(const QByteArray &nums) {
    static const char *const bullets[] = {"\xE2\x80\xA2", "\xE2\x97\xA6", "\xE2\x96\xAA"};
    QByteArray out = QByteArray(kDecl) + "<w:numbering xmlns:w=\"" + kMain + "\">";
    for (int abstract = 0; abstract < 2; ++abstract) {
        out += "<w:abstractNum w:abstractNumId=\"" + QByteArray::number(abstract) +
               "\"><w:multiLevelType w:val=\"hybridMultilevel\"/>";
        for (int level = 0; level < kListLevels; ++level) {
            // Bullets repeat after three levels, so level 3 looks like level 0 again. For numbers,
            // level 0 yields "%1.", in which the word processor puts that level's current count;
            // level 1 yields "%2.".
            const QByteArray text =
                abstract == 0 ? QByteArray(bullets[level % 3]) : "%" + QByteArray::number(level + 1) + ".";
            // The left indent is where the item's text starts, and the hanging part pulls the
            // bullet or number back from it: at level 0 the text stands at 720 and the number at
            // 360, at level 1 at 1440 and 1080.
            out += "<w:lvl w:ilvl=\"" + QByteArray::number(level) + "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"" +
                   (abstract == 0 ? "bullet" : "decimal") + "\"/><w:lvlText w:val=\"" + text +
                   "\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"" +
                   QByteArray::number(kListIndent * (level + 1)) + "\" w:hanging=\"" + QByteArray::number(kHanging) +
                   "\"/></w:pPr></w:lvl>";
        }
        out += "</w:abstractNum>";
    }
    // The schema wants the w:num elements after all the w:abstractNum ones they refer to.
    out += nums + "</w:numbering>";
    return out;
}

// Takes the same flag as styles(), so the complex-script font is listed exactly when the default
// style names it.
QByteArray fontTable(bool rightToLeft) {
    QByteArray complexScript;
    if (rightToLeft)
        complexScript = QByteArray("<w:font w:name=\"") + kComplexScriptFont +
                        "\"><w:charset w:val=\"0\"/><w:family w:val=\"swiss\"/><w:pitch w:val=\"variable\"/>"
                        "</w:font>";
    return QByteArray(kDecl) + "<w:fonts xmlns:w=\"" + kMain +
           "\"><w:font w:name=\"Calibri\">"
           "<w:charset w:val=\"0\"/><w:family w:val=\"swiss\"/><w:pitch w:val=\"variable\"/>"
           "<w:sig w:usb0=\"16777216\" w:usb1=\"268435456\" w:usb2=\"0\" w:usb3=\"0\"/>"
           "</w:font>" +
           complexScript + "<w:font w:name=\"" + kCodeFont +
           "\"><w:charset w:val=\"0\"/><w:family w:val=\"modern\"/><w:pitch w:val=\"fixed\"/></w:font></w:fonts>";
}

// Word refreshes the fields (the contents field of a file of several documents) on opening.
QByteArray settings(bool updateFields) {
    // Without the compatibilityMode setting Word would open the file in its compatibility mode.
    // updateFields can make Word ask the reader before it refreshes, so it is left out of a file
    // without a contents field.
    return QByteArray(kDecl) + "<w:settings xmlns:w=\"" + kMain + "\">" +
           (updateFields ? "<w:updateFields w:val=\"true\"/>" : "") +
           "<w:defaultTabStop w:val=\"720\"/><w:compat><w:compatSetting w:name=\"compatibilityMode\" "
           "w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"15\"/></w:compat></w:settings>";
}

// The page number, centred.
QByteArray footer() {
    // The "1" is only the field's stored result, shown until the word processor works out the real
    // page number.
    return QByteArray(kDecl) + "<w:ftr xmlns:w=\"" + kMain +
           "\"><w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:fldSimple w:instr=\" PAGE \"><w:r><w:t>1</w:t>"
           "</w:r></w:fldSimple></w:p></w:ftr>";
}

// The body, block by block.
class BodyWriter {
public:
    // The markup inside w:body only; document() adds the frame around it.
    QByteArray out;
    // Each address once, in order of first use. The position gives the relationship id already
    // written into `out`, so the list may only grow at its end.
    QList<QString> links;
    // The w:num elements for numbering(), one for all bullet lists and one for each ordered list.
    QByteArray nums;
    // Set through mark() and not taken back: one right-to-left paragraph or table is enough for
    // the whole file to get the complex-script font.
    bool rightToLeft = false;
    // Added to each heading's level, so that headings inside a document rank below its title when
    // several share a file.
    int headingShift = 0;

    BodyWriter() {
        // num 1: every bullet list (bullets need no restart).
        nums += "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>";
    }

    void blocks(const std::vector<MarkdownBlock> &blocks, const QByteArray &style, int depth) {
        // The loop variable hides the method of the same name, hence the this->.
        for (const MarkdownBlock &block : blocks)
            this->block(block, style, depth);
    }

    // `extra` is written before w:bidi, so it may hold only properties the schema puts there, such
    // as w:numPr. Spacing, indent and alignment go through paragraphOrdered(). With no property at
    // all the w:pPr element is left out.
    void paragraph(const QByteArray &style, const QByteArray &extra, const MarkdownRuns &runs, bool rtl) {
        out += "<w:p>";
        QByteArray pPr;
        if (!style.isEmpty()) pPr += "<w:pStyle w:val=\"" + style + "\"/>";
        pPr += extra;
        if (rtl) pPr += "<w:bidi/>";
        if (!pPr.isEmpty()) out += "<w:pPr>" + pPr + "</w:pPr>";
        this->runs(runs, rtl);
        out += "</w:p>";
    }

    // Paragraph properties that must come after w:bidi (w:spacing, w:ind, w:jc) are passed as
    // `tail`; this keeps the schema's order.
    void paragraphOrdered(const QByteArray &style, const QByteArray &head, const QByteArray &tail,
                          const MarkdownRuns &runs, bool rtl) {
        out += "<w:p>";
        QByteArray pPr;
        if (!style.isEmpty()) pPr += "<w:pStyle w:val=\"" + style + "\"/>";
        pPr += head;
        if (rtl) pPr += "<w:bidi/>";
        pPr += tail;
        if (!pPr.isEmpty()) out += "<w:pPr>" + pPr + "</w:pPr>";
        this->runs(runs, rtl);
        out += "</w:p>";
    }

    // Neighbouring runs with the same address share one w:hyperlink: a link whose text is half
    // bold arrives as two runs and stays one link. When the address changes the open element is
    // closed before the next one starts, and an empty address means no link. The check after the
    // loop closes a link that lasts to the end of the paragraph.
    void runs(const MarkdownRuns &runs, bool rtl) {
        QString openLink;
        for (const MarkdownRun &run : runs) {
            if (run.link != openLink) {
                if (!openLink.isEmpty()) out += "</w:hyperlink>";
                openLink = run.link;
                if (!openLink.isEmpty()) {
                    // An address seen before keeps its relationship, so a link used ten times
                    // needs one entry. The search goes through the list, which costs more as the
                    // number of different addresses grows.
                    qsizetype index = links.indexOf(openLink);
                    if (index < 0) {
                        links.append(openLink);
                        index = links.size() - 1;
                    }
                    out += "<w:hyperlink r:id=\"rId" + QByteArray::number(kFirstLinkId + index) + "\">";
                }
            }
            out += "<w:r>";
            // Plain runs go without a w:rPr to keep the markup small. The condition repeats what
            // runProperties() looks at, so a new property has to be added to both, or a run with
            // that property alone would lose it.
            if (!run.link.isEmpty() || run.code || run.bold || run.italic || run.strike || rtl) runProperties(run, rtl);
            if (run.lineBreak) {
                out += "<w:br/>";
            } else {
                // Spaces at either end of a run are kept only when marked so.
                const bool edgeSpace = !run.text.isEmpty() && (run.text.front().isSpace() || run.text.back().isSpace());
                out += edgeSpace ? "<w:t xml:space=\"preserve\">" : "<w:t>";
                appendEscaped(out, run.text);
                out += "</w:t>";
            }
            out += "</w:r>";
        }
        if (!openLink.isEmpty()) out += "</w:hyperlink>";
    }

    // The elements are appended in the order the schema sets for w:rPr: style, fonts, bold,
    // italic, strike, then w:rtl. A new property has to go in at its own place in that order.
    void runProperties(const MarkdownRun &run, bool rtl) {
        QByteArray rPr;
        if (!run.link.isEmpty()) rPr += "<w:rStyle w:val=\"Hyperlink\"/>";
        if (run.code) rPr += QByteArray("<w:rFonts w:ascii=\"") + kCodeFont + "\" w:hAnsi=\"" + kCodeFont + "\"/>";
        // The complex-script marks only where the text is complex script (right to left).
        if (run.bold) rPr += rtl ? "<w:b/><w:bCs/>" : "<w:b/>";
        if (run.italic) rPr += rtl ? "<w:i/><w:iCs/>" : "<w:i/>";
        if (run.strike) rPr += "<w:strike/>";
        if (rtl) rPr += "<w:rtl/>";
        out += "<w:rPr>" + rPr + "</w:rPr>";
    }

    // Depth 0 yields nothing, so that the paragraph keeps the indent of its style; depth 2 yields
    // 1440.
    static QByteArray indent(int depth) {
        return depth > 0 ? "<w:ind w:left=\"" + QByteArray::number(kListIndent * depth) + "\"/>" : QByteArray();
    }

    // `style` is the paragraph style handed down from an enclosing quote, empty elsewhere. Only
    // Paragraph uses it and Item passes it on; headings, code, lists and tables have styles of
    // their own. `depth` counts the lists around the block.
    void block(const MarkdownBlock &block, const QByteArray &style, int depth) {
        switch (block.kind) {
        case MarkdownBlock::Kind::Paragraph:
            // An indent set on the paragraph overrides the one in its style. A quoted paragraph
            // therefore gets none here and keeps the 567 of the Quote style.
            paragraphOrdered(style, {}, style.isEmpty() ? indent(depth) : QByteArray(), block.runs,
                             mark(runsAreRightToLeft(block.runs)));
            break;
        case MarkdownBlock::Kind::Heading: {
            // Word's built-in headings used here end at 6: with a shift of 1, level 2 becomes
            // Heading3 while levels 5 and 6 both become Heading6.
            const int level = std::min(6, block.level + headingShift);
            paragraph("Heading" + QByteArray::number(level), {}, block.runs, mark(runsAreRightToLeft(block.runs)));
            break;
        }
        case MarkdownBlock::Kind::Rule:
            out += QByteArray("<w:p><w:pPr><w:pBdr><w:bottom ") + kBorder + "/></w:pBdr></w:pPr></w:p>";
            break;
        case MarkdownBlock::Kind::CodeBlock: {
            // The whole block is one paragraph with line breaks inside, so that its grey
            // background has no gaps and the spacing comes only after the last line. "a\nb"
            // becomes the runs a, break, b. Code is laid out left to right whatever script it
            // holds, hence the false.
            MarkdownRuns lines;
            bool first = true;
            for (const QString &line : block.code.split(u'\n')) {
                if (!first) lines.push_back(lineBreakRun());
                first = false;
                lines.push_back(plainRun(line));
            }
            paragraphOrdered("SourceCode", {}, indent(depth), lines, false);
            break;
        }
        case MarkdownBlock::Kind::Quote:
            // The style goes to the paragraphs inside; a quote within a quote gets the same style
            // and so the same indent.
            blocks(block.children, "Quote", depth);
            break;
        case MarkdownBlock::Kind::List:
            list(block, depth);
            break;
        case MarkdownBlock::Kind::Item:
            blocks(block.children, style, depth);
            break;
        case MarkdownBlock::Kind::Table:
            table(block);
            break;
        }
    }

    // Each item's first paragraph carries the number (or bullet) at the list's depth; its
    // later blocks are indented to the item's text; a list inside it is one level deeper.
    void list(const MarkdownBlock &list, int depth) {
        // Lists nested deeper than nine share the last level, 8. `depth` itself goes on growing,
        // so blocks inside such items are still indented further.
        const int level = std::min(depth, kListLevels - 1);
        QByteArray numId = "1";
        if (list.ordered) {
            // An ordered list gets a number id of its own, since lists sharing one would count on
            // from each other. The first gets 2, as 1 belongs to the bullets. The override sets
            // the start at the list's own level: a list starting at 3 inside another one gets
            // startOverride 3 on level 1.
            numId = QByteArray::number(++m_lastNum);
            nums += "<w:num w:numId=\"" + numId + "\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"" +
                    QByteArray::number(level) + "\"><w:startOverride w:val=\"" + QByteArray::number(list.start) +
                    "\"/></w:lvlOverride></w:num>";
        }
        // Only a first-level bullet list can rely on its style, because ListBullet names number id
        // 1 without a level and so means level 0. Deeper bullets and all ordered lists carry their
        // w:numPr on each item.
        const bool styled = !list.ordered && level == 0;
        const QByteArray style = styled ? "ListBullet" : "ListParagraph";
        const QByteArray numPr = styled ? QByteArray()
                                        : "<w:numPr><w:ilvl w:val=\"" + QByteArray::number(level) +
                                              "\"/><w:numId w:val=\"" + numId + "\"/></w:numPr>";
        for (const MarkdownBlock &item : list.children) {
            // Says whether the item's bullet or number has been written. It must come out exactly
            // once per item, or the count of an ordered list would go wrong.
            bool numbered = false;
            for (const MarkdownBlock &child : item.children) {
                if (!numbered && child.kind == MarkdownBlock::Kind::Paragraph) {
                    paragraph(style, numPr, child.runs, mark(runsAreRightToLeft(child.runs)));
                    numbered = true;
                    continue;
                }
                // An item that opens with anything else has its number on a line of its own.
                if (!numbered) paragraph(style, numPr, {}, false);
                numbered = true;
                // One level deeper puts a later paragraph under the item's text: in a first-level
                // list, indent(1) yields 720, the left indent of numbering level 0. A list found
                // here starts at level 1 for the same reason.
                block(child, {}, depth + 1);
            }
            // An item without content still shows its bullet or number, so that the items after it
            // keep their numbers.
            if (!numbered) paragraph(style, numPr, {}, false);
        }
    }

    void table(const MarkdownBlock &table) {
        // The alignments decide the number of columns. Each row must have at least that many
        // cells, since they are read by index without a check; extra cells would not be written.
        const size_t columns = table.alignments.size();
        // Also keeps the division for the column width from dividing by zero.
        if (columns == 0) return;
        const bool rtl = mark(blockIsRightToLeft(table));
        // Equal widths, rounded down: three columns get 3008 each, and 2 of the 9026 are left
        // over.
        const int width = int(kTextWidth / columns);
        out += "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"" + QByteArray::number(kTextWidth) +
               "\" w:type=\"dxa\"/>";
        if (rtl) out += "<w:bidiVisual/>";
        // The firstRow flag switches on the part of the TableGrid style that makes the header bold
        // and shaded.
        out += "<w:tblLook w:val=\"04A0\" w:firstRow=\"1\" w:lastRow=\"0\" w:firstColumn=\"0\" w:lastColumn=\"0\" "
               "w:noHBand=\"1\" w:noVBand=\"1\"/></w:tblPr><w:tblGrid>";
        for (size_t c = 0; c < columns; ++c)
            out += "<w:gridCol w:w=\"" + QByteArray::number(width) + "\"/>";
        out += "</w:tblGrid>";
        for (size_t r = 0; r < table.rows.size(); ++r) {
            out += "<w:tr>";
            // Marks the header row to be repeated at the top of each page the table runs on to.
            if (r == 0) out += "<w:trPr><w:tblHeader/></w:trPr>";
            for (size_t c = 0; c < columns; ++c) {
                const MarkdownRuns &cell = table.rows[r][c];
                out += "<w:tc>";
                QByteArray jc;
                switch (table.alignments[c]) {
                case MarkdownAlign::Left:
                    jc = "<w:jc w:val=\"left\"/>";
                    break;
                case MarkdownAlign::Center:
                    jc = "<w:jc w:val=\"center\"/>";
                    break;
                case MarkdownAlign::Right:
                    jc = "<w:jc w:val=\"right\"/>";
                    break;
                case MarkdownAlign::None:
                    break;
                }
                // A cell must hold at least one paragraph, so an empty one is written too. A
                // filled cell takes its direction from its own text, even when the table runs the
                // other way; an empty one has no text to judge by and follows the table.
                paragraphOrdered({}, {}, jc, cell, mark(runsAreRightToLeft(cell) || (rtl && cell.empty())));
                out += "</w:tc>";
            }
            out += "</w:tr>";
        }
        out += "</w:tbl>";
    }

    // Hands its argument back, so that a call can stand where the direction is passed on and the
    // file-wide flag is not forgotten.
    bool mark(bool rtl) {
        rightToLeft = rightToLeft || rtl;
        return rtl;
    }

    void pageBreak() { out += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>"; }

    // A contents field over the first three heading levels, to be filled by the word processor.
    void contents(const QList<QString> &titles) {
        out += "<w:p><w:pPr><w:pStyle w:val=\"TOCHeading\"/></w:pPr><w:r><w:t>Contents</w:t></w:r></w:p>";
        // A field is written as begin, instruction, separate, stored result, end, and everything
        // up to the end mark below belongs to it. The instruction takes heading styles 1 to 3 and
        // outline levels, and makes the entries links.
        out += "<w:p><w:r><w:fldChar w:fldCharType=\"begin\" w:dirty=\"true\"/></w:r><w:r><w:instrText "
               "xml:space=\"preserve\"> TOC \\o \"1-3\" \\h \\z \\u </w:instrText></w:r><w:r><w:fldChar "
               "w:fldCharType=\"separate\"/></w:r>";
        // Until the field is refreshed it shows the documents' titles.
        bool first = true;
        for (const QString &title : titles) {
            if (!first) out += "<w:r><w:br/></w:r>";
            first = false;
            out += "<w:r><w:t xml:space=\"preserve\">";
            appendEscaped(out, title);
            out += "</w:t></w:r>";
        }
        out += "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
    }

    // The body appended once into the document (a chain of + would copy it at each step).
    QByteArray document() const {
        // The section's properties must be the last element of the body, and here they hold for
        // the whole document. rId4 is the footer's place in documentRels().
        QByteArray sectPr = "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rId4\"/><w:pgSz w:w=\"" +
                            QByteArray::number(kPageWidth) + "\" w:h=\"" + QByteArray::number(kPageHeight) +
                            "\"/><w:pgMar w:top=\"" + QByteArray::number(kPageMargin) + "\" w:right=\"" +
                            QByteArray::number(kPageMargin) + "\" w:bottom=\"" + QByteArray::number(kPageMargin) +
                            "\" w:left=\"" + QByteArray::number(kPageMargin) +
                            "\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr>";
        QByteArray document;
        // The 512 bytes cover the fixed text around the body, so the buffer need not grow while a
        // large body is copied in.
        document.reserve(out.size() + sectPr.size() + 512);
        document += kDecl;
        document += "<w:document xmlns:w=\"";
        document += kMain;
        document += "\" xmlns:r=\"";
        document += kRelations;
        document += "\"><w:body>";
        document += out;
        document += sectPr;
        document += "</w:body></w:document>";
        return document;
    }

private:
    // The last number id given out; it starts at 1 because the constructor has used that one for
    // bullets.
    int m_lastNum = 1;
};

// Reads the links, numberings and direction that the body collected, so nothing may be added to
// `body` before this call's result is wanted and then expected in it. `updateFields` is for files
// with a contents field.
QByteArray package(const BodyWriter &body, bool updateFields) {
    const QList<ZipEntry> parts = {
        {QStringLiteral("[Content_Types].xml"), contentTypes()},
        {QStringLiteral("_rels/.rels"), packageRels()},
        {QStringLiteral("word/_rels/document.xml.rels"), documentRels(body.links)},
        {QStringLiteral("word/document.xml"), body.document()},
        {QStringLiteral("word/styles.xml"), styles(body.rightToLeft)},
        {QStringLiteral("word/numbering.xml"), numbering(body.nums)},
        {QStringLiteral("word/settings.xml"), settings(updateFields)},
        {QStringLiteral("word/footer1.xml"), footer()},
        {QStringLiteral("word/fontTable.xml"), fontTable(body.rightToLeft)},
    };
    // zlib's default level: the highest takes twice as long on Word's markup, whose many
    // repeats make its searches long, for a file a few per cent smaller.
    ZipOptions options;
    options.level = 6;
    return buildZip(parts, options);
}

} // namespace

QByteArray buildDocx(const QString &text) {
    BodyWriter body;
    body.out.reserve(text.size() * 3 + 4096); // about the size of the markup: no regrowing
    body.blocks(parseMarkdown(text).blocks, {}, 0);
    return package(body, false);
}

QByteArray buildDocx(const QList<TitledText> &documents) {
    BodyWriter body;
    QList<QString> titles;
    for (const TitledText &document : documents)
        titles.append(document.title);
    // The contents come before the documents in the file, so the titles have to be collected in a
    // pass of their own first.
    body.contents(titles);
    // Heading1 is kept for the titles: a "# Intro" inside a document becomes Heading2. The
    // contents field, which covers three levels, thus shows each title and two levels of headings
    // below it.
    body.headingShift = 1;
    for (const TitledText &document : documents) {
        // A break before each document, the first included, leaves the contents on pages of their
        // own.
        body.pageBreak();
        body.paragraph("Heading1", {}, {plainRun(document.title)}, body.mark(document.title.isRightToLeft()));
        body.blocks(parseMarkdown(document.text).blocks, {}, 0);
    }
    return package(body, true);
}

namespace {

// The parameters are taken by value because a coroutine outlives the call that started it, and
// references could dangle by the time it resumes. A std::exception that reaches this body becomes
// a result with an empty path and the error as its text, so callers tell failure by the path.
QCoro::Task<ExportResult> writeDocx(std::function<QByteArray()> build, QString fileName, QString documentsDir) {
    try {
        const QString path = documentPath(documentsDir, fileName, QStringLiteral(".docx"));
        // `build` runs inside the job, so the parsing and zipping happen there along with the
        // writing. `path` is copied into the job because the result needs it afterwards.
        auto job = [build = std::move(build), path] { writeFileAtomically(path, build()); };
        co_await runInBackground(std::move(job));
        co_return ExportResult{path, QStringLiteral("Saved DOCX: ") + QFileInfo(path).fileName()};
    } catch (const std::exception &e) {
        co_return ExportResult{QString(), QStringLiteral("DOCX error: ") + errorText(e)};
    }
}

} // namespace

// Not a coroutine itself: it moves the text into the function object that writeDocx() keeps, so
// the caller's string need not live until the file is written.
QCoro::Task<ExportResult> generateDoc(QString text, QString fileName, QString documentsDir) {
    return writeDocx([text = std::move(text)] { return buildDocx(text); }, std::move(fileName),
                     std::move(documentsDir));
}

QCoro::Task<ExportResult> generateDoc(QList<TitledText> documents, QString fileName, QString documentsDir) {
    return writeDocx([documents = std::move(documents)] { return buildDocx(documents); }, std::move(fileName),
                     std::move(documentsDir));
}

} // namespace tolvane
