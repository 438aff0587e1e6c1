#pragma once

#include <QHash>
#include <QMainWindow>
#include <QStackedWidget>
#include <functional>

namespace tolvane {

class AppContext;
class LoadingOverlay;
class SessionRenewal;
class SnackBar;

// The application frame: the window, its page stack with three named routes, the loading
// overlay above every page and the snack bar.
class MyApp : public QMainWindow {
    Q_OBJECT
public:
    using PageFactory = std::function<QWidget *(MyApp &)>;

    explicit MyApp(AppContext &context, QWidget *parent = nullptr);
    ~MyApp() override;

    AppContext &context() { return m_context; }

    // Route names: "" (home), "login-page", "signup-page".
    void setRoute(const QString &name, PageFactory factory) { m_routes.insert(name, std::move(factory)); }
    // Opens the first page (a login page).
    void start();

    // Opens `page` above the current one; the back control returns.
    void push(QWidget *page);
    // The named route's page takes the place of the current page (no way back to it).
    void replaceNamed(const QString &name);
    // Closes the current page (never the last one).
    void pop();

    QWidget *currentPage() const;
    int pageCount() const { return m_stack->count(); }

    LoadingOverlay &overlay() { return *m_overlay; }
    void showSnackBar(const QString &text, int durationMs = 4000);
    SnackBar &snackBar() { return *m_snackBar; }
    // The "Log in again" dialog that answers an ended session.
    SessionRenewal &sessionRenewal() { return *m_renewal; }

signals:
    void pageChanged(QWidget *page);

private:
    QWidget *build(const QString &name);

    AppContext &m_context;
    QHash<QString, PageFactory> m_routes;
    QStackedWidget *m_stack;
    LoadingOverlay *m_overlay;
    SnackBar *m_snackBar;
    SessionRenewal *m_renewal;
};

} // namespace tolvane
