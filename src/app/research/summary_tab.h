#pragma once

#include "core/json/json.h"

#include <QList>
#include <QWidget>
#include <memory>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tolvane {

class AnswerCountWorkflow;
class FloatingButton;
class MyApp;
class ReportDocWorkflow;
class ReportImagesWorkflow;
class SlicedBuild;

// The questionnaire screen's "Summary" tab: one card per question with its summary, the chart
// of its answers and the table of counts; a floating button that opens "Generate report word
// doc" (the model writes a report, saved as a Word file) and "Generate report PNGs" (one image
// per question card in a folder named after the questionnaire).
class SummaryTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kImageWidth = 800;

    SummaryTab(MyApp &app, const std::shared_ptr<Json> *questions, std::shared_ptr<Json> record,
               const AnswerCountWorkflow *counts, QWidget *parent = nullptr);

    // Builds the cards again from the questions and their counts (the scroll position stays);
    // while the counts are not in, shows "Loading responses...". Cards of many answers are
    // built a few per turn of the event loop; `built` follows the last one.
    void render();
    bool loading() const { return m_loading != nullptr; }

    // The content of question `position`'s card: the numbered question in bold, the summary's
    // details or "No summary yet", and for every type but "openEnded" the chart and the table.
    // `animated` is off for views rendered off-screen.
    static QFrame *summaryCard(const Json &entry, int position, QWidget *parent, bool animated = true);
    // The card of `entry` composed off-screen, `kImageWidth` logical pixels wide with a
    // 12-pixel margin on a light surface, rendered at pixel ratio 1 as PNG bytes.
    static QByteArray cardImage(const Json &entry, int position);

    // The two exports, as their buttons start them (nothing while either runs).
    void _generateReportPngs();
    void _generateReportDoc();

    // An export runs.
    bool busy() const;
    ReportImagesWorkflow *imageExport() const { return m_images; }
    ReportDocWorkflow *docExport() const { return m_doc; }
    FloatingButton *fab() const { return m_fab; }
    QPushButton *docButton() const { return m_docButton; }
    QPushButton *pngButton() const { return m_pngButton; }
    int cardCount() const { return int(m_cards.size()); }
    QFrame *card(int position) const { return m_cards.value(position); }

signals:
    // Every card has been built.
    void built();
    // An export has ended (whatever its outcome).
    void exportFinished();

private:
    void showBusy();

    MyApp &m_app;
    const std::shared_ptr<Json> *m_questions;
    std::shared_ptr<Json> m_record;
    const AnswerCountWorkflow *m_counts;
    SlicedBuild *m_build;
    QWidget *m_loading = nullptr;
    QScrollArea *m_scroll;
    QWidget *m_box;
    QVBoxLayout *m_cardsLayout;
    QList<QFrame *> m_cards;
    FloatingButton *m_fab;
    QPushButton *m_docButton;
    QPushButton *m_pngButton;
    ReportImagesWorkflow *m_images;
    ReportDocWorkflow *m_doc;
};

} // namespace tolvane
