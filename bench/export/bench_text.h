#pragma once

#include <QString>

// The text the export benchmarks work on: the file named by BENCH_TEXT (bench/export/run.sh
// makes one); then Google Benchmark runs. Returns the process's exit code: 2 without a text.
int runOnBenchText(int argc, char **argv, QString &text);
