// What the window does with a long document: the document pane shows the text named by
// BENCH_TEXT (bench/export/run.sh makes a prose one and one full of tables), as it does when a
// generated or saved document is chosen.
//
// `ui_block_ms` is the longest the window could not react, from the choice until the whole
// document is laid out and scrolled to its end: the longest single event the event loop ran
// (see EventMeter), or the choice itself. The pane parses a long text aside and appends it in
// steps. `shown_ms` is the time until the first screen of text is there, and the benchmark's
// own time is that until the last block is.

#include "app/docgen/document_panes.h"
#include "bench_text.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <utility>

using namespace tolvane;

namespace {

QString g_text;

// The window's event loop runs one event at a time: the longest time it spent on one (an input
// event, a paint, a step of the rendering, a layout) is the longest the window could not react.
// A ticking timer would not tell: Qt runs a timer that has fired at a lower priority than
// posted events, so a chain of posted steps keeps it from ticking even while input and paints
// go through between the steps.
class EventMeter : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override {
        if (m_depth++ > 0) {
            const bool done = QApplication::notify(receiver, event);
            --m_depth;
            return done;
        }
        QElapsedTimer clock;
        clock.start();
        const bool done = QApplication::notify(receiver, event);
        --m_depth;
        m_longest = std::max(m_longest, clock.elapsed());
        return done;
    }
    // The longest event since the last call.
    qint64 takeLongestMs() { return std::exchange(m_longest, 0); }

private:
    int m_depth = 0;
    qint64 m_longest = 0;
};

EventMeter *g_app = nullptr;

void BM_showDocument(benchmark::State &state) {
    DocumentPanes panes(true);
    panes.resize(1280, 800);
    panes.show();
    const Json documents = Json::array(
        {{{"title", "Long document"}, {"content", toStd(g_text)}}, {{"title", "Short"}, {"content", "A short one."}}});
    qint64 worst = 0;
    double shown = 0;
    for (auto _ : state) {
        // From another document, as a user choosing this one from the list.
        panes.present(documents, {.current = 1});
        QCoreApplication::processEvents();
        g_app->takeLongestMs();
        QElapsedTimer clock;
        clock.start();
        panes.present(documents, {.current = 0});
        qint64 worstHere = clock.elapsed(); // the choice itself, as a click would run it
        qint64 firstScreen = -1;
        while (panes.rendering()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (firstScreen < 0 && panes.viewer()->document()->documentLayout()->documentSize().height() >
                                       panes.viewer()->viewport()->height())
                firstScreen = clock.elapsed();
        }
        // The view's last layout and paint.
        QCoreApplication::processEvents();
        panes.viewer()->verticalScrollBar()->setValue(panes.viewer()->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        worst = std::max({worst, worstHere, g_app->takeLongestMs()});
        shown = std::max(shown, double(firstScreen));
    }
    state.counters["ui_block_ms"] = double(worst);
    state.counters["shown_ms"] = shown;
    state.counters["blocks"] = double(panes.viewer()->document()->blockCount());
}

} // namespace

BENCHMARK(BM_showDocument)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    EventMeter app(argc, argv);
    g_app = &app;
    return runOnBenchText(argc, argv, g_text);
}
