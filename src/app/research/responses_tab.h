#pragma once

#include "json/json.h"

#include <QList>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tolvane {

class MyApp;
class QuestionnaireWriteWorkflow;

// The questionnaire screen's "Responses" tab: per question its answer counts and, for choice
// questions, a Pie/Bar chooser and the chart; the button that starts the summary run and
// shows its progress. The questions and the record belong to the screen.
class ResponsesTab : public QWidget {
    Q_OBJECT
public:
    ResponsesTab(MyApp &app, Json *questions, std::shared_ptr<Json> record, std::function<void()> summarize,
                 QWidget *parent = nullptr);

    // Builds the blocks again from the questions (the scroll position stays).
    void render();
    // The summary run's state: the button reads "Generate Summary", or "Generating summary
    // i/N" (disabled, with a progress indicator) while a run is at question i - 1.
    void setSummaryState(bool running, int position);

    QPushButton *summaryButton() const { return m_button; }
    int blockCount() const { return int(m_blocks.size()); }
    QString heading(int position) const;
    QStringList lines(int position) const;
    QComboBox *chartChooser(int position) const;
    QWidget *chart(int position) const;
    QuestionnaireWriteWorkflow *writes() const { return m_writes; }

signals:
    // The chart of a question was changed (the record in memory holds it; its write started).
    void chartChosen(int position);
    // The record with the new chart has been written to the local store.
    void chartWritten();

private:
    struct Block {
        QLabel *heading = nullptr;
        QList<QLabel *> lines;
        QComboBox *chooser = nullptr;
        QWidget *chart = nullptr;
    };
    void chooseChart(int position, const QString &type);

    MyApp &m_app;
    Json *m_questions;
    std::shared_ptr<Json> m_record;
    std::function<void()> m_summarize;
    QScrollArea *m_scroll;
    QWidget *m_box;
    QVBoxLayout *m_blocksLayout;
    QList<Block> m_blocks;
    QPushButton *m_button;
    QTimer m_spin;
    int m_angle = 0;
    QuestionnaireWriteWorkflow *m_writes;
};

} // namespace tolvane
