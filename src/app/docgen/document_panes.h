#pragma once

#include "core/export/markdown_tree.h"
#include "core/json/json.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QWidget>
#include <memory>

namespace tolvane {

// A label that cuts its text with an ellipsis to fit its width (one line).
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {24, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override;
};

// The two panes of the document generator and the saved-chat view: the list of documents
// with their status marks (about two sevenths of the width) and, after a thin divider, the
// selected document, formatted or in an edit field.
class DocumentPanes : public QWidget {
    Q_OBJECT
public:
    DocumentPanes(bool withRetry, QWidget *parent = nullptr);

    struct View {
        qsizetype current = 0;
        bool generating = false; // the selected entry shows a progress mark
        bool editing = false;
        bool busy = false; // the document pane shows a progress indicator
        bool retryEnabled = true;
    };
    // Shows `documents` (a list) as `view` says.
    void present(const Json &documents, const View &view);
    // Shows `text`, a document being written, formatted in the document pane (until the next
    // present).
    void showStreaming(const QString &text);

    QListWidget *list() const { return m_list; }
    QPlainTextEdit *editor() const { return m_editor; }
    QTextBrowser *viewer() const { return m_viewer; }
    QToolButton *retryButton() const { return m_retry; }
    QString shownTitle() const { return m_title->text(); }
    // The mark shown by entry `index`: "pending", "working" or "done".
    QString markOf(int index) const;
    // Whether the document pane is still parsing or appending the text it shows.
    bool rendering() const;

signals:
    void entrySelected(int index);
    void contentEdited(const QString &text);
    void retryRequested();
    // A link in the document was followed: its address (http, https or mailto only).
    void linkActivated(const QUrl &url);

private:
    // Renders `text` into the viewer a step at a time (each step a few milliseconds, the rest
    // after the window's next turn), a long text parsed on a pool thread first, so that a
    // long document holds the window as little as may be.
    void render(const QString &text);
    void renderStep(quint64 rendering);

    QListWidget *m_list;
    QStackedWidget *m_pane;
    ElidedLabel *m_title;
    QToolButton *m_retry = nullptr;
    QStackedWidget *m_body;
    QTextBrowser *m_viewer;
    QPlainTextEdit *m_editor;
    QString m_shownContent;
    bool m_hasShown = false;
    QStringList m_marks;
    std::shared_ptr<const MarkdownDocument> m_tree; // the text being rendered
    size_t m_nextBlock = 0;
    quint64 m_rendering = 0; // counts renderings: a step of an earlier one stops
};

} // namespace tolvane
