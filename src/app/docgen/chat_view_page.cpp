#include "app/docgen/chat_view_page.h"

#include "app/docgen/document_panes.h"
#include "app/docgen/export_feedback.h"
#include "app/frame/my_app.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/floating_button.h"
#include "app/widgets/icons.h"
#include "app/widgets/loading_overlay.h"
#include "app/widgets/theme.h"
#include "core/app_context.h"
#include "core/docgen/doc_generation.h"
#include "core/docgen/doc_workflows.h"
#include "core/platform/desktop_services.h"

#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace tolvane {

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
    m_editToggle = m_bar->addAction(Symbol::Edit, QStringLiteral("Edit"));
    connect(m_editToggle, &QToolButton::clicked, this, &ChatViewPage::toggleEditing);
    layout->addWidget(m_bar);

    m_body = new QStackedWidget(this);
    auto *none = new QLabel(QStringLiteral("No documents"), m_body);
    none->setAlignment(Qt::AlignCenter);
    none->setProperty("role", "subtitle");
    m_body->addWidget(none);
    m_panes = new DocumentPanes(false, m_body);
    connect(m_panes, &DocumentPanes::linkActivated, this,
            [this](const QUrl &url) { m_app.context().desktop().openUrl(url); });
    m_body->addWidget(m_panes);
    connect(m_panes, &DocumentPanes::entrySelected, this, &ChatViewPage::selectDocument);
    connect(m_panes, &DocumentPanes::contentEdited, this, [this](const QString &text) {
        Json &list = docs();
        if (m_currentIndex >= 0 && m_currentIndex < int(list.size()) && list[size_t(m_currentIndex)].is_object())
            list[size_t(m_currentIndex)]["content"] = toStd(text);
    });
    layout->addWidget(m_body, 1);

    m_dial = new FloatingButton(this);
    m_dial->setLook(symbolIcon(Symbol::Download, appColors().onPrimaryContainer), tr("Export"), tr("Export"));
    m_dial->setOpenLook(symbolIcon(Symbol::Close, appColors().onPrimaryContainer), tr("Close"), tr("Close"));
    if (isCodeChat(*m_record)) {
        connect(m_dial->addAction(QStringLiteral("Save Code")), &QAction::triggered, this, [this] { saveCode(); });
    } else {
        connect(m_dial->addAction(QStringLiteral("Save as 1 PDF file")), &QAction::triggered, this,
                [this] { saveAsOnePdf(); });
        connect(m_dial->addAction(QStringLiteral("Save All As PDF")), &QAction::triggered, this,
                [this] { saveAllAsPdf(); });
        connect(m_dial->addAction(QStringLiteral("Save Word")), &QAction::triggered, this, [this] { saveWord(); });
    }
    m_save = new ChatSaveWorkflow(m_app.context(), this);
    m_export = new ExportWorkflow(m_app.context(), this);
    connect(m_save, &ChatSaveWorkflow::finished, this,
            [this] { m_app.overlay().showSuccess(QStringLiteral("Saved!")); });
    connect(m_save, &Workflow::failed, &m_app.overlay(), &LoadingOverlay::showError);
    showExports(m_export, m_app.overlay());
    render();
}

// The record's own list of documents (shared with the list screen), or an empty one.
Json &ChatViewPage::docs() {
    // A record that is not an object, has no "generatedDocs" or holds something other than an
    // array there falls through to the empty list below.
    if (m_record->is_object()) {
        auto it = m_record->find("generatedDocs");
        if (it != m_record->end() && it->is_array()) return *it;
    }
    // Emptied on each call, so nothing written through an earlier reference can show up as a
    // document.
    m_none = Json::array();
    return m_none;
}

// docs() is not const because it hands out a writable list and may reset m_none; the cast lets the
// read-only accessor share its lookup. The reference points into the record or m_none and should
// not be kept across changes to them.
const Json &ChatViewPage::documents() const {
    return const_cast<ChatViewPage *>(this)->docs();
}

void ChatViewPage::render() {
    AppBar::setToolTipName(m_editToggle, m_isEditing ? QStringLiteral("Save") : QStringLiteral("Edit"));
    m_editToggle->setIcon(symbolIcon(m_isEditing ? Symbol::Save : Symbol::Edit, appColors().onSurface));
    const Json &list = docs();
    if (list.empty()) {
        m_body->setCurrentIndex(0);
    } else {
        m_body->setCurrentIndex(1);
        DocumentPanes::View view;
        // Only the selection and the edit state are set; this page has no generation or rewrite to
        // report, so the other fields keep their defaults.
        view.current = m_currentIndex;
        view.editing = m_isEditing;
        m_panes->present(list, view);
    }
    m_dial->raise();
}

// With no documents the size is 0, so every index is refused and the current one stays.
void ChatViewPage::selectDocument(int index) {
    if (index < 0 || index >= int(docs().size())) return;
    m_currentIndex = index;
    render();
}

void ChatViewPage::toggleEditing() {
    // Saves only on the way out: the first press enters edit mode, the second saves and leaves it.
    // The old value must be read before it is flipped, or the save would start on entering.
    if (m_isEditing) saveChatChanges();
    m_isEditing = !m_isEditing;
    render();
}

void ChatViewPage::saveChatChanges() {
    Json &record = *m_record;
    // Where the record has its list, this stores the same contents again; where the list is absent
    // or not an array, it puts an empty array there before the save.
    record["generatedDocs"] = docs();
    // The edits are stored even when the page closes meanwhile; only the page on show says so.
    if (m_save->start(record)) m_app.overlay().showWhile(m_save, QStringLiteral("Saving changes..."));
}

// The list is looked up when the export starts, so edits made on this page are included even if
// they have not been saved yet.
void ChatViewPage::exportAs(int kind, const QString &name) {
    if (m_export->start(ExportWorkflow::Kind(kind), name, docs()))
        m_app.overlay().showWhile(m_export, QStringLiteral("Saving documents"));
}

// The combined files are named after the first document.
void ChatViewPage::saveAsOnePdf() {
    exportAs(int(ExportWorkflow::Kind::OnePdf), QString());
}
void ChatViewPage::saveAllAsPdf() {
    exportAs(int(ExportWorkflow::Kind::EachPdf), QString());
}
void ChatViewPage::saveWord() {
    exportAs(int(ExportWorkflow::Kind::OneWord), QString());
}

// Unlike the document exports, which pass an empty name, the archive is given the chat's title.
void ChatViewPage::saveCode() {
    const Json &title = member(*m_record, "title");
    exportAs(int(ExportWorkflow::Kind::Zip), title.is_null() ? QString() : jsonToText(title));
}

} // namespace tolvane
