#pragma once

#include "core/export/sheet.h"

#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tolvane {

class LoadingOverlay;
class SheetExportWorkflow;

// "Export CSV" and "Export Excel" for what a screen shows, and while an export runs its
// progress (rows written, or the step it is at) and "Cancel export". The outcome is a toast:
// "Saved CSV: <file>", or why it failed or that it was cancelled. `start` starts the
// screen's export in the given format on `exports`.
class SheetExportBar : public QWidget {
    Q_OBJECT
public:
    SheetExportBar(SheetExportWorkflow *exports, LoadingOverlay &overlay, std::function<void(SheetFormat)> start,
                   QWidget *parent = nullptr);

    QPushButton *csvButton() const { return m_csv; }
    QPushButton *excelButton() const { return m_excel; }
    QPushButton *cancelButton() const { return m_cancel; }
    QProgressBar *progressBar() const { return m_bar; }
    QLabel *stepLabel() const { return m_step; }

signals:
    // The export ended: the written file's path, empty when it failed or was cancelled.
    void exportEnded(const QString &path);

private:
    void setRunning(bool running);

    SheetExportWorkflow *m_exports;
    QPushButton *m_csv;
    QPushButton *m_excel;
    QPushButton *m_cancel;
    QProgressBar *m_bar;
    QLabel *m_step;
};

} // namespace tolvane
