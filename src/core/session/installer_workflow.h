#pragma once

#include "core/workflow/workflow.h"

namespace tolvane {

// The update: downloads the installer into `path`, verifies it against its published digest
// and opens it. Fails with "Download failed: ..."; no partial file is left behind.
class InstallerWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit InstallerWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(QString path);

signals:
    // Bytes received of the total (0 when unknown), while the file arrives.
    void received(qint64 received, qint64 total);
    // The file has arrived; it is being verified.
    void downloaded();
    void finished(const QString &path);
};

} // namespace tolvane
