#include "research/summary_tab.h"

#include "ai/gemini.h"
#include "app_context.h"
#include "console.h"
#include "docgen/doc_generation.h"
#include "docgen/export_feedback.h"
#include "error.h"
#include "export/docx_writer.h"
#include "export/file_write.h"
#include "frame/loading_overlay.h"
#include "frame/my_app.h"
#include "frame/theme.h"
#include "research/expandable_fab.h"
#include "research/question_chart.h"
#include "research/response_counts.h"
#include "research/responses_table.h"
#include "research/summary_report.h"
#include "widgets/sparkle.h"

#include <QBuffer>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <chrono>
#include <qcoro/qcorotimer.h>

namespace tolvane {

namespace {

const QString kPleaseWait = QStringLiteral("Please Wait...");
const QString kDocAction = QStringLiteral("Generate report word doc");
const QString kPngAction = QStringLiteral("Generate report PNGs");

void fillCard(QVBoxLayout *body, QWidget *card, const Json &entry, int position, bool animated) {
    auto *title = new QLabel(QStringLiteral("%1. %2").arg(position + 1).arg(jsonToText(member(entry, "question"))), card);
    title->setWordWrap(true);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    body->addWidget(title);
    auto *details = new QLabel(summaryDetailsOrPlaceholder(entry), card);
    details->setObjectName(QStringLiteral("summaryDetails"));
    details->setWordWrap(true);
    details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(details);
    if (!hasChart(entry)) return;
    const AnswerCounts counts = answerCounts(entry);
    body->addWidget(questionChart(entry, counts, card, animated));
    body->addWidget(new ResponsesTable(counts.labels, counts.values, counts.total(), card));
}

// The card of `entry` as a view of its own, laid out off-screen at the image width.
std::unique_ptr<QWidget> composeCardView(const Json &entry, int position) {
    auto view = std::make_unique<QWidget>();
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->setAttribute(Qt::WA_StyledBackground);
    view->setObjectName(QStringLiteral("reportImage"));
    view->setStyleSheet(QStringLiteral("QWidget#reportImage { background: white; }"));
    view->setLayoutDirection(Qt::LeftToRight);
    auto *body = new QVBoxLayout(view.get());
    body->setContentsMargins(12, 12, 12, 12);
    body->setSpacing(10);
    fillCard(body, view.get(), entry, position, false);
    view->setFixedWidth(SummaryTab::kImageWidth);
    return view;
}

QByteArray renderPng(QWidget &view) {
    view.show();
    view.layout()->activate();
    const int height = std::max(1, view.layout()->totalHeightForWidth(SummaryTab::kImageWidth));
    view.resize(SummaryTab::kImageWidth, height);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    image.fill(Qt::white);
    view.render(&image);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw Error(QStringLiteral("Could not encode the image"));
    return bytes;
}

QCoro::Task<> pause(int ms) {
    const std::chrono::milliseconds span(ms);
    auto sleep = QCoro::sleepFor(span);
    co_await std::move(sleep);
}

} // namespace

SummaryTab::SummaryTab(MyApp &app, const Json *questions, std::shared_ptr<Json> record, QWidget *parent)
    : QWidget(parent), m_app(app), m_questions(questions), m_record(std::move(record)) {
    setAccessibleName(QStringLiteral("Summary"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_box = new QWidget(m_scroll);
    m_cardsLayout = new QVBoxLayout(m_box);
    m_cardsLayout->setContentsMargins(16, 8, 16, 8);
    m_cardsLayout->setSpacing(12);
    m_scroll->setWidget(m_box);
    layout->addWidget(m_scroll, 1);

    m_docButton = new QPushButton(sparkleIcon(appColors().onPrimary), kDocAction);
    m_pngButton = new QPushButton(sparkleIcon(appColors().onPrimary), kPngAction);
    connect(m_docButton, &QPushButton::clicked, this, [this] {
        if (!m_busy) _generateReportDoc();
    });
    connect(m_pngButton, &QPushButton::clicked, this, [this] {
        if (!m_busy) _generateReportPngs();
    });
    m_fab = new ExpandableFab({m_docButton, m_pngButton}, this);
    auto *fabRow = new QHBoxLayout;
    fabRow->setContentsMargins(16, 0, 16, 16);
    fabRow->addStretch();
    fabRow->addWidget(m_fab);
    layout->addLayout(fabRow);
    setBusy(false);
    render();
}

QFrame *SummaryTab::summaryCard(const Json &entry, int position, QWidget *parent, bool animated) {
    auto *card = new QFrame(parent);
    card->setProperty("card", true);
    auto *body = new QVBoxLayout(card);
    body->setContentsMargins(16, 12, 16, 12);
    body->setSpacing(10);
    fillCard(body, card, entry, position, animated);
    return card;
}

QByteArray SummaryTab::cardImage(const Json &entry, int position) {
    std::unique_ptr<QWidget> view = composeCardView(entry, position);
    return renderPng(*view);
}

void SummaryTab::render() {
    const int scrolled = m_scroll->verticalScrollBar()->value();
    while (QLayoutItem *item = m_cardsLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_cards.clear();
    const Json empty = Json::array();
    const Json &questions = m_questions && m_questions->is_array() ? *m_questions : empty;
    for (int i = 0; i < int(questions.size()); ++i) {
        QFrame *card = summaryCard(questions[size_t(i)], i, m_box);
        m_cardsLayout->addWidget(card);
        m_cards << card;
    }
    m_cardsLayout->addStretch(1);
    QPointer<QScrollArea> scroll(m_scroll);
    QMetaObject::invokeMethod(
        this, [scroll, scrolled] {
            if (scroll) scroll->verticalScrollBar()->setValue(scrolled);
        },
        Qt::QueuedConnection);
}

void SummaryTab::setBusy(bool busy) {
    m_busy = busy;
    m_docButton->setText(busy ? kPleaseWait : kDocAction);
    m_pngButton->setText(busy ? kPleaseWait : kPngAction);
    m_docButton->setAccessibleName(m_docButton->text());
    m_pngButton->setAccessibleName(m_pngButton->text());
}

// The export goes on when the tab is left meanwhile (the user asked for the files); it only
// reports through the overlay while the window exists.
QCoro::Task<> SummaryTab::_generateReportPngs() {
    QPointer<SummaryTab> self(this);
    QPointer<LoadingOverlay> overlay(&m_app.overlay());
    setBusy(true);
    const Json questions = m_questions && m_questions->is_array() ? *m_questions : Json::array();
    const QString documents = m_app.context().settings().effectiveDocumentsDir();
    const int gapMs = m_app.context().settings().imagePauseMs;
    try {
        if (documents.isEmpty()) throw Error(QStringLiteral("No documents directory"));
        const QString folder = documents + u'/' + reportImageFolderName(*m_record);
        if (!QDir().mkpath(folder)) throw Error(QStringLiteral("Could not create the folder ") + folder);
        for (int i = 0; i < int(questions.size()); ++i) {
            const QByteArray png = cardImage(questions[size_t(i)], i);
            const QString path = folder + u'/' + reportImageFileName(i);
            auto job = [path, png] { writeFileAtomically(path, png); };
            co_await runInBackground(std::move(job));
            if (!overlay) co_return;
            overlay->showInfo(QStringLiteral("Saved question %1").arg(i + 1));
            co_await pause(gapMs);
            if (!overlay) co_return;
        }
        overlay->showSuccess(QStringLiteral("Saved ") + folder);
    } catch (const std::exception &e) {
        consoleLine(errorText(e));
        if (overlay) overlay->showError(QStringLiteral("Error: ") + errorText(e));
    }
    if (!self) co_return;
    setBusy(false);
    emit exportFinished();
}

QCoro::Task<> SummaryTab::_generateReportDoc() {
    QPointer<SummaryTab> self(this);
    QPointer<LoadingOverlay> overlay(&m_app.overlay());
    setBusy(true);
    overlay->showMessage(QStringLiteral("Saving documents"));
    const Json record = *m_record;
    const QString documents = m_app.context().settings().effectiveDocumentsDir();
    const int pauseMs = m_app.context().settings().summaryPauseMs;
    GeminiClient *gemini = &m_app.context().gemini();
    try {
        const QString fileName = reportFileName(record);
        const QString prompt = reportPrompt(record);
        RetryOperation ask = [gemini, prompt]() -> QCoro::Task<QString> {
            QString reply = co_await gemini->callGemini(prompt);
            co_return cleanJson(reply);
        };
        auto attempts = retry(std::move(ask), RetryNotice(), pauseMs);
        const QString reply = co_await std::move(attempts);
        if (!overlay) co_return;
        const QString text = reportText(reply, record);
        auto write = generateDoc(text, fileName, documents);
        const ExportResult result = co_await std::move(write);
        if (!overlay) co_return;
        const QString path = showExportResult(*overlay, result);
        if (!path.isEmpty()) overlay->showSuccess(path);
    } catch (const std::exception &e) {
        if (overlay) overlay->showError(errorText(e));
    }
    if (!self) co_return;
    setBusy(false);
    emit exportFinished();
}

} // namespace tolvane
