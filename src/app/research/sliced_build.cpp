/*
 * Builds the parts of a page in order, either in one go or in timed slices: a single-shot timer of
 * 0 ms runs slice(), which starts it again until m_next reaches m_count. Two helpers empty a
 * layout and bring back a scroll position.
 */
#include "app/research/sliced_build.h"

#include <QElapsedTimer>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

namespace tolvane {

void clearLayout(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

void restoreScrollLater(QScrollArea *area, int value) {
    QPointer<QScrollArea> scroll(area);
    QMetaObject::invokeMethod(
        area,
        [scroll, value] {
            if (scroll) scroll->verticalScrollBar()->setValue(value);
        },
        Qt::QueuedConnection);
}

SlicedBuild::SlicedBuild(QObject *parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &SlicedBuild::slice);
}

void SlicedBuild::start(int count, std::function<void(int)> build, bool now) {
    cancel();
    m_next = 0;
    m_count = count;
    m_build = std::move(build);
    if (now) {
        while (m_next < m_count)
            m_build(m_next++);
        emit done();
        return;
    }
    m_timer.start();
}

void SlicedBuild::cancel() {
    m_timer.stop();
    // Leaves nothing to build, which also ends a loop in progress when a part calls this while
    // being built.
    m_count = m_next;
}

void SlicedBuild::slice() {
    if (m_next >= m_count) return;
    QElapsedTimer clock;
    clock.start();
    // At least one part per slice, so that a part slower than a slice still gets built.
    do {
        // The clock is read after each part: with parts of 5 ms it shows 5, 10 and 15, so a slice
        // of 12 ms builds three.
        m_build(m_next++);
    } while (m_next < m_count && clock.elapsed() < kSliceMs);
    if (m_next < m_count)
        m_timer.start();
    else
        emit done();
}

} // namespace tolvane
