/*
 * Shows one card per question with its summary text and, where it has a chart, the chart and a
 * table of answers, and exports them as PNG images or a Word document. `render` shows a loading
 * line until the count workflow is ready, then builds the cards in slices from the tallies. The
 * images are not taken from the cards on screen: `cardImage` composes a card again off-screen
 * through the same `fillCard` and paints it into a PNG. Both exports share one busy state, and
 * `exportFinished` follows a failure as well as a success.
 */
#include "app/research/summary_tab.h"

#include "app/docgen/export_feedback.h"
#include "app/frame/my_app.h"
#include "app/frame/workflow_controls.h"
#include "app/research/question_chart.h"
#include "app/research/responses_table.h"
#include "app/research/sliced_build.h"
#include "app/widgets/floating_button.h"
#include "app/widgets/icons.h"
#include "app/widgets/loading_overlay.h"
#include "app/widgets/spinner.h"
#include "app/widgets/theme.h"
#include "core/base/error.h"
#include "core/research/answer_count_workflow.h"
#include "core/research/research_workflows.h"
#include "core/research/response_counts.h"
#include "core/research/summary_report.h"

#include <QBuffer>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tolvane {

namespace {

const QString kPleaseWait = QStringLiteral("Please Wait...");
const QString kDocAction = QStringLiteral("Generate report word doc");
const QString kPngAction = QStringLiteral("Generate report PNGs");

// `counted` holds counts already made for this entry; with null they are made here from the entry
// itself. A question without a chart ends after its details, with no table either. `position`
// counts from 0, the title from 1.
void fillCard(QVBoxLayout *body, QWidget *card, const Json &entry, int position, bool animated,
              const AnswerCounts *counted = nullptr) {
    auto *title =
        new QLabel(QStringLiteral("%1. %2").arg(position + 1).arg(jsonToText(member(entry, "question"))), card);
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
    const AnswerCounts counts = counted ? *counted : answerCounts(entry);
    body->addWidget(questionChart(entry, counts, card, animated));
    body->addWidget(new ResponsesTable(counts, paletteFor(counts.values.size()), card));
}

// The card of `entry` as a view of its own, laid out off-screen at the image width.
std::unique_ptr<QWidget> composeCardView(const Json &entry, int position) {
    auto view = std::make_unique<QWidget>();
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->setAttribute(Qt::WA_StyledBackground);
    view->setObjectName(QStringLiteral("reportImage"));
    // The selector names this one widget, so the white background is not passed on to the labels
    // and the chart inside it.
    view->setStyleSheet(QStringLiteral("QWidget#reportImage { background: white; }"));
    view->setLayoutDirection(Qt::LeftToRight);
    auto *body = new QVBoxLayout(view.get());
    body->setContentsMargins(12, 12, 12, 12);
    body->setSpacing(10);
    // Not animated: the picture is taken right after the view is composed, before an animation
    // could run.
    fillCard(body, view.get(), entry, position, false);
    view->setFixedWidth(SummaryTab::kImageWidth);
    return view;
}

// Showing the view, which its attribute keeps off the screen, gets fonts and styles applied before
// the layout is measured. The height follows from the fixed width, since wrapped text takes more
// lines in a narrow card; the lower limit of 1 keeps the image valid if the layout gives no
// height. Throws when the encoding fails.
QByteArray renderPng(QWidget &view) {
    view.show();
    view.layout()->activate();
    const int height = std::max(1, view.layout()->totalHeightForWidth(SummaryTab::kImageWidth));
    view.resize(SummaryTab::kImageWidth, height);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    // One image pixel per layout unit, so the picture's width does not depend on the screen's
    // scaling.
    image.setDevicePixelRatio(1);
    image.fill(Qt::white);
    view.render(&image);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw Error(QStringLiteral("Could not encode the image"));
    return bytes;
}

} // namespace

SummaryTab::SummaryTab(MyApp &app, const std::shared_ptr<Json> *questions, std::shared_ptr<Json> record,
                       const AnswerCountWorkflow *counts, QWidget *parent)
    : QWidget(parent), m_app(app), m_questions(questions), m_record(std::move(record)), m_counts(counts),
      m_build(new SlicedBuild(this)) {
    connect(m_build, &SlicedBuild::done, this, &SummaryTab::built);
    setAccessibleName(QStringLiteral("Summary"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_box = new QWidget(m_scroll);
    m_cardsLayout = new QVBoxLayout(m_box);
    m_cardsLayout->setContentsMargins(16, 8, 16, 88); // the last card scrolls clear of the floating button
    m_cardsLayout->setSpacing(12);
    m_scroll->setWidget(m_box);
    layout->addWidget(m_scroll, 1);

    m_docButton = new QPushButton(symbolIcon(Symbol::Sparkle, appColors().onPrimary, 20), kDocAction);
    m_pngButton = new QPushButton(symbolIcon(Symbol::Sparkle, appColors().onPrimary, 20), kPngAction);
    connect(m_docButton, &QPushButton::clicked, this, &SummaryTab::_generateReportDoc);
    connect(m_pngButton, &QPushButton::clicked, this, &SummaryTab::_generateReportPngs);
    m_fab = new FloatingButton(this);
    m_fab->setLook(symbolIcon(Symbol::Menu, appColors().onPrimaryContainer), QStringLiteral("Reports"),
                   QStringLiteral("Reports"));
    m_fab->addButton(m_docButton);
    m_fab->addButton(m_pngButton);

    // The exports go on when the tab is left meanwhile (the user asked for the files), and
    // say nothing more then.
    LoadingOverlay &overlay = m_app.overlay();
    m_images = new ReportImagesWorkflow(app.context(), this);
    m_doc = new ReportDocWorkflow(app.context(), this);
    tellModelUsage(m_doc, app.context(), overlay);
    // Each workflow disables both buttons, so a second export cannot be clicked while one is
    // running.
    for (Workflow *workflow : {static_cast<Workflow *>(m_images), static_cast<Workflow *>(m_doc)}) {
        disableWhileRunning(workflow, {m_docButton, m_pngButton});
        connect(workflow, &Workflow::runningChanged, this, &SummaryTab::showBusy);
        connect(workflow, &Workflow::failed, this, [this](const QString &message) {
            m_app.overlay().showError(message);
            emit exportFinished();
        });
    }
    connect(m_images, &Workflow::progress, &overlay, &LoadingOverlay::showInfo);
    connect(m_images, &ReportImagesWorkflow::finished, this, [this](const QString &folder) {
        m_app.overlay().showSuccess(QStringLiteral("Saved ") + folder);
        emit exportFinished();
    });
    connect(m_doc, &ReportDocWorkflow::finished, this, [this](const ExportResult &result) {
        const QString path = showExportResult(m_app.overlay(), result);
        // Success is reported only when there is a path to show; `exportFinished` is emitted in
        // either case.
        if (!path.isEmpty()) m_app.overlay().showSuccess(path);
        emit exportFinished();
    });
    showBusy();
    render();
}

// Makes a card on its own, not entered in `m_cards`; its counts come from `entry`, as no tally is
// passed on.
QFrame *SummaryTab::summaryCard(const Json &entry, int position, QWidget *parent, bool animated) {
    auto *card = new QFrame(parent);
    card->setProperty("card", true);
    auto *body = new QVBoxLayout(card);
    body->setContentsMargins(16, 12, 16, 12);
    body->setSpacing(10);
    fillCard(body, card, entry, position, animated);
    return card;
}

// Must run on the UI thread, since it makes widgets. The view lives only for this call and is
// deleted even when `renderPng` throws.
QByteArray SummaryTab::cardImage(const Json &entry, int position) {
    std::unique_ptr<QWidget> view = composeCardView(entry, position);
    return renderPng(*view);
}

void SummaryTab::render() {
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // Stopped before the layout is emptied; otherwise a slice still waiting could add a card to
    // the new page.
    m_build->cancel();
    clearLayout(m_cardsLayout);
    m_cards.clear();
    m_loading = nullptr;
    const Json empty = Json::array();
    const Json &questions = m_questions && *m_questions && (*m_questions)->is_array() ? **m_questions : empty;
    if (!m_counts || !m_counts->readyFor(questions)) {
        m_loading = spinnerLine(QStringLiteral("Loading responses..."), m_box);
        m_cardsLayout->addWidget(m_loading);
        m_cardsLayout->addStretch(1);
        return;
    }
    m_cardsLayout->addStretch(1);
    // Can run after `render` has returned, so it captures no local and checks the questions and
    // tallies again for each card. The card goes in before the closing stretch: with two cards and
    // the stretch the count is 3, and the new card gets index 2.
    auto add = [this](int i) {
        if (!m_questions || !*m_questions || i >= int((*m_questions)->size()) || i >= m_counts->tallies().size())
            return;
        auto *card = new QFrame(m_box);
        card->setProperty("card", true);
        auto *body = new QVBoxLayout(card);
        body->setContentsMargins(16, 12, 16, 12);
        body->setSpacing(10);
        fillCard(body, card, (**m_questions)[size_t(i)], i, true, &m_counts->tallies().at(i).counts);
        m_cardsLayout->insertWidget(m_cardsLayout->count() - 1, card);
        m_cards << card;
    };
    m_build->start(int(questions.size()), std::move(add), answerVolume(questions) <= kInlineCountLimit);
    restoreScrollLater(m_scroll, scrolled);
}

bool SummaryTab::busy() const {
    return m_images->running() || m_doc->running();
}

// Asks both workflows, whichever of them changed, so the buttons get their own texts back only
// when neither is running.
void SummaryTab::showBusy() {
    const bool running = busy();
    m_docButton->setText(running ? kPleaseWait : kDocAction);
    m_pngButton->setText(running ? kPleaseWait : kPngAction);
    m_docButton->setAccessibleName(m_docButton->text());
    m_pngButton->setAccessibleName(m_pngButton->text());
}

// Puts the tab's current questions into a copy of the record, so the images follow what the tab
// shows even where the record's own questions differ. The shared record itself is not changed.
void SummaryTab::_generateReportPngs() {
    if (busy()) return;
    const Json questions = m_questions && *m_questions && (*m_questions)->is_array() ? **m_questions : Json::array();
    Json record = *m_record;
    record["questions"] = questions;
    m_images->start(std::move(record), &SummaryTab::cardImage);
}

// The document is made from the record as it stands, without the tab's questions being put in. The
// overlay's message is shown only if `start` reports that the run began.
void SummaryTab::_generateReportDoc() {
    if (busy()) return;
    if (m_doc->start(*m_record)) m_app.overlay().showWhile(m_doc, QStringLiteral("Saving documents"));
}

} // namespace tolvane
