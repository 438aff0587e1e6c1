#include "research/responses_tab.h"

#include "frame/loading_overlay.h"
#include "frame/my_app.h"
#include "frame/theme.h"
#include "research/question_chart.h"
#include "research/research_workflows.h"
#include "research/response_counts.h"
#include "widgets/icons.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tolvane {

ResponsesTab::ResponsesTab(MyApp &app, Json *questions, std::shared_ptr<Json> record, std::function<void()> summarize,
                           QWidget *parent)
    : QWidget(parent), m_app(app), m_questions(questions), m_record(std::move(record)),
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
    row->addStretch();
    m_button = new QPushButton(this);
    m_button->setIconSize(QSize(18, 18));
    connect(m_button, &QPushButton::clicked, this, [this] {
        auto run = m_summarize;
        if (run) run();
    });
    row->addWidget(m_button);
    layout->addLayout(row);
    m_spin.setInterval(60);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        m_button->setIcon(progressIcon(appColors().outline, m_angle));
    });
    m_writes = new QuestionnaireWriteWorkflow(app.context(), this);
    connect(m_writes, &QuestionnaireWriteWorkflow::finished, this, &ResponsesTab::chartWritten);
    connect(m_writes, &Workflow::failed, &app.overlay(), &LoadingOverlay::showError);
    setSummaryState(false, -1);
    render();
}

void ResponsesTab::setSummaryState(bool running, int position) {
    const int count = m_questions && m_questions->is_array() ? int(m_questions->size()) : 0;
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

void ResponsesTab::render() {
    const int scrolled = m_scroll->verticalScrollBar()->value();
    while (QLayoutItem *item = m_blocksLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_blocks.clear();
    const Json empty = Json::array();
    const Json &questions = m_questions && m_questions->is_array() ? *m_questions : empty;
    for (int i = 0; i < int(questions.size()); ++i) {
        const Json &entry = questions[size_t(i)];
        Block block;
        auto *card = new QFrame(m_box);
        card->setProperty("card", true);
        auto *body = new QVBoxLayout(card);
        body->setContentsMargins(16, 12, 16, 12);
        block.heading = new QLabel(responsesHeading(entry, i), card);
        block.heading->setWordWrap(true);
        QFont bold = block.heading->font();
        bold.setBold(true);
        block.heading->setFont(bold);
        body->addWidget(block.heading);

        const Json &responses = member(entry, "responses");
        if (!responses.is_array() || responses.empty()) {
            auto *none = new QLabel(QStringLiteral("No responses yet"), card);
            block.lines << none;
            body->addWidget(none);
        } else {
            const AnswerCounts counts = answerCounts(entry);
            for (const QString &text : countLines(counts)) {
                auto *line = new QLabel(text, card);
                line->setWordWrap(true);
                block.lines << line;
                body->addWidget(line);
            }
            if (hasChart(entry)) {
                auto *chooserRow = new QHBoxLayout;
                chooserRow->addWidget(new QLabel(QStringLiteral("Chart: "), card));
                block.chooser = new QComboBox(card);
                block.chooser->addItems({QStringLiteral("Pie"), QStringLiteral("Bar")});
                block.chooser->setCurrentIndex(drawsPie(entry) ? 0 : 1);
                block.chooser->setAccessibleName(QStringLiteral("Chart"));
                block.chooser->setMinimumWidth(100);
                connect(block.chooser, &QComboBox::currentTextChanged, this,
                        [this, i](const QString &type) { chooseChart(i, type); });
                chooserRow->addWidget(block.chooser);
                chooserRow->addStretch();
                body->addLayout(chooserRow);
                block.chart = questionChart(entry, counts, card);
                body->addWidget(block.chart);
            }
        }
        m_blocksLayout->addWidget(card);
        m_blocks << block;
    }
    m_blocksLayout->addStretch(1);
    // The blocks are built again: keep the reader where they were.
    QPointer<QScrollArea> scroll(m_scroll);
    QMetaObject::invokeMethod(
        this, [scroll, scrolled] {
            if (scroll) scroll->verticalScrollBar()->setValue(scrolled);
        },
        Qt::QueuedConnection);
}

void ResponsesTab::chooseChart(int position, const QString &type) {
    if (!m_questions || !m_questions->is_array() || position >= int(m_questions->size())) return;
    (*m_questions)[size_t(position)]["chartType"] = toStd(type);
    // Only the chart changes in the record: what else its questions hold stays as it is there.
    Json &questions = (*m_record)["questions"];
    if (questions.is_array() && position < int(questions.size())) questions[size_t(position)]["chartType"] = toStd(type);
    else questions = *m_questions;
    render();
    emit chartChosen(position);
    m_writes->write(*m_record);
}

QString ResponsesTab::heading(int position) const {
    return position < m_blocks.size() ? m_blocks.at(position).heading->text() : QString();
}

QStringList ResponsesTab::lines(int position) const {
    QStringList out;
    if (position < m_blocks.size())
        for (QLabel *l : m_blocks.at(position).lines) out << l->text();
    return out;
}

QComboBox *ResponsesTab::chartChooser(int position) const {
    return position < m_blocks.size() ? m_blocks.at(position).chooser : nullptr;
}

QWidget *ResponsesTab::chart(int position) const {
    return position < m_blocks.size() ? m_blocks.at(position).chart : nullptr;
}

} // namespace tolvane
