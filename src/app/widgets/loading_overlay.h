#pragma once

#include "app/widgets/floating_layer.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

namespace tolvane {

class Spinner;
class Workflow;

// The loading overlay every screen uses: a spinner with a message, or a success, error or
// information toast that vanishes after 2 seconds. Showing one replaces the other. It never
// blocks input to the screen beneath (mouse events pass through, it takes no focus) and a
// tap does not remove it. It fades in and out, shows above the active window (an open
// dialog included) and its text is the accessible name while it shows.
class LoadingOverlay : public FloatingLayer {
    Q_OBJECT
public:
    enum class Kind { None, Message, Success, Error, Info };
    static constexpr int kToastMs = 2000;
    static constexpr int kFadeMs = 200;

    explicit LoadingOverlay(QWidget *host);

    void showMessage(const QString &text);
    void showSuccess(const QString &text) { showToast(Kind::Success, text); }
    void showError(const QString &text) { showToast(Kind::Error, text); }
    void showInfo(const QString &text) { showToast(Kind::Info, text); }
    void dismiss();
    // Takes down the spinner showing `text`, and nothing else: a page closed while its work
    // was under way lets go of its spinner without hiding what another page has shown since.
    void release(const QString &text);
    // Shows the spinner with `text` while `workflow` runs: it goes when the run ends (before the
    // workflow reports how) or when the workflow goes with its page.
    void showWhile(Workflow *workflow, const QString &text);

    Kind kind() const { return m_kind; }
    QString text() const;

signals:
    // Every message and toast as it appears (tests follow a sequence of toasts with it).
    void presented(tolvane::LoadingOverlay::Kind kind, const QString &text);

protected:
    void paintEvent(QPaintEvent *) override;
    void place() override;

private:
    void showToast(Kind kind, const QString &text);
    void present(Kind kind, const QString &text);
    void fadeTo(double opacity);

    Kind m_kind = Kind::None;
    Spinner *m_spinner;
    QLabel *m_mark;
    QLabel *m_label;
    QTimer m_toastTimer;
    QGraphicsOpacityEffect *m_opacity;
    QPropertyAnimation m_fade;
};

} // namespace tolvane
