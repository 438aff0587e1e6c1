// Local store operations on realistic stores of about 1, 5 and 20 MB: many saved chats with
// long documents and questionnaires with hundreds of responses.
//
// Besides the time of each operation it reports `ui_block_ms`: the longest time the calling
// (user-interface) thread's event loop went without running, measured by a 1 ms timer that
// records the largest gap between its ticks while the operations run.

#include "core/json/json.h"
#include "core/store/offdb.h"
#include "core/store/secret_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

using namespace tolvane;

namespace {

// The text holds real line breaks and Markdown marks, so the JSON writer has newlines to escape,
// as it would with saved documents.
std::string paragraph(int i) {
    return "## Section " + std::to_string(i) +
           "\nThe **committee** reviewed the quarterly figures and agreed on the following actions. "
           "Each department reports its spending, its staffing and the risks it sees, with dates.\n"
           "- Finance prepares the budget draft by the end of the month\n"
           "- Operations reviews supplier contracts and flags renewals\n";
}

// One chat is 4 documents of 12 paragraphs of about 300 characters, roughly 15 KB as JSON. Its id
// is 1000000000 + n; writeStore relies on this to name a chat without looking it up, and BM_Post
// to get ids not yet in the store.
Json makeChat(int n) {
    Json docs = Json::array();
    for (int d = 0; d < 4; ++d) {
        std::string content;
        for (int p = 0; p < 12; ++p)
            content += paragraph(p);
        docs.push_back({{"title", "Document " + std::to_string(d) + " of run " + std::to_string(n)},
                        {"content", content},
                        {"fileExtension", "docx"}});
    }
    return {{"id", std::to_string(1000000000 + n)},
            {"title", "Business plan " + std::to_string(n)},
            {"type", "doc"},
            {"documents", docs},
            {"date", "2024-03-09 10:15:30.123"}};
}

Json makeQuestionnaire(int n) {
    Json questions = Json::array();
    for (int q = 0; q < 10; ++q) {
        Json responses = Json::array();
        // Questions 0, 3, 6 and 9 get array answers and the other six plain strings, so both
        // shapes of answer are stored. With 300 answers to each question the record comes to a
        // little under 40 KB.
        for (int r = 0; r < 300; ++r)
            responses.push_back(q % 3 == 0 ? Json(Json::array({"A", "C"})) : Json("Yes, often"));
        questions.push_back({{"id", std::to_string(1700000000000 + q)},
                             {"question", "How often do you use the service?"},
                             {"type", "radio"},
                             {"options", {"Yes, often", "Sometimes", "Never"}},
                             {"chartType", "Pie"},
                             {"summary", Json::object()},
                             {"responses", responses}});
    }
    return {{"id", std::to_string(10000 + n)},
            {"name", "Survey " + std::to_string(n)},
            {"questions", questions},
            {"location", Json::array()},
            {"locked", "false"},
            {"password", ""},
            {"gpsEnabled", "false"}};
}

// Writes a store file of roughly `megabytes` MB; returns the id of a chat in the middle.
std::string writeStore(const QString &path, int megabytes) {
    Json doc = Json::object();
    doc["users"] = Json::array({{{"id", "123456"}, {"name", "amina"}, {"api_key", ""}}});
    doc["chats"] = Json::array();
    doc["questionnaires"] = Json::array();
    // The cast comes before the multiplication, so that the product is worked out in size_t and
    // not in int.
    const std::size_t target = std::size_t(megabytes) * 1024 * 1024;
    std::size_t size = 0;
    int n = 0;
    // Only the records' own compact text is counted, without the users table and the separators,
    // and the loop ends after the pass that reaches the target. The file is therefore slightly
    // larger than asked for, by about one chat and one questionnaire.
    while (size < target) {
        Json chat = makeChat(n);
        // Measured before the move on the next line empties `chat`.
        size += dumpCompact(chat).size();
        doc["chats"].push_back(std::move(chat));
        // Even values of n add a questionnaire too, so there are about half as many of them as
        // chats.
        if (n % 2 == 0) {
            Json questionnaire = makeQuestionnaire(n);
            size += dumpCompact(questionnaire).size();
            doc["questionnaires"].push_back(std::move(questionnaire));
        }
        ++n;
    }
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    const std::string text = dumpCompact(doc);
    f.write(text.data(), qint64(text.size()));
    // Ids run from 1000000000 to 1000000000 + n - 1, so 31 chats give 1000000015. This names a
    // stored chat only if `megabytes` is at least 1. The QFile closes on return, so the text is on
    // disk before a store opens it.
    return std::to_string(1000000000 + n / 2);
}

// Largest gap between ticks of a 1 ms timer on this thread while alive.
class StallMeter {
public:
    // The timer ticks only while this thread runs an event loop, as QCoro::waitFor does while it
    // waits. Work that holds the thread delays the next tick, and restart() returns that delay
    // while starting the next gap.
    StallMeter() {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_max = std::max(m_max, m_clock.restart()); });
        m_timer.start(1);
    }
    // A gap enters the figure when a tick ends it; the time since the last tick is not included.
    qint64 maxGapMs() const { return m_max; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_max = 0;
};

// Members are destroyed in reverse order: the store goes first, then the secret store and the
// folder it was built with. Keep `db` declared after both.
struct Fixture {
    QTemporaryDir dir;
    MemorySecretStore secrets;
    std::unique_ptr<OFFDB> db;
    std::string middleId;
    explicit Fixture(int mb) {
        middleId = writeStore(dir.filePath(QStringLiteral("database.json")), mb);
        db = std::make_unique<OFFDB>(dir.path(), secrets);
        // First read, and a first write: the store then holds every record's written form, as
        // it does after the first change of a session.
        QCoro::waitFor(db->update(QStringLiteral("users"), QStringLiteral("123456"), Json{{"name", "amina"}}));
    }
};

// Called after the timed loop, so the size is that of the file as the operations left it.
void report(benchmark::State &state, const StallMeter &meter, const Fixture &f) {
    state.counters["ui_block_ms"] = double(meter.maxGapMs());
    state.counters["file_MB"] = double(QFile(f.dir.filePath(QStringLiteral("database.json"))).size()) / 1048576.0;
}

void BM_ColdGetById(benchmark::State &state) {
    Fixture f(int(state.range(0)));
    // Created after the fixture, so that writing and first reading the store do not count as a
    // stall.
    StallMeter meter;
    for (auto _ : state) {
        OFFDB fresh(f.dir.path(), f.secrets); // a new process: reads and parses the file
        benchmark::DoNotOptimize(
            QCoro::waitFor(fresh.get(QStringLiteral("chats"), QString::fromStdString(f.middleId))));
    }
    report(state, meter, f);
}

void BM_GetById(benchmark::State &state) {
    Fixture f(int(state.range(0)));
    StallMeter meter;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            QCoro::waitFor(f.db->get(QStringLiteral("chats"), QString::fromStdString(f.middleId))));
    }
    report(state, meter, f);
}

void BM_GetTable(benchmark::State &state) {
    Fixture f(int(state.range(0)));
    StallMeter meter;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QCoro::waitFor(f.db->get(QStringLiteral("questionnaires"), QString())));
    }
    report(state, meter, f);
}

void BM_Post(benchmark::State &state) {
    Fixture f(int(state.range(0)));
    StallMeter meter;
    // Far above the numbers writeStore reaches, so no posted id is already in the store. Building
    // each chat is part of the measured time, and the store grows by one chat per pass.
    int n = 900000;
    for (auto _ : state)
        QCoro::waitFor(f.db->post(QStringLiteral("chats"), makeChat(n++)));
    report(state, meter, f);
}

void BM_Update(benchmark::State &state) {
    Fixture f(int(state.range(0)));
    StallMeter meter;
    // The number makes each title differ from the one before, so every pass really changes the
    // record.
    int n = 0;
    for (auto _ : state) {
        QCoro::waitFor(f.db->update(QStringLiteral("chats"), QString::fromStdString(f.middleId),
                                    Json{{"title", "Edited " + std::to_string(n++)}}));
    }
    report(state, meter, f);
}

// The argument is the store size in MB, read back through state.range(0). Wall time is used
// because processor time would miss waiting and work on other threads. The fixed count of 10
// spares the library's trial runs, each of which would build another store.
void sizes(benchmark::internal::Benchmark *b) {
    b->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);
}

} // namespace

BENCHMARK(BM_ColdGetById)->Apply(sizes);
BENCHMARK(BM_GetById)->Apply(sizes);
BENCHMARK(BM_GetTable)->Apply(sizes);
BENCHMARK(BM_Post)->Apply(sizes);
BENCHMARK(BM_Update)->Apply(sizes);

// The application object must exist before the benchmarks run, since their timers and event loops
// depend on it.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
