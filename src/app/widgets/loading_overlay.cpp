/*
 * Shows a dark box in the middle of the active window, either with a spinner while work runs or
 * with a mark for a short notice. Both kinds go through present(), which fills the box, moves it
 * to the right window and fades it in; dismiss() fades it out again. m_kind is the shared state:
 * Kind::None means dismissed, even while the fade-out is still visible. Notices end by timer,
 * while messages last until dismiss(), a matching release() or a notice that replaces them.
 */
#include "app/widgets/loading_overlay.h"

#include "core/workflow/workflow.h"

#include "app/widgets/spinner.h"

#include <QAccessible>
#include <QPainter>
#include <QVBoxLayout>

namespace tolvane {

LoadingOverlay::LoadingOverlay(QWidget *host)
    : FloatingLayer(host), m_spinner(new Spinner(Qt::white, 40, this)), m_mark(new QLabel(this)),
      m_label(new QLabel(this)), m_opacity(new QGraphicsOpacityEffect(this)), m_fade(m_opacity, "opacity") {
    // Clicks pass through to the widgets below, so the overlay does not block input by itself.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("loadingOverlay"));
    setGraphicsEffect(m_opacity);
    m_fade.setDuration(kFadeMs);
    m_opacity->setEnabled(false);
    // The effect only serves the fade: painting through it afterwards would dim the box. A
    // fade out ends with the overlay hidden.
    connect(&m_fade, &QPropertyAnimation::finished, this, [this] {
        // Runs after fades in both directions; m_kind tells them apart.
        m_opacity->setEnabled(false);
        if (m_kind == Kind::None) hide();
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    layout->addWidget(m_mark, 0, Qt::AlignHCenter);
    layout->addWidget(m_label, 0, Qt::AlignHCenter);
    m_mark->setStyleSheet(QStringLiteral("color: white; font-size: 32px; font-weight: 700; background: transparent;"));
    m_label->setStyleSheet(QStringLiteral("color: white; font-size: 14px; background: transparent;"));
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setMinimumWidth(160);
    m_label->setMaximumWidth(320);

    m_toastTimer.setSingleShot(true);
    m_toastTimer.setInterval(kToastMs);
    connect(&m_toastTimer, &QTimer::timeout, this, &LoadingOverlay::dismiss);
    hide();
}

// The label keeps its old text during the fade-out, so the kind is checked first.
QString LoadingOverlay::text() const {
    return m_kind == Kind::None ? QString() : m_label->text();
}

void LoadingOverlay::showMessage(const QString &text) {
    // The timer of an earlier toast would otherwise dismiss this message.
    m_toastTimer.stop();
    present(Kind::Message, text);
}

void LoadingOverlay::showToast(Kind kind, const QString &text) {
    present(kind, text);
    // Starting a running timer restarts it, so a second toast gets its full time.
    m_toastTimer.start();
}

void LoadingOverlay::present(Kind kind, const QString &text) {
    // Read before m_kind is overwritten. Replacing a box that is already up changes its contents
    // without a new fade.
    const bool fadingIn = m_kind == Kind::None;
    m_kind = kind;
    m_spinner->setVisible(kind == Kind::Message);
    m_mark->setVisible(kind != Kind::Message);
    m_mark->setText(kind == Kind::Success ? QStringLiteral("✓")
                    : kind == Kind::Error ? QStringLiteral("✕")
                                          : QStringLiteral("i"));
    m_label->setText(text);
    m_label->setVisible(!text.isEmpty());
    const QString kindName = kind == Kind::Success ? QStringLiteral("Success")
                             : kind == Kind::Error ? QStringLiteral("Error")
                             : kind == Kind::Info  ? QStringLiteral("Information")
                                                   : QStringLiteral("Loading");
    setAccessibleName(text.isEmpty() ? kindName : text);
    setAccessibleDescription(kindName);
    followActiveWindow();
    // Needed even when the window stays the same, because the new text can change the size of the
    // box.
    place();
    show();
    if (fadingIn) {
        // A fade-out still in progress keeps its present opacity, and the box brightens from there
        // instead of blinking to zero.
        if (m_fade.state() != QAbstractAnimation::Running) m_opacity->setOpacity(0.0);
        fadeTo(1.0);
    }
    // Screen readers announce the text as it appears.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    emit presented(kind, text);
}

void LoadingOverlay::fadeTo(double opacity) {
    // A disabled effect means no fade is under way, so the start is the opposite end: 1 for a fade
    // to 0. If a fade-in is cut off at 0.4, the fade-out starts at 0.4. This must be read before
    // the effect is enabled below.
    const double from = m_opacity->isEnabled() ? m_opacity->opacity() : 1.0 - opacity;
    m_fade.stop();
    m_opacity->setEnabled(true);
    m_fade.setStartValue(from);
    m_fade.setEndValue(opacity);
    m_fade.start();
}

void LoadingOverlay::dismiss() {
    m_toastTimer.stop();
    if (m_kind == Kind::None) return;
    // Set before the fade, because the handler of its end hides the overlay only for this kind.
    m_kind = Kind::None;
    setAccessibleName(QString());
    if (isVisible())
        fadeTo(0.0);
    else
        hide();
}

// Compares the text so that work which ends late does not take down a newer message or a toast.
void LoadingOverlay::release(const QString &text) {
    if (m_kind == Kind::Message && m_label->text() == text) dismiss();
}

void LoadingOverlay::showWhile(Workflow *workflow, const QString &text) {
    showMessage(text);
    // The handles live on the heap because the lambda is created before connect() returns the
    // handle it has to disconnect.
    auto ended = std::make_shared<QMetaObject::Connection>();
    // This second connection covers a workflow destroyed before it reports its end, which would
    // otherwise leave the message up.
    auto gone = std::make_shared<QMetaObject::Connection>();
    *ended = connect(workflow, &Workflow::runningChanged, this, [this, text, ended, gone](bool running) {
        if (running) return;
        disconnect(*ended);
        disconnect(*gone);
        release(text);
    });
    *gone = connect(workflow, &QObject::destroyed, this, [this, text] { release(text); });
}

void LoadingOverlay::place() {
    adjustSize();
    // Width and height are raised separately: a hint of 210 × 120 becomes 210 × 150. In a host of
    // 800 × 600 that box lands at (295, 225).
    const QSize s = sizeHint().expandedTo(QSize(150, 150));
    const QWidget *area = host();
    setGeometry((area->width() - s.width()) / 2, (area->height() - s.height()) / 2, s.width(), s.height());
}

void LoadingOverlay::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The alpha comes to 229 of 255, so the page stays faintly visible through the box.
    p.setBrush(QColor(0, 0, 0, int(255 * 0.9)));
    p.drawRoundedRect(rect(), 12, 12);
}

} // namespace tolvane
