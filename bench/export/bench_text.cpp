#include "bench_text.h"

#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdio>

int runOnBenchText(int argc, char **argv, QString &text) {
    const QString path = qEnvironmentVariable("BENCH_TEXT");
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "Set BENCH_TEXT to a text file (bench/export/run.sh makes one)\n");
        return 2;
    }
    text = QString::fromUtf8(file.readAll());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
