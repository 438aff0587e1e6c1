#pragma once

#include "app/widgets/floating_layer.h"

#include <QLabel>
#include <QTimer>

namespace tolvane {

// A short text at the bottom of the current page, shown for 4 seconds unless told otherwise.
// A new one replaces the one shown. It sits above a bottom navigation bar, never over it, and
// shows above the active window (an open dialog included). While it shows, its text is its
// accessible name.
class SnackBar : public FloatingLayer {
    Q_OBJECT
public:
    static constexpr int kDefaultMs = 4000;
    explicit SnackBar(QWidget *host);
    void showText(const QString &text, int durationMs = kDefaultMs);
    QString text() const { return isVisible() ? m_label->text() : QString(); }

protected:
    void place() override;

private:
    QLabel *m_label;
    QTimer m_timer;
};

} // namespace tolvane
