#include "core/export/markdown.h"

#include <QFontDatabase>
#include <QTextCursor>
#include <QTextDocument>

namespace tolvane {

namespace {

// The characters at which a regular expression's "." stops: a bold span lies within one line.
bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

bool pairAt(const QString &s, qsizetype i) {
    return i + 1 < s.size() && s.at(i) == u'*' && s.at(i + 1) == u'*';
}

} // namespace

QString stripMarkup(const QString &text) {
    QString out = text;
    out.remove(u'#');
    out.remove(QStringLiteral("```"));
    return out;
}

// The matches of \*\*(.*?)\*\*, taken left to right without overlap, with "." not matching
// line breaks. When no closing pair follows an opening pair on its line, no later opening
// pair on that line can match either, so the walk resumes after the line break.
QList<TextRun> splitBoldSpans(const QString &text) {
    QList<TextRun> runs;
    qsizetype plainStart = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (isLineBreak(text.at(i)) || !pairAt(text, i)) {
            ++i;
            continue;
        }
        qsizetype j = i + 2;
        while (j < n && !isLineBreak(text.at(j)) && !pairAt(text, j))
            ++j;
        if (j >= n || isLineBreak(text.at(j))) {
            i = j; // unpaired on this line
            continue;
        }
        if (i > plainStart) runs.append({text.mid(plainStart, i - plainStart), false});
        runs.append({text.mid(i + 2, j - i - 2), true});
        i = j + 2;
        plainStart = i;
    }
    if (plainStart < n) runs.append({text.mid(plainStart), false});
    return runs;
}

QList<TextRun> parseMarkdown(const QString &text) {
    return splitBoldSpans(stripMarkup(text));
}

QList<PdfTextRun> parsePdfMarkdownLine(const QString &line, const QFont &font) {
    QList<PdfTextRun> out;
    QFont bold = font;
    bold.setWeight(QFont::Bold);
    for (const TextRun &run : splitBoldSpans(stripMarkup(line)))
        out.append({run.text, run.bold ? bold : font});
    return out;
}

void renderMarkdown(QTextDocument &document, const QList<TextRun> &runs) {
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/ABeeZee-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QStringLiteral("ABeeZee") : families.first();
    }();
    document.clear();
    QFont base(family);
    base.setPixelSize(16);
    document.setDefaultFont(base);

    QTextCharFormat plain;
    plain.setFont(base);
    plain.setForeground(Qt::black);
    QTextCharFormat bold = plain;
    bold.setFontWeight(QFont::Bold);

    QTextCursor cursor(&document);
    for (const TextRun &run : runs) {
        QString text = run.text;
        // Line breaks within the one block (a QTextDocument would start a new block at "\n").
        text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
        text.replace(u'\n', QChar::LineSeparator);
        text.replace(u'\r', QChar::LineSeparator);
        cursor.insertText(text, run.bold ? bold : plain);
    }
}

} // namespace tolvane
