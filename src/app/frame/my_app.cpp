#include "app/frame/my_app.h"

#include "app/frame/session_renewal.h"
#include "app/frame/snack_bar.h"
#include "app/widgets/accessible_combo_box.h"
#include "app/widgets/loading_overlay.h"

#include <QVBoxLayout>

namespace tolvane {

MyApp::MyApp(AppContext &context, QWidget *parent) : QMainWindow(parent), m_context(context) {
    installAccessibleComboBoxNames();
    setWindowTitle(QStringLiteral("AI Document Generator"));
    setWindowIcon(QIcon(QStringLiteral(":/images/logo.png")));
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(central);
    layout->addWidget(m_stack);
    setCentralWidget(central);
    m_snackBar = new SnackBar(central);
    m_overlay = new LoadingOverlay(central);
    m_renewal = new SessionRenewal(*this);
    resize(1180, 800);
    setMinimumSize(720, 560);
}

// The floating layers go first: one that lives in a dialog moves home when the dialog closes,
// and while the window's widgets are being destroyed there is no home to move into.
MyApp::~MyApp() {
    // Requests still waiting for a new session fail while every page is there to hear it.
    delete m_renewal;
    delete m_overlay;
    delete m_snackBar;
}

QWidget *MyApp::build(const QString &name) {
    auto it = m_routes.constFind(name);
    Q_ASSERT_X(it != m_routes.constEnd(), "MyApp", "unknown route");
    return (*it)(*this);
}

void MyApp::start() {
    push(build(QStringLiteral("login-page")));
}

void MyApp::push(QWidget *page) {
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    m_snackBar->hide();
    emit pageChanged(page);
}

void MyApp::replaceNamed(const QString &name) {
    QWidget *old = currentPage();
    QWidget *page = build(name);
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    if (old) {
        m_stack->removeWidget(old);
        old->deleteLater();
    }
    emit pageChanged(page);
}

void MyApp::pop() {
    if (m_stack->count() <= 1) return;
    QWidget *old = currentPage();
    m_stack->removeWidget(old);
    old->deleteLater();
    m_stack->setCurrentIndex(m_stack->count() - 1);
    emit pageChanged(currentPage());
}

QWidget *MyApp::currentPage() const {
    return m_stack->count() ? m_stack->widget(m_stack->count() - 1) : nullptr;
}

void MyApp::showSnackBar(const QString &text, int durationMs) {
    m_snackBar->showText(text, durationMs);
}

} // namespace tolvane
