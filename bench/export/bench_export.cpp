// In-process cost of the writers on a long text (bench/export/run.sh makes the text).
#include "bench_text.h"
#include "core/export/docx_writer.h"
#include "core/export/export_command.h"
#include "core/export/markdown.h"
#include "core/export/pdf_writer.h"
#include "core/export/zip_writer.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace tolvane;

namespace {

QString g_text;

void BM_parseMarkdown(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(parseMarkdown(g_text));
    state.SetBytesProcessed(state.iterations() * g_text.size() * 2);
}

void BM_buildDocx(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(buildDocx(g_text));
    state.SetBytesProcessed(state.iterations() * g_text.size() * 2);
}

// What `tolvane export --docx` does once started, as python-docx's in-process figure in run.sh
// does: read the text, build the document, write the file (safely, as every export does).
void BM_exportDocxFile(benchmark::State &state) {
    QTemporaryDir dir;
    const QString textFile = qEnvironmentVariable("BENCH_TEXT");
    for (auto _ : state) {
        const CommandOutcome outcome =
            QCoro::waitFor(runExportCommand({QStringLiteral("--docx"), textFile, QStringLiteral("bench")}, dir.path()));
        if (outcome.status != 0) state.SkipWithError(qPrintable(outcome.line));
    }
}

void BM_renderPdf(benchmark::State &state) {
    const QFont font = loadPdfFont();
    for (auto _ : state)
        benchmark::DoNotOptimize(renderPdf(g_text, font));
    state.SetBytesProcessed(state.iterations() * g_text.size() * 2);
}

void BM_buildDocumentsZip(benchmark::State &state) {
    Json documents = Json::array();
    const std::string content = toStd(g_text);
    for (int i = 0; i < 20; ++i)
        documents.push_back(
            {{"title", "file" + std::to_string(i) + ".txt"}, {"content", content.substr(0, content.size() / 20)}});
    for (auto _ : state)
        benchmark::DoNotOptimize(buildDocumentsZip(documents, 0));
}

} // namespace

BENCHMARK(BM_parseMarkdown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_buildDocx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_exportDocxFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_renderPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_buildDocumentsZip)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return runOnBenchText(argc, argv, g_text);
}
