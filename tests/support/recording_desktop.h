#pragma once

#include "core/platform/desktop_services.h"

#include <QStringList>
#include <QUrl>

namespace tolvane::test {

// Records the addresses and files the application would have opened; opens nothing.
class RecordingDesktop : public DesktopServices {
public:
    QList<QUrl> urls;
    QStringList files;
    bool answer = true; // what opening reports

    bool openUrl(const QUrl &url) override {
        urls.append(url);
        return answer;
    }
    bool openFile(const QString &path) override {
        files.append(path);
        return answer;
    }
};

} // namespace tolvane::test
