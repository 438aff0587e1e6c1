#pragma once

#include "core/export/sheet.h"
#include "core/json/json.h"

#include <QList>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QStringListModel;
class QVBoxLayout;

namespace tolvane {

class AnswerCountWorkflow;
class MyApp;
class QuestionnaireWriteWorkflow;
class SheetExportBar;
class SheetExportWorkflow;
class SlicedBuild;

// The questionnaire screen's "Responses" tab: per question its answer counts and, for choice
// questions, a Pie/Bar chooser and the chart; the button that starts the summary run and
// shows its progress; "Export CSV" and "Export Excel" for the submissions, one row each. The questions, the record and
// their counts belong to the screen.
//
// Until the counts are in, the tab shows "Loading responses..." with a progress indicator.
// A question with many distinct answers lists them in a scrolling list view (only the lines
// in sight are drawn) instead of one label per line. Many answers in all: the blocks are
// built a few per turn of the event loop, and `built` follows the last one.
class ResponsesTab : public QWidget {
    Q_OBJECT
public:
    // Up to this many lines a question shows them as labels; more go into a list view.
    static constexpr int kLabelLines = 12;

    ResponsesTab(MyApp &app, std::shared_ptr<Json> *questions, std::shared_ptr<Json> record,
                 const AnswerCountWorkflow *counts, std::function<void()> summarize, QWidget *parent = nullptr);

    // Builds the blocks again from the questions and their counts (the scroll position
    // stays); while the counts are not in, shows that they are loading.
    void render();
    // The counts are not in yet: the loading line shows.
    bool loading() const { return m_loading != nullptr; }
    // The blocks are being built.
    bool building() const;
    // The summary run's state: the button reads "Generate Summary", or "Generating summary
    // i/N" (disabled, with a progress indicator) while a run is at question i - 1.
    void setSummaryState(bool running, int position);

    QPushButton *summaryButton() const { return m_button; }
    int blockCount() const { return int(m_blocks.size()); }
    QString heading(int position) const;
    QStringList lines(int position) const;
    // The line under the counts of a question of several choices; empty for others.
    QString note(int position) const;
    QComboBox *chartChooser(int position) const;
    QWidget *chart(int position) const;
    QuestionnaireWriteWorkflow *writes() const { return m_writes; }
    SheetExportBar *exportBar() const { return m_exportBar; }
    SheetExportWorkflow *exports() const { return m_exports; }

signals:
    // Every block of the counts in hand has been built.
    void built();
    // The chart of a question was changed (the record in memory holds it; its write started).
    void chartChosen(int position);
    // The record with the new chart has been written to the local store.
    void chartWritten();

private:
    struct Block {
        QFrame *card = nullptr;
        QLabel *heading = nullptr;
        QList<QLabel *> lines;
        QLabel *note = nullptr; // the respondents of a question of several choices
        QListView *list = nullptr;
        QStringListModel *model = nullptr;
        QComboBox *chooser = nullptr;
        QWidget *chart = nullptr;
    };
    void clearBlocks();
    void addBlock(int position);
    void chooseChart(int position, const QString &type);
    void exportResponses(SheetFormat format);

    MyApp &m_app;
    // The screen's questions: a count on a worker may hold them, so they are changed only
    // when no one else holds them, else on a copy of their own.
    std::shared_ptr<Json> *m_questions;
    Json &editableQuestions();
    std::shared_ptr<Json> m_record;
    const AnswerCountWorkflow *m_counts;
    std::function<void()> m_summarize;
    QScrollArea *m_scroll;
    QWidget *m_box;
    QVBoxLayout *m_blocksLayout;
    QList<Block> m_blocks;
    QWidget *m_loading = nullptr;
    SlicedBuild *m_build;
    QPushButton *m_button;
    QTimer m_spin;
    int m_angle = 0;
    QuestionnaireWriteWorkflow *m_writes;
    SheetExportWorkflow *m_exports;
    SheetExportBar *m_exportBar;
};

} // namespace tolvane
