#include "app/pages/app_expired_page.h"

#include "app/frame/my_app.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/icons.h"
#include "app/widgets/theme.h"
#include "core/app_context.h"
#include "core/base/display_format.h"
#include "core/base/error.h"
#include "core/platform/desktop_services.h"
#include "core/session/account_rules.h"
#include "core/session/installer_download.h"
#include "core/session/installer_workflow.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tolvane {

AppExpiredPage::AppExpiredPage(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("updatePage"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(QStringLiteral("Latest Update"));
    QColor tint = appColors().primary;
    tint.setAlphaF(0.2);
    // The primary colour at 20 % over the white page.
    setStyleSheet(QStringLiteral("#updatePage { background: white; }"));
    // The tint lies on a widget of its own, so the page beneath can stay opaque white and show
    // through it.
    auto *tinted = new QWidget(this);
    tinted->setObjectName(QStringLiteral("updateTint"));
    tinted->setAttribute(Qt::WA_StyledBackground);
    // 51 is 0.2 × 255, the same 20 % on the scale used here.
    tinted->setStyleSheet(QStringLiteral("#updateTint { background: rgba(%1, %2, %3, 51); }")
                              .arg(tint.red())
                              .arg(tint.green())
                              .arg(tint.blue()));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(tinted);
    auto *layout = new QVBoxLayout(tinted);
    layout->setContentsMargins(0, 0, 0, 24);
    auto *bar = new AppBar(QString(), tinted, AppBar::Tone::Clear);
    connect(bar->addBackButton(), &QToolButton::clicked, this, [this] { m_app.pop(); });
    layout->addWidget(bar);
    // Together with the stretch after the card, this centres the card in the height left below the
    // bar.
    layout->addStretch();

    auto *card = new QFrame(tinted);
    card->setProperty("card", true);
    card->setFixedWidth(420);
    auto *c = new QVBoxLayout(card);
    c->setContentsMargins(28, 28, 28, 28);
    c->setSpacing(12);
    auto *symbol = new QLabel(card);
    symbol->setPixmap(symbolPixmap(Symbol::ClockLock, appColors().primary, 64));
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setMinimumHeight(72);
    symbol->setAccessibleName(QStringLiteral("Update required"));
    auto *title = new QLabel(QStringLiteral("Latest Update"), card);
    title->setProperty("role", "title");
    title->setAlignment(Qt::AlignCenter);
    auto *text = new QLabel(QStringLiteral("Please download the latest version or contact support."), card);
    text->setProperty("role", "subtitle");
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    c->addWidget(symbol);
    c->addWidget(title);
    c->addWidget(text);

    m_bottom = new QStackedWidget(card);
    auto *download = new QPushButton(QStringLiteral("Download Latest"), m_bottom);
    download->setAccessibleName(QStringLiteral("Download Latest"));
    connect(download, &QPushButton::clicked, this, [this] { _downloadLatest(); });
    m_installer = new InstallerWorkflow(m_app.context(), this);
    connect(m_installer, &InstallerWorkflow::received, this, [this](qint64 received, qint64 total) {
        // The fraction drives the bar and the percentage its label; both come from the same pair
        // of byte counts.
        m_progress = progressFraction(received, total);
        m_percent = progressPercent(received, total);
        _redraw();
    });
    // The end of the transfer brings the button back but does not emit downloadFinished, which
    // waits for the workflow to finish or fail.
    connect(m_installer, &InstallerWorkflow::downloaded, this, [this] {
        m_downloading = false;
        _redraw();
    });
    // Shared by both outcomes. The connections keep copies of this lambda, so it may be a local of
    // the constructor. The flag is cleared before the signal, so receivers find the page already
    // back on its button.
    auto ended = [this](bool ok) {
        m_downloading = false;
        _redraw();
        emit downloadFinished(ok);
    };
    connect(m_installer, &InstallerWorkflow::finished, this, [ended] { ended(true); });
    connect(m_installer, &Workflow::failed, this, [this, ended](const QString &message) {
        m_app.showSnackBar(message);
        ended(false);
    });
    auto *progress = new QWidget(m_bottom);
    auto *p = new QVBoxLayout(progress);
    p->setContentsMargins(0, 0, 0, 0);
    m_bar = new QProgressBar(progress);
    // Thousandths move the bar in finer steps than whole percents would.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setAccessibleName(QStringLiteral("Download progress"));
    m_percentLabel = new QLabel(progress);
    m_percentLabel->setAlignment(Qt::AlignCenter);
    p->addWidget(m_bar);
    p->addWidget(m_percentLabel);
    // Order matters: the button becomes index 0 and the progress display index 1, as _redraw()
    // expects.
    m_bottom->addWidget(download);
    m_bottom->addWidget(progress);
    c->addWidget(m_bottom);

    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addStretch();
    // Touches the stack, the bar and the label, so it can run only once all three exist.
    _redraw();
}

QString AppExpiredPage::percentText() const {
    return formatPercent(m_percent / 100.0, 0);
}

// Places the installer in the system's temporary folder. Its name is worked out from the
// configured URL and the platform this was built for, and anew on each call, so equal settings
// give the same path again.
QString AppExpiredPage::installerPath() const {
#ifdef Q_OS_WIN
    const bool windows = true;
#else
    const bool windows = false;
#endif
    const QString name = installerFileName(QUrl(m_app.context().settings().installerUrl), windows);
    return QDir::tempPath() + QLatin1Char('/') + name;
}

void AppExpiredPage::_redraw() {
    m_bottom->setCurrentIndex(m_downloading ? 1 : 0);
    // Fits the bar's range of 0 to 1000, and the cast cuts off the rest: a fraction of 0.4567 sets
    // 456.
    m_bar->setValue(int(m_progress * 1000));
    m_percentLabel->setText(percentText());
}

void AppExpiredPage::_downloadLatest() {
    // A refused start returns before the reset below, so the figures on display are not set back
    // to zero.
    if (!m_installer->start(installerPath())) return;
    m_downloading = true;
    // Clears what an earlier download left, or a second attempt would open with the old bar and
    // percentage until its first bytes arrive.
    m_progress = 0;
    m_percent = 0;
    _redraw();
}

} // namespace tolvane
