#include "app/docgen/document_panes.h"

#include "app/widgets/icons.h"
#include "app/widgets/spinner.h"
#include "app/widgets/theme.h"
#include "core/docgen/doc_generation.h"
#include "core/export/markdown.h"

#include <QFrame>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace tolvane {

// The cut is worked out at each paint from the current width, so it follows a resize, while text()
// keeps the full title for shownTitle().
void ElidedLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), shown,
                          foregroundRole());
}

namespace {

// The same words serve as the accessible description of an entry and as the value markOf()
// returns, so changing one changes both.
QString markName(EntryMark mark) {
    switch (mark) {
    case EntryMark::Pending:
        return QStringLiteral("pending");
    case EntryMark::Working:
        return QStringLiteral("working");
    case EntryMark::Done:
        return QStringLiteral("done");
    }
    return {};
}

// One entry of the list: the title and the mark.
QWidget *entryWidget(const QString &title, EntryMark mark, bool selected, QWidget *parent) {
    const ColorScheme &c = appColors();
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("entry"));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(selected ? QStringLiteral("QWidget#entry { background: %1; border-radius: 8px; }"
                                                 "QLabel { color: white; font-weight: 700; background: transparent; }")
                                      .arg(c.primary.name())
                                : QStringLiteral("QWidget#entry { background: transparent; }"
                                                 "QLabel { background: transparent; }"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    auto *label = new ElidedLabel(title, row);
    layout->addWidget(label, 1);
    if (mark == EntryMark::Working) {
        layout->addWidget(new Spinner(selected ? QColor(Qt::white) : c.primary, 18, row));
    } else {
        auto *markLabel = new QLabel(row);
        markLabel->setAccessibleName(markName(mark));
        markLabel->setFixedWidth(20);
        markLabel->setAlignment(Qt::AlignCenter);
        if (mark == EntryMark::Done) {
            markLabel->setText(QStringLiteral("✓"));
            markLabel->setStyleSheet(
                QStringLiteral("color: %1; font-weight: 700; font-size: 16px; background: transparent;")
                    .arg(selected ? QStringLiteral("white") : c.success.name()));
        } else {
            markLabel->setText(QStringLiteral("○"));
            markLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 16px; background: transparent;")
                                         .arg(selected ? QStringLiteral("white") : c.onSurfaceVariant.name()));
        }
        layout->addWidget(markLabel);
    }
    row->setAccessibleName(title);
    return row;
}

} // namespace

DocumentPanes::DocumentPanes(bool withRetry, QWidget *parent) : QWidget(parent) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_list = new QListWidget(this);
    m_list->setAccessibleName(tr("Documents"));
    // The view's own selection is off because entryWidget() draws the highlight itself, for the
    // row that equals View::current. A click therefore changes nothing visible until the owner
    // calls present().
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->setStyleSheet(QStringLiteral("QListWidget { border: none; border-radius: 0; padding: 8px; }"));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list is rebuilt on selection: the choice is passed on from the event loop, once the
    // view is done with the item that was clicked.
    auto choose = [this](QListWidgetItem *item) {
        // The row number is taken now, since the item may already be deleted by a rebuild when the
        // queued call runs.
        const int row = m_list->row(item);
        QMetaObject::invokeMethod(
            this, [this, row] { emit entrySelected(row); }, Qt::QueuedConnection);
    };
    connect(m_list, &QListWidget::itemClicked, this, choose);
    connect(m_list, &QListWidget::itemActivated, this, choose);
    layout->addWidget(m_list, 2);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(appColors().outlineVariant.name()));
    layout->addWidget(divider);

    // Page 0 of this stack is the document and page 1 the spinner; in m_body page 0 is the viewer
    // and page 1 the editor. present() and showStreaming() select by these numbers, so the order
    // of the addWidget() calls matters.
    m_pane = new QStackedWidget(this);
    layout->addWidget(m_pane, 5);

    auto *document = new QWidget(m_pane);
    auto *docLayout = new QVBoxLayout(document);
    docLayout->setContentsMargins(20, 16, 20, 16);
    docLayout->setSpacing(12);
    auto *header = new QHBoxLayout;
    m_title = new ElidedLabel(document);
    m_title->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 700;"));
    header->addWidget(m_title, 1);
    // Without the retry control m_retry stays null, and present() tests for that; callers of
    // retryButton() get null too.
    if (withRetry) {
        m_retry = new QToolButton(document);
        m_retry->setIcon(symbolIcon(Symbol::Refresh, appColors().onSurfaceVariant));
        m_retry->setIconSize(QSize(22, 22));
        m_retry->setToolTip(QStringLiteral("retry"));
        m_retry->setAccessibleName(QStringLiteral("retry"));
        m_retry->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; padding: 6px; }"));
        connect(m_retry, &QToolButton::clicked, this, &DocumentPanes::retryRequested);
        header->addWidget(m_retry, 0, Qt::AlignTop);
    }
    docLayout->addLayout(header);

    m_body = new QStackedWidget(document);
    m_viewer = new QTextBrowser(m_body);
    m_viewer->setAccessibleName(tr("Document"));
    m_viewer->setFrameShape(QFrame::NoFrame);
    m_viewer->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; border: none; padding: 0; }"));
    m_viewer->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A link opens in the browser; the pane keeps showing the document.
    m_viewer->setOpenLinks(false);
    connect(m_viewer, &QTextBrowser::anchorClicked, this, &DocumentPanes::linkActivated);
    m_body->addWidget(m_viewer);

    auto *editPage = new QWidget(m_body);
    auto *editLayout = new QVBoxLayout(editPage);
    editLayout->setContentsMargins(0, 0, 0, 0);
    auto *editLabel = new QLabel(QStringLiteral("Edit Content"), editPage);
    editLabel->setProperty("role", "caption");
    m_editor = new QPlainTextEdit(editPage);
    m_editor->setAccessibleName(QStringLiteral("Edit Content"));
    m_editor->setPlaceholderText(QStringLiteral("Edit Content"));
    editLabel->setBuddy(m_editor);
    editLayout->addWidget(editLabel);
    editLayout->addWidget(m_editor, 1);
    m_body->addWidget(editPage);
    // This fires for every change of the text, by typing or by code, so present() has to block the
    // editor's signals when it loads a document.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { emit contentEdited(m_editor->toPlainText()); });
    docLayout->addWidget(m_body, 1);
    m_pane->addWidget(document);

    auto *busyPage = new QWidget(m_pane);
    auto *busyLayout = new QVBoxLayout(busyPage);
    busyLayout->addWidget(new Spinner(appColors().primary, 40, busyPage), 0, Qt::AlignCenter);
    m_pane->addWidget(busyPage);
}

QString DocumentPanes::markOf(int index) const {
    // value() gives an empty string for an index outside the list, for example before the first
    // present().
    return m_marks.value(index);
}

bool DocumentPanes::rendering() const {
    return m_hasShown && (!m_tree || m_nextBlock < m_tree->blocks.size());
}

void DocumentPanes::showStreaming(const QString &text) {
    m_pane->setCurrentIndex(0);
    m_body->setCurrentIndex(0);
    render(text);
    // Remembering the streamed text lets a following present() with the same content leave the
    // viewer alone instead of rendering it again.
    m_shownContent = text;
    m_hasShown = true;
}

namespace {
// The time one step of a rendering may take, its layout included (a step may overrun it by its
// last block, a table of some size at most).
constexpr int kRenderStepMs = 16;
// A text longer than this is parsed on a pool thread, so that the window goes on meanwhile.
constexpr qsizetype kParseAsideChars = 32 * 1024;
} // namespace

void DocumentPanes::render(const QString &text) {
    // Taking a new number makes steps and parses still under way for an earlier text stop at their
    // next check. If number 7 is half done when number 8 starts, the queued step of 7 finds 8 in
    // m_rendering and returns.
    const quint64 rendering = ++m_rendering;
    m_tree.reset();
    m_nextBlock = 0;
    startMarkdown(*m_viewer->document());
    // A text of 32767 characters is parsed right here and its first step runs before render()
    // returns; one of 32768 goes to the pool and appears later.
    if (text.size() < kParseAsideChars) {
        m_tree = std::make_shared<const MarkdownDocument>(parseMarkdown(text));
        renderStep(rendering);
        return;
    }
    using Tree = std::shared_ptr<const MarkdownDocument>;
    auto *watcher = new QFutureWatcher<Tree>(this);
    // The connection is made before setFuture(), so a parse that ends at once is not missed. The
    // watcher is released on both paths, also when its result is out of date.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, rendering] {
        watcher->deleteLater();
        if (rendering != m_rendering) return; // a later text is shown by now
        m_tree = watcher->result();
        renderStep(rendering);
    });
    // The task has its own copy of the text and does not touch the widget, so it may outlive the
    // pane; the tree comes back to the window's thread through the watcher.
    watcher->setFuture(
        QtConcurrent::run([text] { return Tree(std::make_shared<const MarkdownDocument>(parseMarkdown(text))); }));
}

void DocumentPanes::renderStep(quint64 rendering) {
    if (rendering != m_rendering || !m_tree) return;
    // Each step starts at the block where the last one ended: if the first step of a ten-block
    // tree returns 4, the next begins at block 4, and the rendering ends once 10 is returned. The
    // zero timer lets input and painting in between steps.
    m_nextBlock = appendMarkdown(*m_viewer->document(), *m_tree, m_nextBlock, kRenderStepMs);
    if (m_nextBlock < m_tree->blocks.size()) QTimer::singleShot(0, this, [this, rendering] { renderStep(rendering); });
}

void DocumentPanes::present(const Json &documents, const View &view) {
    // Anything that is not an array counts as an empty list.
    const qsizetype count = documents.is_array() ? qsizetype(documents.size()) : 0;
    // The position is read before clear() removes the rows that give the scroll bar its range, and
    // is set again after the loop.
    const int scroll = m_list->verticalScrollBar() ? m_list->verticalScrollBar()->value() : 0;
    m_list->clear();
    m_marks.clear();
    for (qsizetype i = 0; i < count; ++i) {
        const Json &title = member(documents[size_t(i)], "title");
        const QString text = title.is_null() ? QString() : jsonToText(title);
        const Json &content = member(documents[size_t(i)], "content");
        // A missing or null content and an empty string all count as no content for the mark.
        const bool hasContent = !content.is_null() && !jsonToText(content).isEmpty();
        const EntryMark mark = entryMark(i, view.current, view.generating, hasContent);
        m_marks << markName(mark);
        auto *item = new QListWidgetItem(m_list);
        // The row is drawn by a widget of its own, which assistive technology does not see:
        // the item carries its title and its mark.
        item->setData(Qt::AccessibleTextRole, text);
        item->setData(Qt::AccessibleDescriptionRole, markName(mark));
        QWidget *row = entryWidget(text, mark, i == view.current, m_list);
        // The item has no display text to measure, so its height must come from the row widget.
        // The zero width keeps a long title from asking for more room than the list has.
        item->setSizeHint(QSize(0, row->sizeHint().height()));
        m_list->setItemWidget(item, row);
    }
    if (m_list->verticalScrollBar()) m_list->verticalScrollBar()->setValue(scroll);

    if (m_retry) m_retry->setEnabled(view.retryEnabled);
    // The early return leaves the title, the viewer, the editor and m_shownContent as they are, so
    // the next present() compares against what the viewer was last given.
    if (view.busy) {
        m_pane->setCurrentIndex(1);
        return;
    }
    m_pane->setCurrentIndex(0);
    // A named object, because doc may refer to it until the end of the method. It is used when the
    // current index lies outside the list, such as 3 with three documents.
    const Json empty = Json::object();
    const Json &doc = view.current >= 0 && view.current < count ? documents[size_t(view.current)] : empty;
    const Json &title = member(doc, "title");
    m_title->setText(title.is_null() ? QString() : jsonToText(title));
    m_title->update();
    const Json &contentValue = member(doc, "content");
    const QString content = contentValue.is_null() ? QString() : jsonToText(contentValue);
    if (view.editing) {
        m_body->setCurrentIndex(1);
        // Setting the text moves the cursor to the start and clears the undo history. When the
        // user's own typing comes back through present() the texts are equal, and the editor is
        // left untouched.
        if (m_editor->toPlainText() != content) {
            // Loading a document must not be reported through contentEdited as if the user had
            // typed it.
            const QSignalBlocker block(m_editor);
            m_editor->setPlainText(content);
        }
    } else {
        m_body->setCurrentIndex(0);
        // m_hasShown tells "nothing rendered yet" from "empty text rendered", as m_shownContent is
        // empty in both cases. Edits do not update m_shownContent, so leaving the edit field with
        // a changed text renders it anew.
        if (!m_hasShown || content != m_shownContent) {
            render(content);
            m_shownContent = content;
            m_hasShown = true;
        }
    }
}

} // namespace tolvane
