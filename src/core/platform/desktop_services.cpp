/*
 * Passes both kinds of target to QDesktopServices, a file path being turned into a file URL first.
 */
#include "core/platform/desktop_services.h"

#include <QDesktopServices>

namespace tolvane {

bool SystemDesktopServices::openUrl(const QUrl &url) {
    return QDesktopServices::openUrl(url);
}

bool SystemDesktopServices::openFile(const QString &path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace tolvane
