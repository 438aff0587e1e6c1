#pragma once

#include <QString>
#include <QUrl>

namespace tolvane {

// Hands addresses to the default browser and files to the application the system associates
// with them. Tests replace it with a double that records what would have been opened.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;
    // False when the system could not hand the address on.
    virtual bool openUrl(const QUrl &url) = 0;
    virtual bool openFile(const QString &path) = 0;
};

// The operating system's (QDesktopServices).
class SystemDesktopServices : public DesktopServices {
public:
    bool openUrl(const QUrl &url) override;
    bool openFile(const QString &path) override;
};

} // namespace tolvane
