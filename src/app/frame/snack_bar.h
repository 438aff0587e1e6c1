#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace tolvane {

// A short text at the bottom of the current page, shown for 4 seconds unless told otherwise.
// A new one replaces the one shown.
class SnackBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultMs = 4000;
    explicit SnackBar(QWidget *host);
    void showText(const QString &text, int durationMs = kDefaultMs);
    QString text() const { return isVisible() ? m_label->text() : QString(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    QLabel *m_label;
    QTimer m_timer;
};

} // namespace tolvane
