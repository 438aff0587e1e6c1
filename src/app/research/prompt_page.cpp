#include "research/prompt_page.h"

#include "ai/gemini.h"
#include "app_context.h"
#include "error.h"
#include "frame/loading_overlay.h"
#include "frame/my_app.h"
#include "json/json.h"
#include "research/publishing.h"
#include "research/questionnaire_prompt.h"
#include "session/session.h"
#include "store/offdb.h"
#include "widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvane {

namespace {
const QString kSeparator = QStringLiteral("\x1e");
}

PromptPage::PromptPage(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app) {
    setAccessibleName(QStringLiteral("Prompt"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    m_request = new QPlainTextEdit(this);
    m_request->setAccessibleName(QStringLiteral("Request"));
    m_request->setPlaceholderText(QStringLiteral("Describe the survey you need"));
    m_request->setMaximumHeight(140);
    layout->addWidget(m_request);

    m_generate = new QPushButton(this);
    m_generate->setProperty("variant", "primary");
    connect(m_generate, &QPushButton::clicked, this, [this] {
        if (m_generating) {
            m_app.overlay().showInfo(QStringLiteral("Please wait while generating"));
            return;
        }
        _sendToGemini();
    });
    layout->addWidget(m_generate);

    auto *label = new QLabel(QStringLiteral("Response:"), this);
    label->setProperty("role", "caption");
    layout->addWidget(label);

    m_area = new QStackedWidget(this);
    auto *spinnerBox = new QWidget(m_area);
    auto *spinnerLayout = new QHBoxLayout(spinnerBox);
    spinnerLayout->addWidget(new Spinner(palette().color(QPalette::Highlight), 36, spinnerBox), 0, Qt::AlignCenter);
    m_empty = new QLabel(QStringLiteral("No response yet..."), m_area);
    m_empty->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_error = new QLabel(m_area);
    m_error->setStyleSheet(QStringLiteral("color: #d32f2f;"));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_list = new QListWidget(m_area);
    m_list->setAccessibleName(QStringLiteral("Preview"));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_area->addWidget(spinnerBox);
    m_area->addWidget(m_empty);
    m_area->addWidget(m_error);
    m_area->addWidget(m_list);
    layout->addWidget(m_area, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    m_save = new QPushButton(QStringLiteral("Save Questionnaire"), this);
    m_save->setAccessibleName(QStringLiteral("Save Questionnaire"));
    m_save->setProperty("variant", "primary");
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    bottom->addWidget(m_save);
    layout->addLayout(bottom);

    // The dimmed layer while the current user is reloaded.
    m_cover = new QWidget(this);
    m_cover->setStyleSheet(QStringLiteral("background: rgba(0,0,0,90);"));
    auto *coverLayout = new QVBoxLayout(m_cover);
    coverLayout->addWidget(new Spinner(Qt::white, 36, m_cover), 0, Qt::AlignCenter);
    m_cover->hide();

    render();
    QTimer::singleShot(0, this, [this] { reloadUser(); });
}

QCoro::Task<> PromptPage::reloadUser() {
    QPointer<PromptPage> self(this);
    m_loading = true;
    render();
    QString failure;
    try {
        co_await m_app.context().session().loadCurrentUser();
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!self) co_return;
    m_loading = false;
    render();
    if (!failure.isNull()) m_app.overlay().showError(QStringLiteral("Failed to load user data: ") + failure);
}

QCoro::Task<> PromptPage::_sendToGemini() {
    QPointer<PromptPage> self(this);
    m_generating = true;
    render();
    const QString prompt = aiGuide(m_request->toPlainText());
    QString result;
    try {
        const QString reply = co_await m_app.context().gemini().callGemini(prompt);
        result = cleanJson(reply);
    } catch (const std::exception &e) {
        result = dumpText(Json{{"error", toStd(errorText(e))}});
    }
    if (!self) co_return;
    m_response = result;
    m_generating = false;
    render();
    emit generationFinished();
}

QCoro::Task<> PromptPage::save() {
    QPointer<PromptPage> self(this);
    LoadingOverlay &overlay = m_app.overlay();
    if (m_response.isEmpty()) {
        overlay.showInfo(QStringLiteral("Nothing to Save"));
        co_return;
    }
    const QString saving = QStringLiteral("Saving...");
    overlay.showMessage(saving);
    QPointer<LoadingOverlay> spinner(&overlay);
    Json record;
    try {
        record = parseJson(m_response);
        if (!record.is_object()) throw Error(QStringLiteral("The reply is not a JSON object"));
    } catch (const std::exception &e) {
        overlay.showError(errorText(e));
        co_return;
    }
    // A reply every other screen would fail on (an error object, an id that is not a text of
    // digits, no question list) is refused rather than stored.
    const QString unusable = unusableQuestionnaireReason(record);
    if (!unusable.isEmpty()) {
        overlay.showError(QStringLiteral("Not a usable questionnaire: ") + unusable);
        co_return;
    }
    OFFDB &store = m_app.context().offdb();
    const QString table = QStringLiteral("questionnaires");
    co_await store.post(table, record);
    if (!self) {
        // Stored all the same; the closed page only lets go of its spinner.
        if (spinner) spinner->release(saving);
        co_return;
    }
    overlay.showSuccess(QStringLiteral("Questionnaire Saved"));
}

QStringList PromptPage::previewLines() const {
    if (m_generating) return {};
    if (m_response.isEmpty()) return {m_empty->text()};
    try {
        QStringList lines = questionnairePreview(m_response);
        for (QString &line : lines)
            if (line == kSeparator) line = QStringLiteral("---");
        return lines;
    } catch (const std::exception &e) {
        return {QStringLiteral("Error displaying response: ") + errorText(e)};
    }
}

void PromptPage::render() {
    m_generate->setText(m_generating ? QStringLiteral("Generating Questionnaire...") : QStringLiteral("Generate Questionnaire"));
    m_generate->setAccessibleName(m_generate->text());
    if (m_generating) {
        m_area->setCurrentIndex(0);
    } else if (m_response.isEmpty()) {
        m_area->setCurrentWidget(m_empty);
    } else {
        try {
            const QStringList lines = questionnairePreview(m_response);
            m_list->clear();
            for (const QString &line : lines) {
                if (line == kSeparator) {
                    auto *item = new QListWidgetItem(m_list);
                    auto *rule = new QFrame(m_list);
                    rule->setFrameShape(QFrame::HLine);
                    item->setSizeHint(QSize(10, 12));
                    m_list->setItemWidget(item, rule);
                } else {
                    m_list->addItem(line);
                }
            }
            m_area->setCurrentWidget(m_list);
        } catch (const std::exception &e) {
            m_error->setText(QStringLiteral("Error displaying response: ") + errorText(e));
            m_area->setCurrentWidget(m_error);
        }
    }
    m_cover->setGeometry(rect());
    m_cover->setVisible(m_loading);
    if (m_loading) m_cover->raise();
}

} // namespace tolvane
