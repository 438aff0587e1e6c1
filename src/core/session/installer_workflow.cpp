/*
 * Runs the update as one workflow: download, verify, open. The settings supply the addresses and
 * the stall limit, progress goes out as signals, and an exception from either awaited step ends
 * the run before the later ones.
 */
#include "core/session/installer_workflow.h"

#include "core/app_context.h"
#include "core/platform/desktop_services.h"
#include "core/session/installer_download.h"

namespace tolvane {

InstallerWorkflow::InstallerWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {
    setFailurePrefix(QStringLiteral("Download failed: "));
}

bool InstallerWorkflow::start(QString path) {
    AppContext &ctx = context();
    return launch(
        [&ctx, path](WorkflowRun run) -> QCoro::Task<QString> {
            const QUrl url(ctx.settings().installerUrl);
            const QUrl digestUrl(ctx.settings().effectiveDigestUrl());
            const int stallMs = ctx.settings().networkStallTimeoutMs;
            DownloadProgressFn report = [run](qint64 received, qint64 total) {
                // The owner is looked up again at each report and may be null; then the signal is
                // skipped while the transfer goes on.
                if (auto *self = run.owner<InstallerWorkflow>()) emit self->received(received, total);
            };
            auto download = downloadToFile(ctx.network(), url, path, std::move(report), stallMs);
            co_await std::move(download);
            if (auto *self = run.owner<InstallerWorkflow>()) emit self->downloaded();
            auto verify = verifyInstaller(ctx.network(), digestUrl, path, stallMs);
            co_await std::move(verify);
            // Reached only when verification did not throw, so this line must stay after it.
            ctx.desktop().openFile(path);
            co_return path;
        },
        [this](QString path) { emit finished(path); });
}

} // namespace tolvane
