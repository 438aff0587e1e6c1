#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace tolvane {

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
