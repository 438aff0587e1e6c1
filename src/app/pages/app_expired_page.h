#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace tolvane {

class InstallerWorkflow;
class MyApp;

// Downloads the latest installer, shows the progress, verifies the file against the digest
// the publisher puts beside it and opens it (which starts the installation).
class AppExpiredPage : public QWidget {
    Q_OBJECT
public:
    explicit AppExpiredPage(MyApp &app, QWidget *parent = nullptr);

    void _downloadLatest();

    bool downloading() const { return m_downloading; }
    double progress() const { return m_progress; }
    QString percentText() const;
    // Where the installer goes: the temporary directory and the file name.
    QString installerPath() const;

signals:
    void downloadFinished(bool ok);

private:
    void _redraw();

    MyApp &m_app;
    InstallerWorkflow *m_installer;
    bool m_downloading = false;
    double m_progress = 0.0;
    int m_percent = 0;
    QStackedWidget *m_bottom;
    QProgressBar *m_bar;
    QLabel *m_percentLabel;
};

} // namespace tolvane
