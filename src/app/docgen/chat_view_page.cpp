#include "docgen/chat_view_page.h"

#include "app_context.h"
#include "docgen/doc_generation.h"
#include "docgen/document_panes.h"
#include "docgen/export_feedback.h"
#include "error.h"
#include "export/docx_writer.h"
#include "export/pdf_writer.h"
#include "export/zip_writer.h"
#include "frame/loading_overlay.h"
#include "frame/my_app.h"
#include "store/offdb.h"
#include "widgets/app_bar.h"
#include "widgets/speed_dial.h"

#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

namespace tolvane {

namespace {
const QString kChats = QStringLiteral("chats");
} // namespace

ChatViewPage::ChatViewPage(MyApp &app, std::shared_ptr<Json> record, QWidget *parent)
    : QWidget(parent), m_app(app), m_record(std::move(record)) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    const Json &title = member(*m_record, "title");
    const QString titleText = title.is_null() ? QString() : jsonToText(title);
    setAccessibleName(titleText);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar = new AppBar(titleText, this);
    connect(m_bar->addBackButton(), &QToolButton::clicked, this, [this] { m_app.pop(); });
    m_editToggle = m_bar->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QStringLiteral("Edit"));
    connect(m_editToggle, &QToolButton::clicked, this, &ChatViewPage::toggleEditing);
    layout->addWidget(m_bar);

    m_body = new QStackedWidget(this);
    auto *none = new QLabel(QStringLiteral("No documents"), m_body);
    none->setAlignment(Qt::AlignCenter);
    none->setProperty("role", "subtitle");
    m_body->addWidget(none);
    m_panes = new DocumentPanes(false, m_body);
    m_body->addWidget(m_panes);
    connect(m_panes, &DocumentPanes::entrySelected, this, &ChatViewPage::selectDocument);
    connect(m_panes, &DocumentPanes::contentEdited, this, [this](const QString &text) {
        Json &list = docs();
        if (m_currentIndex >= 0 && m_currentIndex < int(list.size()) && list[size_t(m_currentIndex)].is_object())
            list[size_t(m_currentIndex)]["content"] = toStd(text);
    });
    layout->addWidget(m_body, 1);

    m_dial = new SpeedDial(this);
    if (isCodeChat(*m_record)) {
        connect(m_dial->addAction(QStringLiteral("Save Code")), &QAction::triggered, this, [this] { saveCode(); });
    } else {
        connect(m_dial->addAction(QStringLiteral("Save as 1 PDF file")), &QAction::triggered, this, [this] { saveAsOnePdf(); });
        connect(m_dial->addAction(QStringLiteral("Save All As PDF")), &QAction::triggered, this, [this] { saveAllAsPdf(); });
        connect(m_dial->addAction(QStringLiteral("Save Word")), &QAction::triggered, this, [this] { saveWord(); });
    }
    render();
}

// The record's own list of documents (shared with the list screen), or an empty one.
Json &ChatViewPage::docs() {
    if (m_record->is_object()) {
        auto it = m_record->find("generatedDocs");
        if (it != m_record->end() && it->is_array()) return *it;
    }
    m_none = Json::array();
    return m_none;
}

const Json &ChatViewPage::documents() const { return const_cast<ChatViewPage *>(this)->docs(); }

void ChatViewPage::render() {
    AppBar::setToolTipName(m_editToggle, m_isEditing ? QStringLiteral("Save") : QStringLiteral("Edit"));
    m_editToggle->setIcon(style()->standardIcon(m_isEditing ? QStyle::SP_DialogSaveButton : QStyle::SP_FileDialogContentsView));
    const Json &list = docs();
    if (list.empty()) {
        m_body->setCurrentIndex(0);
    } else {
        m_body->setCurrentIndex(1);
        DocumentPanes::View view;
        view.current = m_currentIndex;
        view.editing = m_isEditing;
        m_panes->present(list, view);
    }
    m_dial->raise();
}

void ChatViewPage::selectDocument(int index) {
    if (index < 0 || index >= int(docs().size())) return;
    m_currentIndex = index;
    render();
}

void ChatViewPage::toggleEditing() {
    if (m_isEditing) saveChatChanges();
    m_isEditing = !m_isEditing;
    render();
}

QCoro::Task<> ChatViewPage::saveChatChanges() {
    QPointer<ChatViewPage> self(this);
    QPointer<LoadingOverlay> overlay(&m_app.overlay());
    const QString saving = QStringLiteral("Saving changes...");
    overlay->showMessage(saving);
    try {
        Json &record = *m_record;
        record["generatedDocs"] = docs();
        const Json &id = member(record, "id");
        const Json fields = record; // the whole record, as it stands now
        auto store = m_app.context().offdb().update(kChats, id.is_null() ? QString() : jsonToText(id), fields);
        co_await std::move(store);
        // The edits are stored even when the page has closed meanwhile; only the page on
        // show says so.
        if (!self) {
            if (overlay) overlay->release(saving);
            co_return;
        }
        if (overlay) overlay->showSuccess(QStringLiteral("Saved!"));
    } catch (const std::exception &e) {
        if (!self) {
            if (overlay) overlay->release(saving);
            co_return;
        }
        if (overlay) overlay->showError(QStringLiteral("Error: ") + errorText(e));
    }
}

QCoro::Task<> ChatViewPage::saveAsOnePdf() {
    QPointer<LoadingOverlay> overlay(&m_app.overlay());
    overlay->showMessage(QStringLiteral("Saving documents"));
    auto work = exportDocument(overlay, m_app.context().settings().effectiveDocumentsDir(), firstDocumentName(docs()),
                            combinedText(docs()), ExportFormat::Pdf, QStringLiteral("Saved to: "),
                            QStringLiteral("Error: "));
    co_await std::move(work);
}

QCoro::Task<> ChatViewPage::saveAllAsPdf() {
    QPointer<LoadingOverlay> overlay(&m_app.overlay());
    overlay->showMessage(QStringLiteral("Saving documents"));
    auto work = exportEachAsPdf(overlay, m_app.context().settings().effectiveDocumentsDir(), docs());
    co_await std::move(work);
}

QCoro::Task<> ChatViewPage::saveWord() {
    QPointer<LoadingOverlay> overlay(&m_app.overlay());
    overlay->showMessage(QStringLiteral("Saving documents"));
    auto work = exportDocument(overlay, m_app.context().settings().effectiveDocumentsDir(), firstDocumentName(docs()),
                            combinedText(docs()), ExportFormat::Docx, QString(), QString());
    co_await std::move(work);
}

QCoro::Task<> ChatViewPage::saveCode() {
    QPointer<LoadingOverlay> overlay(&m_app.overlay());
    const QString dir = m_app.context().settings().effectiveDocumentsDir();
    overlay->showMessage(QStringLiteral("Saving documents"));
    try {
        overlay->showMessage(QStringLiteral("saving Files"));
        const Json &title = member(*m_record, "title");
        const QString name = title.is_null() ? QString() : jsonToText(title);
        auto write = saveFilesAsZip(docs(), name, dir);
        const QString path = co_await std::move(write);
        if (overlay) overlay->showSuccess(path);
    } catch (const std::exception &e) {
        if (overlay) overlay->showError(errorText(e));
    }
}

} // namespace tolvane
