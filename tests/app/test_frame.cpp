#include "app/frame/my_app.h"
#include "app/frame/snack_bar.h"
#include "app/pages/home_page.h"
#include "app/pages/login_page.h"
#include "app/startup/routes.h"
#include "app/startup/screenshots.h"
#include "app/widgets/back_button.h"
#include "app/widgets/bottom_navigation_bar.h"
#include "app/widgets/floating_button.h"
#include "app/widgets/loading_overlay.h"
#include "app/widgets/theme.h"
#include "core/app_context.h"
#include "core/session/session.h"
#include "core/store/offdb.h"
#include "core/store/secret_store.h"
#include "placeholder_page.h"
#include "test_util.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

using namespace tolvane;

namespace {

struct Frame {
    QTemporaryDir dir;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<MyApp> app;

    Frame() {
        Settings s;
        s.cacheDir = dir.filePath(QStringLiteral("cache"));
        s.configDir = dir.filePath(QStringLiteral("config"));
        s.secretStore = QStringLiteral("memory");
        context = std::make_unique<AppContext>(s, std::make_unique<MemorySecretStore>());
        app = std::make_unique<MyApp>(*context);
        installRoutes(*app);
        app->resize(900, 700);
        app->show();
    }
    // Pages may have started store operations (the home page loads the user): they finish
    // before the store goes.
    ~Frame() {
        app.reset();
        test::await(context->offdb().flush());
    }
    QString currentTitle() const {
        if (auto *p = qobject_cast<PlaceholderPage *>(app->currentPage())) return p->title();
        if (qobject_cast<LoginPage *>(app->currentPage())) return QStringLiteral("Login");
        if (qobject_cast<HomePage *>(app->currentPage())) return QStringLiteral("Home");
        return {};
    }
};

} // namespace

namespace {

// The contrast of a widget's ink with what it is drawn on, read from the rendered screen: `area`
// (in the widget) is drawn with the ink and again after `erase`, and each pixel that the ink
// changes is compared with the ground under it. The ratio is that of the ink's strongest
// pixels (its edges are blended); -1 when the area is scrolled out of view or covered.
double inkContrast(QWidget *widget, QRect area, QWidget *shown, const std::function<void()> &erase,
                   const std::function<void()> &restore) {
    area &= widget->rect();
    if (area.isEmpty() || !widget->visibleRegion().contains(area)) return -1;
    area.translate(widget->mapTo(shown, QPoint(0, 0)));
    const QImage with = shown->grab(area).toImage();
    erase();
    const QImage without = shown->grab(area).toImage();
    restore();
    double best = -1;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                best = std::max(best, test::contrastRatio(QColor(with.pixel(x, y)), QColor(without.pixel(x, y))));
    return best;
}

// A button's symbol (the square of its icon size at its centre).
double symbolContrast(QAbstractButton *button, QWidget *shown) {
    QRect square(QPoint(0, 0), button->iconSize());
    square.moveCenter(button->rect().center());
    const QIcon icon = button->icon();
    return inkContrast(
        button, square, shown, [button] { button->setIcon(QIcon()); }, [button, icon] { button->setIcon(icon); });
}

// A button's words (its symbol stays).
double wordsContrast(QAbstractButton *button, QWidget *shown) {
    const QString text = button->text();
    return inkContrast(
        button, button->rect(), shown, [button] { button->setText(QString()); },
        [button, text] { button->setText(text); });
}

// A label's text.
double textContrast(QLabel *label, QWidget *shown) {
    const QString text = label->text();
    return inkContrast(
        label, label->contentsRect(), shown, [label] { label->setText(QString()); },
        [label, text] { label->setText(text); });
}

} // namespace

class TestFrame : public QObject {
    Q_OBJECT
private slots:
    void windowTitle() {
        Frame f;
        QCOMPARE(f.app->windowTitle(), QStringLiteral("AI Document Generator"));
    }

    void firstPageIsLoginAndStaysWhenLoggedOut() {
        Frame f;
        f.app->start();
        QTest::qWait(50);
        QCOMPARE(f.currentTitle(), QStringLiteral("Login"));
        QCOMPARE(f.app->pageCount(), 1);
    }

    void loggedInUserGoesHomeWithoutWaiting() {
        Frame f;
        f.context->session().setLoggedIn(Json{{"id", "1"}});
        f.app->start();
        QTRY_COMPARE(f.currentTitle(), QStringLiteral("Home"));
        QCOMPARE(f.app->pageCount(), 1);
    }

    void replacingByNameLeavesOnePage() {
        Frame f;
        f.app->start();
        f.app->push(new PlaceholderPage(QStringLiteral("Pushed")));
        QCOMPARE(f.app->pageCount(), 2);
        f.app->pop();
        QCOMPARE(f.currentTitle(), QStringLiteral("Login"));
        f.app->replaceNamed(QStringLiteral("signup-page"));
        f.app->replaceNamed(QStringLiteral("login-page"));
        QCOMPARE(f.app->pageCount(), 1);
        QCOMPARE(f.currentTitle(), QStringLiteral("Login"));
        f.app->pop(); // the last page stays
        QCOMPARE(f.app->pageCount(), 1);
    }

    void toastReplacesMessageAndVanishesAfterTwoSeconds() {
        Frame f;
        LoadingOverlay &overlay = f.app->overlay();
        overlay.showMessage(QStringLiteral("Logging in..."));
        QCOMPARE(overlay.kind(), LoadingOverlay::Kind::Message);
        QTest::qWait(2300);
        QCOMPARE(overlay.kind(), LoadingOverlay::Kind::Message); // a message stays

        QElapsedTimer clock;
        clock.start();
        overlay.showSuccess(QStringLiteral("Login Successful"));
        QCOMPARE(overlay.kind(), LoadingOverlay::Kind::Success);
        QCOMPARE(overlay.text(), QStringLiteral("Login Successful"));
        QTRY_COMPARE_WITH_TIMEOUT(overlay.kind(), LoadingOverlay::Kind::None, 4000);
        QVERIFY(clock.elapsed() >= 1800);                     // coarse timers may fire up to 5 % early
        QTRY_VERIFY_WITH_TIMEOUT(!overlay.isVisible(), 1000); // once faded out
    }

    void aNewToastRestartsTheClockAndAMessageCancelsIt() {
        Frame f;
        LoadingOverlay &overlay = f.app->overlay();
        overlay.showError(QStringLiteral("Error: one"));
        QTest::qWait(1500);
        overlay.showInfo(QStringLiteral("two"));
        QTest::qWait(1000);
        QCOMPARE(overlay.text(), QStringLiteral("two"));
        overlay.showMessage(QStringLiteral("Saving changes..."));
        QTest::qWait(2300);
        QCOMPARE(overlay.kind(), LoadingOverlay::Kind::Message);
        overlay.dismiss();
        QCOMPARE(overlay.kind(), LoadingOverlay::Kind::None);
    }

    // The overlay has no mask: clicks and typing reach the page beneath, even under the box.
    void overlayNeverBlocksInput() {
        Frame f;
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        auto *edit = new QLineEdit(page);
        auto *button = new QPushButton(QStringLiteral("Under the overlay"), page);
        button->setMinimumHeight(400);
        layout->addWidget(edit);
        layout->addWidget(button);
        f.app->push(page);
        int clicks = 0;
        connect(button, &QPushButton::clicked, [&] { ++clicks; });
        f.app->overlay().showMessage(QStringLiteral("Loading..."));
        QApplication::processEvents();
        QVERIFY(f.app->overlay().isVisible());
        const QPoint centre = f.app->overlay().geometry().center();
        QWidget *hit = f.app->centralWidget()->childAt(centre);
        QVERIFY(hit == button || button->isAncestorOf(hit));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->mapFrom(f.app->centralWidget(), centre));
        QCOMPARE(clicks, 1);
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("still typing"));
        QCOMPARE(edit->text(), QStringLiteral("still typing"));
        QCOMPARE(f.app->overlay().kind(), LoadingOverlay::Kind::Message); // a tap does not remove it
    }

    // The overlay follows a resized window, and goes with a fade instead of at once.
    void overlayFollowsTheWindowAndFadesOut() {
        Frame f;
        LoadingOverlay &overlay = f.app->overlay();
        overlay.showMessage(QStringLiteral("Loading..."));
        QTest::qWait(LoadingOverlay::kFadeMs + 100);
        for (QSize size : {QSize(1000, 760), QSize(760, 600)}) {
            f.app->resize(size);
            QTRY_COMPARE(f.app->size(), size);
            QApplication::processEvents();
            QCOMPARE(overlay.geometry().center(), f.app->centralWidget()->rect().center());
        }
        overlay.dismiss();
        QCOMPARE(overlay.kind(), LoadingOverlay::Kind::None); // gone for the program at once
        QVERIFY(overlay.isVisible());                         // while the box fades out
        QTRY_VERIFY_WITH_TIMEOUT(!overlay.isVisible(), 1000);
        // Shown again while fading out: it comes back and stays.
        overlay.showSuccess(QStringLiteral("Saved!"));
        overlay.showMessage(QStringLiteral("Again"));
        overlay.dismiss();
        overlay.showMessage(QStringLiteral("Again"));
        QTest::qWait(LoadingOverlay::kFadeMs + 100);
        QVERIFY(overlay.isVisible());
        QCOMPARE(overlay.text(), QStringLiteral("Again"));
    }

    // The snack bar sits above the bottom navigation, never over it.
    void snackBarStaysAboveTheNavigation() {
        Frame f;
        f.context->session().setLoggedIn(Json{{"id", "1"}});
        f.app->start();
        QTRY_COMPARE(f.currentTitle(), QStringLiteral("Home"));
        auto *bar = f.app->currentPage()->findChild<BottomNavigationBar *>();
        QVERIFY(bar);
        QTRY_VERIFY(bar->isVisible());
        f.app->showSnackBar(QStringLiteral("Logged out"));
        const QRect snack = f.app->snackBar().geometry();
        const QRect nav(bar->mapTo(f.app->centralWidget(), QPoint()), bar->size());
        QVERIFY2(snack.bottom() < nav.top(), qPrintable(QStringLiteral("%1 / %2").arg(snack.bottom()).arg(nav.top())));
        QVERIFY(!snack.intersects(nav));
        // The bar's buttons take clicks while the snack bar shows.
        QWidget *tab = bar->button(1);
        QCOMPARE(f.app->centralWidget()->childAt(tab->mapTo(f.app->centralWidget(), tab->rect().center())), tab);
    }

    // A toast or snack bar about a dialog's work shows in the dialog, above its controls, and
    // goes back to the window when the dialog closes (still showing), even if it is deleted.
    void messagesShowAboveAnOpenDialog() {
        Frame f;
        auto *dialog = new QDialog(f.app.get());
        dialog->resize(400, 300);
        dialog->open(); // window-modal, as the app's dialogs are
        QTRY_VERIFY(dialog->isVisible());
        f.app->overlay().showError(QStringLiteral("ID must be a number"));
        f.app->showSnackBar(QStringLiteral("Saved"));
        QCOMPARE(f.app->overlay().window(), dialog);
        QCOMPARE(f.app->snackBar().window(), dialog);
        QVERIFY(f.app->overlay().isVisible());
        QVERIFY(dialog->rect().contains(f.app->overlay().geometry()));
        QVERIFY(dialog->rect().contains(f.app->snackBar().geometry()));
        QCOMPARE(dialog->childAt(f.app->overlay().geometry().center()), nullptr); // mouse passes through

        delete dialog; // closed and gone while both show
        QCOMPARE(f.app->overlay().window(), f.app.get());
        QCOMPARE(f.app->snackBar().window(), f.app.get());
        QVERIFY(f.app->overlay().isVisible());
        QCOMPARE(f.app->overlay().text(), QStringLiteral("ID must be a number"));
        QCOMPARE(f.app->snackBar().text(), QStringLiteral("Saved"));

        // The window closes while a dialog of a page still shows a toast: nothing is left behind.
        auto *page = new QWidget;
        f.app->push(page);
        auto *open = new QDialog(page);
        open->open();
        f.app->overlay().showInfo(QStringLiteral("Still here"));
        QCOMPARE(f.app->overlay().window(), open);
    }

    // What a toast or snack bar says is readable through the accessibility interface while it
    // shows (not just "Notification").
    void messagesAreReadableByScreenReaders() {
        Frame f;
        f.app->showSnackBar(QStringLiteral("ID copied to clipboard!"));
        QAccessibleInterface *snack = QAccessible::queryAccessibleInterface(&f.app->snackBar());
        QCOMPARE(snack->text(QAccessible::Name), QStringLiteral("ID copied to clipboard!"));
        QVERIFY(test::findAccessible(f.app.get(), QStringLiteral("ID copied to clipboard!")));
        f.app->overlay().showSuccess(QStringLiteral("Login Successful"));
        QAccessibleInterface *toast = test::findAccessible(f.app.get(), QStringLiteral("Login Successful"));
        QVERIFY(toast);
        QCOMPARE(toast->text(QAccessible::Description), QStringLiteral("Success"));
    }

    // Fonts set in code win over the style sheet: the login and signup buttons and links are
    // in Merriweather, the rest of the app in Inter.
    void authButtonsAreInMerriweather() {
        applyTheme(*qApp);
        {
            Frame f;
            f.app->start();
            QStringList seen;
            auto check = [&](QWidget *page, const QStringList &texts) {
                for (QPushButton *b : page->findChildren<QPushButton *>()) {
                    if (!texts.contains(b->text())) continue;
                    b->ensurePolished();
                    QCOMPARE(QFontInfo(b->font()).family(), merriweatherFamily());
                    seen << b->text();
                }
            };
            check(f.app->currentPage(), {"Login", "Forgot Password?", "Don't have an account? Join now"});
            f.app->replaceNamed(QStringLiteral("signup-page"));
            check(f.app->currentPage(), {"Sign Up", "Already have an account? Login"});
            QCOMPARE(seen.size(), 5);
            auto *plain = new QLineEdit(f.app->currentPage());
            plain->ensurePolished();
            QCOMPARE(QFontInfo(plain->font()).family(), QStringLiteral("Inter"));
        }
        qApp->setStyleSheet(QString());
    }

    // Every screen of the tour, as assistive technology meets it: each visible button has a
    // name, and every back control is the one back control. As eyes meet it: every text has
    // AA contrast with its ground. As a pointer meets it: a button
    // that shows only a symbol is at least 32 px each way and names itself in a tooltip, and
    // a floating button says what it does in words.
    void everyScreenNamesItsButtons() {
        QTemporaryDir dir;
        // The screens as the app draws them, in its palette and style sheet.
        const QPalette palette = qApp->palette();
        applyTheme(*qApp);
        QStringList faults;
        int screens = 0;
        const int written = renderScreenshots(dir.path(), [&](const QString &name, QWidget *shown) {
            ++screens;
            // Every text at 4.5:1 or more against what it is written on (a disabled control's
            // excepted).
            for (QLabel *label : shown->findChildren<QLabel *>()) {
                if (!label->isVisibleTo(shown) || !label->isEnabled() || label->text().trimmed().isEmpty()) continue;
                const double ratio = textContrast(label, shown);
                if (ratio >= 0 && ratio < 4.5)
                    faults << name + QStringLiteral(": the text \"") + label->text().left(40) +
                                  QStringLiteral("\" at %1:1").arg(ratio, 0, 'f', 1);
            }
            for (QAbstractButton *b : shown->findChildren<QAbstractButton *>()) {
                if (!b->isVisibleTo(shown)) continue;
                QAccessibleInterface *node = QAccessible::queryAccessibleInterface(b);
                const QString said = node ? node->text(QAccessible::Name) : QString();
                if (said.trimmed().isEmpty())
                    faults << name + QStringLiteral(": a ") + QString::fromLatin1(b->metaObject()->className()) +
                                  QStringLiteral(" without a name");
                if (said == QLatin1String("Back") && !qobject_cast<BackButton *>(b))
                    faults << name + QStringLiteral(": a back control of its own");
                // The symbols inside a text field (search, clear) belong to the field.
                if (qobject_cast<QLineEdit *>(b->parentWidget())) continue;
                auto *tool = qobject_cast<QToolButton *>(b);
                const bool symbolOnly =
                    !b->icon().isNull() &&
                    (b->text().isEmpty() || (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly));
                if (symbolOnly && (b->width() < 32 || b->height() < 32))
                    faults << name + QStringLiteral(": \"") + said +
                                  QStringLiteral("\" is %1 x %2 px").arg(b->width()).arg(b->height());
                if (symbolOnly && b->isEnabled()) {
                    const double ratio = symbolContrast(b, shown);
                    if (ratio >= 0 && ratio < 3.0)
                        faults << name + QStringLiteral(": \"") + said +
                                      QStringLiteral("\" draws its symbol at %1:1").arg(ratio, 0, 'f', 1);
                }
                if (!symbolOnly && b->isEnabled() && !b->text().trimmed().isEmpty()) {
                    const double ratio = wordsContrast(b, shown);
                    if (ratio >= 0 && ratio < 4.5)
                        faults << name + QStringLiteral(": the button \"") + said +
                                      QStringLiteral("\" writes at %1:1").arg(ratio, 0, 'f', 1);
                }
                if (symbolOnly && b->toolTip().isEmpty())
                    faults << name + QStringLiteral(": \"") + said + QStringLiteral("\" has no tooltip");
                auto *fab = qobject_cast<FloatingButton *>(b->parentWidget());
                if (fab && b == fab->mainButton() && symbolOnly)
                    faults << name + QStringLiteral(": the floating button \"") + said +
                                  QStringLiteral("\" shows only a symbol");
            }
        });
        qApp->setStyleSheet(QString());
        qApp->setPalette(palette);
        QVERIFY(written > 30);
        QVERIFY(screens > 30);
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
    }

    // Alone, the floating button is one control; with a column it opens and closes it, and a
    // choice closes it again. Both ways work through the accessible press, and the button keeps
    // to its host's corner.
    void floatingButtonRunsOrOpensItsColumn() {
        QWidget host;
        host.resize(500, 400);
        auto *single = new FloatingButton(&host);
        single->setLook(QIcon(), QStringLiteral("Add User"), QStringLiteral("Add User"));
        auto *dial = new FloatingButton(&host);
        dial->setLook(QIcon(), QStringLiteral("+"), QStringLiteral("Export"));
        dial->setOpenLook(QIcon(), QStringLiteral("×"), QStringLiteral("Close"));
        QAction *word = dial->addAction(QStringLiteral("Save Word"));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        QSignalSpy pressed(single, &FloatingButton::clicked);
        QVERIFY(test::doAccessibleAction(test::findAccessible(single, QStringLiteral("Add User")),
                                         QAccessibleActionInterface::pressAction()));
        QCOMPARE(pressed.count(), 1);
        QVERIFY(!single->isOpen());

        QSignalSpy chosen(word, &QAction::triggered);
        QVERIFY(!dial->buttonFor(word)->isVisible());
        QVERIFY(test::doAccessibleAction(test::findAccessible(dial, QStringLiteral("Export")),
                                         QAccessibleActionInterface::pressAction()));
        QVERIFY(dial->isOpen());
        QCOMPARE(dial->mainButton()->accessibleName(), QStringLiteral("Close"));
        QVERIFY(dial->buttonFor(word)->isVisible());
        QVERIFY(test::doAccessibleAction(test::findAccessible(dial, QStringLiteral("Save Word")),
                                         QAccessibleActionInterface::pressAction()));
        QCOMPARE(chosen.count(), 1);
        QVERIFY(!dial->isOpen());
        QCOMPARE(dial->mainButton()->accessibleName(), QStringLiteral("Export"));

        host.resize(700, 600);
        QTRY_COMPARE(single->geometry().bottomRight() + QPoint(1, 1), QPoint(700 - 24, 600 - 24));
        QTRY_COMPARE(dial->geometry().bottomRight() + QPoint(1, 1), QPoint(700 - 24, 600 - 24));
    }

    void snackBarShowsForFourSeconds() {
        Frame f;
        f.app->showSnackBar(QStringLiteral("Logged out"));
        QCOMPARE(f.app->snackBar().text(), QStringLiteral("Logged out"));
        QTest::qWait(3500);
        QCOMPARE(f.app->snackBar().text(), QStringLiteral("Logged out"));
        QTRY_COMPARE_WITH_TIMEOUT(f.app->snackBar().text(), QString(), 1500);
    }
};

QTEST_MAIN(TestFrame)
#include "test_frame.moc"
