#pragma once

#include "core/export/export_result.h"
#include "core/export/markdown_tree.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace tolvane {

// A Word document (DOCX) of the Markdown `text` (parseMarkdown), in Word's own styles:
// headings in "heading 1" to "heading 6" (with their outline levels, so the navigation pane
// and a contents field see them), paragraphs in Normal, bold, italic, struck-through and
// inline-code runs, bullet and numbered lists with Word numbering at their depth, tables with
// borders, their header row repeated on each page and their columns aligned, code blocks in
// "Source Code", quotes in "Quote", links as hyperlinks, the page number in the footer; A4
// pages. A line break inside a paragraph is a line break. A paragraph (or a table) whose
// first strong character is right to left is a right-to-left paragraph (w:bidi) of
// right-to-left runs (w:rtl) (a right-to-left table, w:bidiVisual); a document with one
// names Arial as its complex-script font, at 11 pt too.
QByteArray buildDocx(const QString &text);

// Several documents in one Word file: a contents field listing them, then each on a new page
// under its title as a first-level heading, its own headings one level lower.
QByteArray buildDocx(const QList<TitledText> &documents);

// Writes buildDocx(text) as `fileName`.docx into `documentsDir`, replacing an existing
// file. Never throws: a failure comes back as an empty path with "DOCX error: " + its text.
QCoro::Task<ExportResult> generateDoc(QString text, QString fileName, QString documentsDir);

// The same for several documents in one file.
QCoro::Task<ExportResult> generateDoc(QList<TitledText> documents, QString fileName, QString documentsDir);

} // namespace tolvane
