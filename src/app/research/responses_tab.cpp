/*
 * Shows each question's answer counts as a card, switches a question's chart between pie and bar,
 * and starts the summary run and the exports. `render` shows a loading line until the count
 * workflow is ready for the questions, then has a SlicedBuild call `addBlock` for each position. A
 * card's place in `m_blocks` equals its question's position, which the accessors and `chooseChart`
 * rely on. A chart choice goes into the shared questions and the record in memory first; then the
 * record is written to the local store.
 */
#include "app/research/responses_tab.h"

#include "app/frame/my_app.h"
#include "app/research/question_chart.h"
#include "app/research/sliced_build.h"
#include "app/widgets/icons.h"
#include "app/widgets/loading_overlay.h"
#include "app/widgets/sheet_export_bar.h"
#include "app/widgets/spinner.h"
#include "app/widgets/theme.h"
#include "core/base/display_format.h"
#include "core/export/sheet_export.h"
#include "core/research/answer_count_workflow.h"
#include "core/research/research_workflows.h"
#include "core/research/response_counts.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QVBoxLayout>

namespace tolvane {

// `questions` points at the screen's own shared pointer, so a list the screen puts there later is
// seen here without being passed again; that pointer and `counts` must outlive the tab. `render`
// comes last because it uses the scroll area, the blocks' layout and `m_build`.
ResponsesTab::ResponsesTab(MyApp &app, std::shared_ptr<Json> *questions, std::shared_ptr<Json> record,
                           const AnswerCountWorkflow *counts, std::function<void()> summarize, QWidget *parent)
    : QWidget(parent), m_app(app), m_questions(questions), m_record(std::move(record)), m_counts(counts),
      m_summarize(std::move(summarize)) {
    setAccessibleName(QStringLiteral("Responses"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_box = new QWidget(m_scroll);
    m_blocksLayout = new QVBoxLayout(m_box);
    m_blocksLayout->setContentsMargins(16, 8, 16, 8);
    m_blocksLayout->setSpacing(12);
    m_scroll->setWidget(m_box);
    layout->addWidget(m_scroll, 1);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 16);
    // The submissions as they stand in the record, one row each.
    m_exports = new SheetExportWorkflow(app.context(), this);
    m_exportBar = new SheetExportBar(
        m_exports, app.overlay(), [this](SheetFormat format) { exportResponses(format); }, this);
    row->addWidget(m_exportBar);
    row->addStretch();
    m_button = new QPushButton(this);
    m_button->setIconSize(QSize(18, 18));
    connect(m_button, &QPushButton::clicked, this, [this] {
        // Calls a local copy, so the function object stays alive until it returns, even if what it
        // starts destroys the tab and its member.
        auto run = m_summarize;
        if (run) run();
    });
    row->addWidget(m_button);
    layout->addLayout(row);
    // Each tick turns the indicator by 30 degrees, so a full turn takes 12 ticks, about 720 ms.
    m_spin.setInterval(60);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        m_button->setIcon(progressIcon(appColors().outline, m_angle));
    });
    m_build = new SlicedBuild(this);
    connect(m_build, &SlicedBuild::done, this, &ResponsesTab::built);
    m_writes = new QuestionnaireWriteWorkflow(app.context(), this);
    connect(m_writes, &QuestionnaireWriteWorkflow::finished, this, &ResponsesTab::chartWritten);
    connect(m_writes, &Workflow::failed, &app.overlay(), &LoadingOverlay::showError);
    setSummaryState(false, -1);
    render();
}

// `position` counts from 0 and is used only while running: position 2 of 5 questions reads
// "Generating summary 3/5". Without a question array the total is 0. A timer that already runs is
// left alone, so the indicator keeps turning evenly from one question to the next.
void ResponsesTab::setSummaryState(bool running, int position) {
    const int count = m_questions && *m_questions && (*m_questions)->is_array() ? int((*m_questions)->size()) : 0;
    const QString text = running ? QStringLiteral("Generating summary %1/%2").arg(position + 1).arg(count)
                                 : QStringLiteral("Generate Summary");
    m_button->setText(text);
    m_button->setAccessibleName(text);
    m_button->setEnabled(!running);
    if (running) {
        if (!m_spin.isActive()) m_spin.start();
        m_button->setIcon(progressIcon(appColors().outline, m_angle));
    } else {
        m_spin.stop();
        m_button->setIcon(symbolIcon(Symbol::Sparkle, appColors().onPrimary, 20));
    }
}

bool ResponsesTab::building() const {
    return m_build->running();
}

// Cancels first, so that no slice left from the previous build adds a card to the emptied layout.
// The loading line goes with the layout's other widgets, so its pointer is reset; `loading()`
// reads it.
void ResponsesTab::clearBlocks() {
    m_build->cancel();
    clearLayout(m_blocksLayout);
    m_blocks.clear();
    m_loading = nullptr;
}

void ResponsesTab::render() {
    // Read before the cards go: the emptied page is shorter and the scroll bar could lose its
    // value.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    clearBlocks();
    const Json empty = Json::array();
    const Json &questions = m_questions && *m_questions && (*m_questions)->is_array() ? **m_questions : empty;
    if (!m_counts || !m_counts->readyFor(questions)) {
        m_loading = spinnerLine(QStringLiteral("Loading responses..."), m_box);
        m_blocksLayout->addWidget(m_loading);
        m_blocksLayout->addStretch(1);
        return;
    }
    // The blocks go above a stretch that keeps them at the top while they are being built.
    m_blocksLayout->addStretch(1);
    const bool few = answerVolume(questions) <= kInlineCountLimit;
    // The callback gets only a position and looks the question up again: later slices run after
    // this method has returned, when `questions` may refer to the gone local `empty` or to a list
    // replaced meanwhile.
    m_build->start(
        int(questions.size()), [this](int i) { addBlock(i); }, few);
    // The blocks are built again: keep the reader where they were.
    restoreScrollLater(m_scroll, scrolled);
}

void ResponsesTab::addBlock(int i) {
    // The questions may have been replaced by a shorter list since the build started, so the
    // bounds are checked for each card; a position past either list adds nothing.
    if (!m_questions || !*m_questions || i >= int((*m_questions)->size()) || i >= m_counts->tallies().size()) return;
    const Json &entry = (**m_questions)[size_t(i)];
    const AnswerTally &tally = m_counts->tallies().at(i);
    Block block;
    auto *card = new QFrame(m_box);
    block.card = card;
    card->setProperty("card", true);
    auto *body = new QVBoxLayout(card);
    body->setContentsMargins(16, 12, 16, 12);
    block.heading = new QLabel(responsesHeading(entry, i), card);
    block.heading->setWordWrap(true);
    QFont bold = block.heading->font();
    bold.setBold(true);
    block.heading->setFont(bold);
    body->addWidget(block.heading);

    if (!tally.answered) {
        auto *none = new QLabel(QStringLiteral("No responses yet"), card);
        block.lines << none;
        body->addWidget(none);
    } else if (tally.lines.size() <= kLabelLines) {
        // A question with a chart keys each line to its colour there.
        const QList<QColor> colours = hasChart(entry) ? paletteFor(tally.counts.values.size()) : QList<QColor>();
        for (qsizetype k = 0; k < tally.lines.size(); ++k) {
            auto *line = new QLabel(tally.lines.at(k), card);
            line->setWordWrap(true);
            block.lines << line;
            if (colours.isEmpty()) {
                body->addWidget(line);
                continue;
            }
            auto *row = new QHBoxLayout;
            const int side = line->fontMetrics().ascent();
            QPixmap chip(side, side);
            chip.fill(colourAt(colours, k));
            auto *key = new QLabel(card);
            key->setPixmap(chip);
            key->setAccessibleName(QStringLiteral("colour of %1").arg(tally.counts.labels.value(k)));
            row->addWidget(key, 0, Qt::AlignTop);
            row->addWidget(line, 1);
            body->addLayout(row);
        }
    } else {
        // Thousands of distinct answers (an open question): one scrolling list that draws only
        // the lines in sight.
        block.model = new QStringListModel(tally.lines, card);
        block.list = new QListView(card);
        block.list->setModel(block.model);
        block.list->setUniformItemSizes(true);
        block.list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        block.list->setSelectionMode(QAbstractItemView::SingleSelection);
        block.list->setAccessibleName(QStringLiteral("Answers (%1 distinct)").arg(formatCount(tally.lines.size())));
        block.list->setFrameShape(QFrame::NoFrame);
        // The list is as tall as `kLabelLines` rows: with a font height of 16 a row takes 20, and
        // the list is 12 * 20 + 4 = 244 high.
        const int row = block.list->fontMetrics().height() + 4;
        block.list->setFixedHeight(row * kLabelLines + 4);
        body->addWidget(block.list);
    }
    if (const QString note = severalChoicesNote(tally.counts); tally.answered && hasChart(entry) && !note.isEmpty()) {
        block.note = new QLabel(note, card);
        block.note->setProperty("role", "caption");
        block.note->setWordWrap(true);
        body->addWidget(block.note);
    }
    if (tally.answered && hasChart(entry)) {
        auto *chooserRow = new QHBoxLayout;
        chooserRow->addWidget(new QLabel(QStringLiteral("Chart: "), card));
        block.chooser = new QComboBox(card);
        block.chooser->addItems({QStringLiteral("Pie"), QStringLiteral("Bar")});
        // Set before the signal is connected, so that showing the stored choice does not count as
        // a new one and write the record.
        block.chooser->setCurrentIndex(drawsPie(entry) ? 0 : 1);
        block.chooser->setAccessibleName(QStringLiteral("Chart"));
        block.chooser->setMinimumWidth(100);
        connect(block.chooser, &QComboBox::currentTextChanged, this,
                [this, i](const QString &type) { chooseChart(i, type); });
        chooserRow->addWidget(block.chooser);
        chooserRow->addStretch();
        body->addLayout(chooserRow);
        block.chart = questionChart(entry, tally.counts, card);
        body->addWidget(block.chart);
    }
    // Before the closing stretch.
    m_blocksLayout->insertWidget(m_blocksLayout->count() - 1, card);
    m_blocks << block;
}

void ResponsesTab::chooseChart(int position, const QString &type) {
    if (!m_questions || !*m_questions || !(*m_questions)->is_array() || position >= int((*m_questions)->size())) return;
    // May put a fresh copy behind `m_questions`, so a reference taken from the old list must not
    // be used after this; the code below reads `**m_questions` anew.
    editableQuestions()[size_t(position)]["chartType"] = toStd(type);
    // Only the chart changes in the record: what else its questions hold stays as it is there.
    Json &questions = (*m_record)["questions"];
    if (questions.is_array() && position < int(questions.size()))
        questions[size_t(position)]["chartType"] = toStd(type);
    else
        questions = **m_questions;
    // Only that block's chart is drawn again; its counts are those in hand.
    if (position < m_blocks.size() && m_blocks.at(position).chart && position < m_counts->tallies().size()) {
        Block &block = m_blocks[position];
        QWidget *chart =
            questionChart((**m_questions)[size_t(position)], m_counts->tallies().at(position).counts, block.card);
        // `replaceWidget` hands back the old layout item, which the caller owns; deleting it
        // leaves the chart it held alive. That chart is still a child of the card, so it is hidden
        // at once and deleted when control is back in the event loop.
        delete block.card->layout()->replaceWidget(block.chart, chart);
        block.chart->hide();
        block.chart->deleteLater();
        block.chart = chart;
    } else {
        render();
    }
    emit chartChosen(position);
    m_writes->write(*m_record);
}

// Splits the record in two: `head` gets every member but the questions, so the answers, which can
// be many, are not copied along with it and travel in a shared pointer of their own. Without a
// record nothing starts.
void ResponsesTab::exportResponses(SheetFormat format) {
    if (!m_record) return;
    // The export reads its own copy on a worker: the record's questions can be replaced here
    // meanwhile (an answer submitted, a chart chosen). A copy of many answers takes a while
    // (about 1.7 s for 100,000 submissions of 20 questions); sharing them instead needs the
    // screen to stop changing them in place.
    Json head = Json::object();
    for (auto it = m_record->begin(); it != m_record->end(); ++it)
        if (it.key() != "questions") head[it.key()] = it.value();
    auto questions = std::make_shared<const Json>(member(*m_record, "questions"));
    m_exports->startResponses(std::move(head), std::move(questions), format);
}

// Copy on write: with a second holder the use count is 2, so the screen's pointer gets a fresh
// copy while the other holder keeps reading the old list unchanged. With a single holder the list
// is changed in place. Neither `m_questions` nor what it points to may be null here.
Json &ResponsesTab::editableQuestions() {
    if (m_questions->use_count() > 1) *m_questions = std::make_shared<Json>(**m_questions);
    return **m_questions;
}

// Like the accessors below, gives an empty result for a block that is not built yet, as happens
// during a sliced build. Only the upper end is checked: `position` must be 0 or more.
QString ResponsesTab::heading(int position) const {
    return position < m_blocks.size() ? m_blocks.at(position).heading->text() : QString();
}

QString ResponsesTab::note(int position) const {
    if (position >= m_blocks.size() || !m_blocks.at(position).note) return {};
    return m_blocks.at(position).note->text();
}

// Reads whichever form the block took: the list's model for more than `kLabelLines` lines, else
// the labels. An unanswered question gives the single line "No responses yet".
QStringList ResponsesTab::lines(int position) const {
    QStringList out;
    if (position >= m_blocks.size()) return out;
    const Block &block = m_blocks.at(position);
    if (block.model) return block.model->stringList();
    for (QLabel *l : block.lines)
        out << l->text();
    return out;
}

QComboBox *ResponsesTab::chartChooser(int position) const {
    return position < m_blocks.size() ? m_blocks.at(position).chooser : nullptr;
}

QWidget *ResponsesTab::chart(int position) const {
    return position < m_blocks.size() ? m_blocks.at(position).chart : nullptr;
}

} // namespace tolvane
