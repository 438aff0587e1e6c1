/*
 * Ties a row of export widgets to one workflow: clicks start or cancel a run, and the workflow's
 * signals drive the buttons, the step text and the bar. Whether a run is under way is for the
 * workflow to say; setRunning() only mirrors it. When a run ends, well or not, the toast is shown
 * first and exportEnded() is emitted after it.
 */
#include "app/widgets/sheet_export_bar.h"

#include "app/widgets/loading_overlay.h"
#include "core/export/sheet_export.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <limits>

namespace tolvane {

namespace {

QPushButton *namedButton(const QString &text, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    return button;
}

} // namespace

SheetExportBar::SheetExportBar(SheetExportWorkflow *exports, LoadingOverlay &overlay,
                               std::function<void(SheetFormat)> start, QWidget *parent)
    : QWidget(parent), m_exports(exports) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_csv = namedButton(QStringLiteral("Export CSV"), this);
    m_excel = namedButton(QStringLiteral("Export Excel"), this);
    m_step = new QLabel(this);
    m_bar = new QProgressBar(this);
    m_bar->setAccessibleName(QStringLiteral("Export progress"));
    m_bar->setMaximumWidth(160);
    m_cancel = namedButton(QStringLiteral("Cancel export"), this);
    row->addWidget(m_csv);
    row->addWidget(m_excel);
    row->addWidget(m_step);
    row->addWidget(m_bar);
    row->addWidget(m_cancel);
    row->addStretch();

    connect(m_csv, &QPushButton::clicked, this, [start] { start(SheetFormat::Csv); });
    connect(m_excel, &QPushButton::clicked, this, [start] { start(SheetFormat::Xlsx); });
    connect(m_cancel, &QPushButton::clicked, exports, &SheetExportWorkflow::cancel);
    connect(exports, &Workflow::runningChanged, this, &SheetExportBar::setRunning);
    connect(exports, &Workflow::progress, this, [this](const QString &step) {
        m_step->setText(step);
        m_step->setAccessibleName(step);
    });
    connect(exports, &SheetExportWorkflow::rows, this, [this](qint64 written, qint64 total) {
        // Rows in thousands when there are more than a progress bar's int holds.
        const int scale = total > std::numeric_limits<int>::max() ? 1000 : 1;
        // The upper end is at least 1, because a range of 0 to 0 would show the busy state.
        // 3,000,000,000 rows give a scale of 1000 and a range of 0 to 3,000,000.
        m_bar->setRange(0, int(std::max<qint64>(total / scale, 1)));
        m_bar->setValue(int(written / scale));
    });
    // The overlay is captured by reference here and in the failure handler, so it has to outlive
    // this bar.
    connect(exports, &SheetExportWorkflow::finished, this, [this, &overlay](const QString &path) {
        // Both placeholders are filled in one call, so a % sequence in the file name is not taken
        // for a placeholder.
        overlay.showSuccess(
            QStringLiteral("Saved %1: %2").arg(sheetFormatName(m_exports->format()), QFileInfo(path).fileName()));
        emit exportEnded(path);
    });
    connect(exports, &Workflow::failed, this, [this, &overlay](const QString &message) {
        overlay.showError(message);
        emit exportEnded(QString());
    });
    // A bar made while an export is already under way starts in the running state.
    setRunning(exports->running());
}

void SheetExportBar::setRunning(bool running) {
    m_csv->setEnabled(!running);
    m_excel->setEnabled(!running);
    m_cancel->setVisible(running);
    m_bar->setVisible(running);
    m_step->setVisible(running);
    if (running) {
        // Busy until the first count of rows comes in.
        m_bar->setRange(0, 0);
        m_step->setText(QString());
    }
}

} // namespace tolvane
