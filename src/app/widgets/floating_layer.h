#pragma once

#include <QPointer>
#include <QWidget>

namespace tolvane {

// A layer drawn above the page (the loading overlay, the snack bar). It shows above the
// active window: while a dialog is open it moves into that dialog, and back into the main
// window when the dialog goes, so a message about a dialog's work is never drawn beneath it.
class FloatingLayer : public QWidget {
    Q_OBJECT
public:
    explicit FloatingLayer(QWidget *home);

    // The widget the layer is drawn in now: the main window's content or an open dialog.
    QWidget *host() const { return parentWidget(); }

protected:
    // Moves into the active window (when it changed) and raises the layer there; call before
    // showing.
    void followActiveWindow();
    // Puts the layer where it belongs in host(); called again whenever the host is resized.
    virtual void place() = 0;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void moveTo(QWidget *host);

    QPointer<QWidget> m_home;
};

} // namespace tolvane
