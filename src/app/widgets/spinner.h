#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace tolvane {

// A rotating-circle progress indicator.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QColor color, int diameter = 36, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }

private:
    QColor m_color;
    int m_diameter;
    int m_angle = 0;
    QTimer m_timer;
};

// A progress indicator and `text` side by side, centred, named by the text (a part of a page
// that is loading).
QWidget *spinnerLine(const QString &text, QWidget *parent);

} // namespace tolvane
