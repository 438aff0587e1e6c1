// bench_spreadsheet csv|xlsx OUT [SUBMISSIONS] [QUESTIONS]: builds a questionnaire record of
// SUBMISSIONS (default 100,000) submissions answering QUESTIONS (default 20) questions (half
// free text, a third single choice, the rest multiple choice of four options), then writes
// its responses sheet to OUT as the app does (ResponseSheet and writeSheetFile) and prints
//   export_seconds peak_kb_during_export rss_kb_before_export record_build_seconds rows columns
//   record_copy_seconds
// (the last: one copy of the record, which the Responses tab makes on the user-interface
// thread when an export starts).
// The peak is the process's high-water mark of resident memory, reset after the record is
// built (Linux: /proc/self/clear_refs, after giving the heap the building freed back), so it
// holds the record plus what the export adds.
#include "core/export/response_sheet.h"
#include "core/export/sheet_file.h"

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <string>

using namespace tolvane;

namespace {

long statusKb(const char *field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

Json buildRecord(int submissions, int questions) {
    static const char *words[] = {"Haa",           "Maya", "Xaliimo", "عائشة",  "Muqdisho", "Hargeysa",
                                  "+252612345678", "42",   "Bariis",  "Baasto", "Hilib",    "Caano"};
    Json locations = Json::array();
    for (int s = 0; s < submissions; ++s) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2026-12-16 %02d:%02d:%02d.%03d", (s / 3600) % 24, (s / 60) % 60, s % 60,
                      s % 1000);
        locations.push_back({{"userId", std::to_string(10000000 + s % 5000)},
                             {"latitude", 2.0 + (s % 1000) / 1000.0},
                             {"longitude", 45.0 + (s % 700) / 1000.0},
                             {"responseIndex", s},
                             {"timestamp", stamp},
                             {"submissionId", "5f0c6a1e-0000-4000-8000-" + std::to_string(100000000000 + s)}});
    }
    Json list = Json::array();
    for (int q = 0; q < questions; ++q) {
        const char *type = q % 2 == 0 ? "openEnded" : q % 4 == 1 ? "option" : "checkbox";
        Json responses = Json::array(), ids = Json::array();
        for (int s = 0; s < submissions; ++s) {
            if ((s + q) % 19 == 0) continue; // some leave a question unanswered
            if (std::string(type) == "checkbox") {
                Json chosen = Json::array();
                for (int o = 0; o < 4; ++o)
                    if ((s >> o) & 1) chosen.push_back(words[8 + o]);
                responses.push_back(std::move(chosen));
            } else if (std::string(type) == "option") {
                responses.push_back(words[s % 2]);
            } else {
                responses.push_back(std::string(words[(s + q) % 8]) + " " + std::to_string(s % 97));
            }
            ids.push_back(locations[size_t(s)]["submissionId"]);
        }
        list.push_back(
            {{"id", std::to_string(q)},
             {"question", "Question number " + std::to_string(q + 1) + "?"},
             {"type", type},
             {"chartType", "Pie"},
             {"summary", Json::object()},
             {"responses", std::move(responses)},
             {"responseIds", std::move(ids)},
             {"options", std::string(type) == "checkbox" ? Json::array({"Bariis", "Baasto", "Hilib", "Caano"})
                                                         : Json::array({"Haa", "Maya"})}});
    }
    return Json{
        {"id", "1234567"}, {"name", "Bench"}, {"questions", std::move(list)}, {"location", dumpCompact(locations)}};
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "Usage: bench_spreadsheet csv|xlsx OUT [SUBMISSIONS] [QUESTIONS]\n");
        return 2;
    }
    const SheetFormat format = std::string(argv[1]) == "csv" ? SheetFormat::Csv : SheetFormat::Xlsx;
    const QString out = QString::fromLocal8Bit(argv[2]);
    const int submissions = argc > 3 ? std::atoi(argv[3]) : 100000;
    const int questions = argc > 4 ? std::atoi(argv[4]) : 20;

    using Clock = std::chrono::steady_clock;
    const auto built0 = Clock::now();
    auto record = std::make_shared<const Json>(buildRecord(submissions, questions));
    const double buildSeconds = std::chrono::duration<double>(Clock::now() - built0).count();
    double copySeconds = 0;
    {
        const auto copy0 = Clock::now();
        const Json copy = *record;
        copySeconds = std::chrono::duration<double>(Clock::now() - copy0).count();
    }

    // What building the record freed goes back to the system first, so that the export's own
    // memory shows as growth over the record's.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKb("VmRSS");
    const auto start = Clock::now();
    qint64 rows = 0, columns = 0;
    {
        const ResponseSheet sheet(record);
        rows = sheet.rowCount();
        columns = sheet.columns().size();
        SheetProgress progress;
        writeSheetFile(sheet, format, out, progress, QStringLiteral("Responses"));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%.3f %ld %ld %.3f %lld %lld %.3f\n", seconds, statusKb("VmHWM"), before, buildSeconds, (long long)rows,
                (long long)columns, copySeconds);
    return 0;
}
