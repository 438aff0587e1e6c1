#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class QLayout;
class QScrollArea;

namespace tolvane {

// Removes every item of `layout` (a page about to be built again): its widgets are hidden at
// once and deleted later.
void clearLayout(QLayout *layout);
// Puts `area`'s vertical scroll back to `value` on the next turn of the event loop, once what
// was built meanwhile is laid out: a page built again keeps its reader where they were.
void restoreScrollLater(QScrollArea *area, int value);

// Builds the parts of a long page on the UI thread a few at a time: `build(i)` for every i
// below `count`, in slices of about one frame with the event loop running between them, so
// that the window keeps painting and answering while many cards are made. Starting again
// drops what was left of the previous build.
class SlicedBuild : public QObject {
    Q_OBJECT
public:
    static constexpr int kSliceMs = 12;

    explicit SlicedBuild(QObject *parent = nullptr);

    // With `now`, every part is built before this returns (for pages with few parts).
    void start(int count, std::function<void(int)> build, bool now);
    void cancel();
    bool running() const { return m_timer.isActive(); }

signals:
    // Every part has been built.
    void done();

private:
    void slice();

    QTimer m_timer;
    int m_next = 0;
    int m_count = 0;
    std::function<void(int)> m_build;
};

} // namespace tolvane
