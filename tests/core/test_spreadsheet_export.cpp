// The spreadsheet exports: the rules for numbers and formula-looking texts, the responses
// sheet built from a questionnaire record, and the CSV and workbook files as Python's csv
// module and openpyxl read them back, cancelled and failed runs included.
#include "core/export/csv_writer.h"
#include "core/export/record_sheet.h"
#include "core/export/response_sheet.h"
#include "core/export/sheet.h"
#include "core/export/sheet_export.h"
#include "core/export/sheet_file.h"
#include "core/export/xlsx_writer.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace tolvane;

namespace {

// The user is taken as Json, not as text, so that a fixture can hold an id as a string
// ("11112222") or as a number (12345678). The sheet has to show both as text.
Json submission(const char *id, Json user, const char *stamp, double lat, double lon, int index) {
    return Json{{"userId", std::move(user)}, {"latitude", lat},    {"longitude", lon},
                {"responseIndex", index},    {"timestamp", stamp}, {"submissionId", id}};
}

// Answers and ids are parallel lists: responses[i] was given by the submission responseIds[i].
// Options default to an empty array, as for the open-ended questions here.
Json question(const char *text, const char *type, Json responses, Json ids, Json options = Json::array()) {
    return Json{{"id", "1"},
                {"question", text},
                {"type", type},
                {"chartType", "Pie"},
                {"summary", Json::object()},
                {"responses", std::move(responses)},
                {"responseIds", std::move(ids)},
                {"options", std::move(options)}};
}

// Three submissions; answers stored out of submission order, one question left unanswered by
// one submission, Somali and Arabic text, answers that look like formulas or numbers.
Json fixtureRecord() {
    const Json locations = Json::array({submission("s1", "11112222", "2026-12-16 10:20:30.123", 2.0469, 45.3182, 0),
                                        submission("s2", 12345678, "2026-12-16 11:00:00.000", 0.0, 0.0, 1),
                                        submission("s3", "11112222", "2026-12-17 08:05:09.500", -1.5, 36.8, 2)});
    Json questions = Json::array();
    // The ids run s3, s1, so an answer has to be found by its id. Paired by position, "Xaliimo"
    // would land in the first row instead of the third. s2 is absent and gets an empty cell.
    questions.push_back(question("Magacaaga?", "openEnded", {"Xaliimo", "عائشة"}, {"s3", "s1"}));
    questions.push_back(
        question("Da'da", "option", {"42", "-5", "=HYPERLINK(\"http://x\")"}, {"s1", "s2", "s3"}, {"42", "-5"}));
    questions.push_back(question("Mobile", "openEnded", {"+252612345678", "@home", "007"}, {"s1", "s2", "s3"}));
    // s1 ticked two options, s3 answered with an empty list, and s2 did not answer. The last two
    // have to stay distinct in the option columns: zeros for s3, blanks for s2.
    questions.push_back(question("Cuntada", "checkbox", Json::array({Json::array({"Baasto", "Bariis"}), Json::array()}),
                                 {"s1", "s3"}, {"Bariis", "Baasto", "Hilib"}));
    // The location member holds the submissions as JSON text inside the JSON record, so the sheet
    // has to parse it a second time before it has rows.
    return Json{
        {"id", "1234567"}, {"name", "Sahan: cunto"}, {"questions", questions}, {"location", dumpCompact(locations)}};
}

// Four fixed columns, then one per question in record order. A checkbox question is followed by a
// column for each of its options, in the order of its options list. The "option" question has
// options too but gets no extra columns.
QStringList fixtureHeader() {
    return {"Time",   "Latitude", "Longitude",       "User ID",         "Magacaaga?",    "Da'da",
            "Mobile", "Cuntada",  "Cuntada: Bariis", "Cuntada: Baasto", "Cuntada: Hilib"};
}

// Cells as the source gives them, before a writer changes anything. A checkbox answer is joined
// with "; " in the order it was ticked ("Baasto; Bariis"), while the 1 and 0 flags follow the
// options order (Bariis, Baasto, Hilib). A coordinate of zero reads "0.0".
QList<QStringList> fixtureRows() {
    return {{"2026-12-16 10:20:30.123", "2.0469", "45.3182", "11112222", "عائشة", "42", "+252612345678",
             "Baasto; Bariis", "1", "1", "0"},
            {"2026-12-16 11:00:00.000", "0.0", "0.0", "12345678", "", "-5", "@home", "", "", "", ""},
            {"2026-12-17 08:05:09.500", "-1.5", "36.8", "11112222", "Xaliimo", "=HYPERLINK(\"http://x\")", "007", "",
             "0", "0", "0"}};
}

QStringList titles(const SheetSource &source) {
    QStringList out;
    for (const SheetColumn &c : source.columns())
        out << c.title;
    return out;
}

// The same cells list goes into each row() call, as a caller saving allocations would do. A source
// that appended without clearing would carry cells over from the row before and fail the
// comparison.
QList<QStringList> allRows(const SheetSource &source) {
    QList<QStringList> rows;
    QStringList cells;
    for (qint64 i = 0; i < source.rowCount(); ++i) {
        source.row(i, cells);
        rows << cells;
    }
    return rows;
}

// Suits rows whose cells are all strings, such as CSV rows and headers. A null or a number makes
// get<std::string>() throw, which is why the workbook's data rows are compared as Json instead.
QStringList texts(const Json &row) {
    QStringList out;
    for (const Json &v : row)
        out << fromStd(v.get<std::string>());
    return out;
}

// Rows that are made slowly and can stop the export themselves at a given row.
class CountingSource : public SheetSource {
public:
    // The callback may be left empty for plain rows. It runs on whichever thread asks for the row,
    // so with exportSheet it must touch only state that can be shared between threads, such as a
    // semaphore.
    CountingSource(qint64 rows, std::function<void(qint64)> onRow = {}) : m_rows(rows), m_onRow(std::move(onRow)) {
        m_columns = {{"n", CellKind::Auto}, {"text", CellKind::Text}};
    }
    const QList<SheetColumn> &columns() const override { return m_columns; }
    qint64 rowCount() const override { return m_rows; }
    void row(qint64 index, QStringList &cells) const override {
        // Runs before the cells are filled, so a callback that throws ends the export at this row.
        // The check is needed because calling an empty std::function throws.
        if (m_onRow) m_onRow(index);
        cells = {QString::number(index), QStringLiteral("row %1").arg(index)};
    }

private:
    qint64 m_rows;
    std::function<void(qint64)> m_onRow;
    QList<SheetColumn> m_columns;
};

} // namespace

// Each private slot is a test run by Qt Test, and a slot ending in _data supplies the rows for the
// slot of the same name. Tests that write files use a temporary folder of their own, so they can
// count what is left in it.
class TestSpreadsheetExport : public QObject {
    Q_OBJECT
private slots:
    // Two separate verdicts for each text: whether it may be stored as a number, and whether a
    // spreadsheet could take it for a formula. Both can be false, as for "007", but no row here
    // has both true.
    void plainNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        QTest::addColumn<bool>("formula");
        QTest::newRow("whole") << "42" << true << false;
        QTest::newRow("zero") << "0" << true << false;
        // The leading minus alone does not make a formula: "-5" is a plain number, and that wins.
        // "-" and "-cmd..." further down start the same way, are not numbers, and so count as
        // formulas.
        QTest::newRow("negative") << "-5" << true << false;
        QTest::newRow("fraction") << "3.25" << true << false;
        QTest::newRow("zero fraction") << "0.5" << true << false;
        // The longest whole number in the table that still passes. One digit more, in the next
        // row, and it has to stay text.
        QTest::newRow("11 digits") << "25261234567" << true << false;
        QTest::newRow("12 digits (shown as 2.5E+11)") << "252612345678" << false << false;
        // Ten digits before the point and six after it. The whole part alone would be short
        // enough, so it is the total of 16 that rules this one out.
        QTest::newRow("16 digits in all") << "1234567890.123456" << false << false;
        // As a number this would turn into 7 and lose its zeros, so codes and local phone numbers
        // have to remain text.
        QTest::newRow("leading zero") << "007" << false << false;
        QTest::newRow("phone with plus") << "+252612345678" << false << true;
        QTest::newRow("exponent") << "1e5" << false << false;
        QTest::newRow("no digits after point") << "3." << false << false;
        QTest::newRow("no digits before point") << ".5" << false << false;
        QTest::newRow("minus alone") << "-" << false << true;
        QTest::newRow("space around") << " 3" << false << false;
        QTest::newRow("separator") << "1,000" << false << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("equals") << "=SUM(A1:A9)" << false << true;
        QTest::newRow("minus text") << "-cmd|' /C calc'!A0" << false << true;
        QTest::newRow("at") << "@SUM(1)" << false << true;
        // A leading tab or carriage return counts as a formula start too, even though the equals
        // sign comes second.
        QTest::newRow("tab") << "\t=1" << false << true;
        QTest::newRow("carriage return") << "\r=1" << false << true;
        // Only the start of the text matters; an equals sign further in is harmless.
        QTest::newRow("equals inside") << "a=b" << false << false;
        QTest::newRow("Arabic") << "نعم" << false << false;
    }
    void plainNumbers() {
        QFETCH(QString, text);
        QFETCH(bool, number);
        QFETCH(bool, formula);
        QCOMPARE(plainNumber(text), number);
        QCOMPARE(looksLikeFormula(text), formula);
    }

    void csvFields_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "Xaliimo"
                               << "Xaliimo";
        QTest::newRow("comma") << "a, b"
                               << "\"a, b\"";
        QTest::newRow("quote") << "say \"hi\""
                               << "\"say \"\"hi\"\"\"";
        QTest::newRow("line break") << "one\ntwo"
                                    << "\"one\ntwo\"";
        // The apostrophe in front makes a spreadsheet show the text instead of calculating it. No
        // quotes are added, since nothing in the field needs them.
        QTest::newRow("formula") << "=1+1"
                                 << "'=1+1";
        // The order of the two steps shows here: the apostrophe is put on first, then the whole is
        // quoted because of the comma. The other way round, the apostrophe would stand outside the
        // quotes and the comma would split the field.
        QTest::newRow("formula with comma") << "=SUM(1,2)"
                                            << "\"'=SUM(1,2)\"";
        QTest::newRow("phone") << "+252612345678"
                               << "'+252612345678";
        // A minus sign would call for the apostrophe, but a plain number is exempt, so negative
        // values stay usable in sums.
        QTest::newRow("negative number") << "-5"
                                         << "-5";
        QTest::newRow("empty") << ""
                               << "";
    }
    void csvFields() {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(csvField(text), field);
    }

    void responseSheet() {
        const ResponseSheet sheet(std::make_shared<const Json>(fixtureRecord()));
        QCOMPARE(titles(sheet), fixtureHeader());
        QCOMPARE(allRows(sheet), fixtureRows());
        // The kind tells a writer how to store a column. User ids consist of digits and would pass
        // as plain numbers, so the Text kind is what keeps "11112222" text in a workbook.
        QCOMPARE(sheet.columns()[0].kind, CellKind::DateTime);
        QCOMPARE(sheet.columns()[3].kind, CellKind::Text);
    }

    // Odd records: the submissions as a list rather than its text, ids without a submission,
    // more ids than answers, a question without text, no questions or no submissions at all.
    void responseSheetEdges() {
        Json record = fixtureRecord();
        record["location"] = Json::array({submission("a", "u", "2026-01-01 00:00:00.000", 0, 0, 0)});
        // "x" belongs to the id "gone", which has no submission, and is dropped. "y" belongs to
        // "a". The third id has no answer beside it and must not blank out "y". The checkbox
        // answer "Only" is a bare string instead of a list and still has to count as one ticked
        // option.
        record["questions"] = Json::array({question("", "openEnded", {"x", "y"}, {"gone", "a", "a"}),
                                           question("Q", "checkbox", Json::array({"Only"}), {"a"}, {"Only", "Other"})});
        const ResponseSheet sheet(std::make_shared<const Json>(record));
        // mid(4) skips the four fixed columns. A question with empty text still needs a heading
        // and becomes "Question 1".
        QCOMPARE(titles(sheet).mid(4), (QStringList{"Question 1", "Q", "Q: Only", "Q: Other"}));
        QCOMPARE(allRows(sheet),
                 (QList<QStringList>{{"2026-01-01 00:00:00.000", "0.0", "0.0", "u", "y", "Only", "1", "0"}}));

        // Neither questions nor location exist in this record. The fixed columns have to appear
        // all the same, with no rows and no exception.
        const ResponseSheet empty(std::make_shared<const Json>(Json{{"id", "1"}, {"name", "Empty"}}));
        QCOMPARE(titles(empty), (QStringList{"Time", "Latitude", "Longitude", "User ID"}));
        QCOMPARE(empty.rowCount(), qint64(0));
        Json notText = fixtureRecord();
        // This text is not valid JSON. It has to count as no submissions instead of making the
        // constructor throw.
        notText["location"] = "not a list";
        QCOMPARE(ResponseSheet(std::make_shared<const Json>(notText)).rowCount(), qint64(0));
    }

    void csvReadBack() {
        QTemporaryDir dir;
        const QString path = dir.filePath("r.csv");
        SheetProgress progress;
        writeSheetFile(ResponseSheet(std::make_shared<const Json>(fixtureRecord())), SheetFormat::Csv, path, progress,
                       "R");
        // Counts data rows without the header, so 3 here while the file read back has 4 rows.
        QCOMPARE(progress.rowsWritten.load(), qint64(3));
        const Json seen = test::readSheet(path);
        // Checked before the members are looked up: a lookup in a value that is not an object
        // would throw and hide the real cause.
        QVERIFY(seen.is_object());
        QVERIFY(seen["bom"].get<bool>());
        QVERIFY(seen["crlf"].get<bool>());
        QCOMPARE(int(seen["rows"].size()), 4);
        QCOMPARE(texts(seen["rows"][0]), fixtureHeader());
        // Formula-looking answers come back with the leading "'", everything else as it was.
        QList<QStringList> expected = fixtureRows();
        // Three cells change on the way into the CSV file. The "-5" in the second row is left
        // alone because it is a plain number.
        expected[0][6] = "'+252612345678";
        expected[1][6] = "'@home";
        expected[2][5] = "'=HYPERLINK(\"http://x\")";
        for (int r = 0; r < 3; ++r)
            QCOMPARE(texts(seen["rows"][size_t(r + 1)]), expected[r]);
        // The finished file has to be alone in the folder, so a working file left behind by the
        // writer would fail here.
        QCOMPARE(test::filesIn(dir.path()), QStringList{"r.csv"});
    }

    void xlsxReadBack() {
        QTemporaryDir dir;
        const QString path = dir.filePath("r.xlsx");
        SheetProgress progress;
        writeSheetFile(ResponseSheet(std::make_shared<const Json>(fixtureRecord())), SheetFormat::Xlsx, path, progress,
                       "Responses");
        const Json seen = test::readSheet(path);
        QVERIFY(seen.is_object());
        QCOMPARE_JSON(seen["sheet"], "Responses");
        QCOMPARE_JSON(seen["freeze"], "A2");
        QVERIFY(seen["boldHeader"].get<bool>());
        // The answer starting with "=HYPERLINK" has to be stored as a string cell. In a workbook
        // this needs no apostrophe, because the cell type already says it is text.
        QCOMPARE_JSON(seen["formulas"], 0);
        QCOMPARE(texts(seen["rows"][0]), fixtureHeader());
        // Compared with their JSON types, unlike the CSV rows: numbers are numbers, the user ids
        // are strings although they are all digits, and an empty cell reads back as null, not as
        // "".
        const Json expected = Json::array({Json::array({"2026-12-16T10:20:30.123", 2.0469, 45.3182, "11112222", "عائشة",
                                                        42, "+252612345678", "Baasto; Bariis", 1, 1, 0}),
                                           Json::array({"2026-12-16T11:00:00.000", 0, 0, "12345678", nullptr, -5,
                                                        "@home", nullptr, nullptr, nullptr, nullptr}),
                                           Json::array({"2026-12-17T08:05:09.500", -1.5, 36.8, "11112222", "Xaliimo",
                                                        "=HYPERLINK(\"http://x\")", "007", nullptr, 0, 0, 0})});
        QCOMPARE(int(seen["rows"].size()), 4);
        for (size_t r = 0; r < 3; ++r) {
            const Json &row = seen["rows"][r + 1];
            for (size_t c = 0; c < expected[r].size(); ++c) {
                const Json &want = expected[r][c];
                // qFuzzyCompare measures relative to its arguments and is no use when one of them
                // is 0. Adding 1 to both sides moves the zeros here to 1. An expected value of -1
                // would bring the problem back, so avoid it in the fixture.
                const bool same = want.is_number() ? row[c].is_number() &&
                                                         qFuzzyCompare(row[c].get<double>() + 1, want.get<double>() + 1)
                                                   : row[c] == want;
                // QVERIFY would report just that "same" was false, so the row, column and value
                // found are printed first.
                if (!same) qWarning("row %d column %d: %s", int(r + 1), int(c), row[c].dump().c_str());
                QVERIFY(same);
            }
        }
        // Types: the date-time, numbers as numbers, the phone number, "007" and the formula as text.
        const Json &types = seen["types"][1];
        QCOMPARE_JSON(types[0], "d");
        QCOMPARE_JSON(types[1], "n");
        QCOMPARE_JSON(types[5], "n");
        QCOMPARE_JSON(types[6], "s");
        QCOMPARE_JSON(seen["types"][3][5], "s");
        QCOMPARE_JSON(seen["types"][3][6], "s");
        // Columns fitted to their longest text: the header "Cuntada: Baasto" (15 characters), the
        // answer '=HYPERLINK("http://x")' (23) under the short header "Da'da", and no less
        // than the header "Magacaaga?" (10) over shorter answers.
        const Json &widths = seen["widths"];
        // Column letters follow fixtureHeader(): E is "Magacaaga?", F is "Da'da", J is "Cuntada:
        // Baasto". The upper limits prove that each column is fitted on its own, not all of them
        // to the widest text.
        QVERIFY(widths["J"].get<double>() >= 15 && widths["J"].get<double>() < 23);
        QVERIFY(widths["F"].get<double>() >= 23);
        QVERIFY(widths["E"].get<double>() >= 10 && widths["E"].get<double>() < 15);
        QCOMPARE(test::filesIn(dir.path()), QStringList{"r.xlsx"});
    }

    // A questionnaire answered before submissions had ids: each answer set still gets its row,
    // its answers paired as everywhere else (the latest submissions answered a question added
    // later).
    void recordWithoutSubmissionIds() {
        QTemporaryDir dir;
        Json head{{"id", "7654321"}, {"name", "Old"}};
        head["location"] = dumpCompact(Json::array({Json{{"userId", "1"}, {"timestamp", "2025-01-01 10:00:00.000"}},
                                                    Json{{"userId", "2"}, {"timestamp", "2025-01-02 10:00:00.000"}}}));
        // Without ids the answers are paired from the end. A has two answers for two submissions,
        // so they match one to one. B has one answer for two submissions, so "later" goes to the
        // second and the first gets an empty cell.
        auto questions = std::make_shared<const Json>(
            Json::array({Json{{"id", "a"}, {"question", "A"}, {"type", "openEnded"}, {"responses", {"x", "y"}}},
                         Json{{"id", "b"}, {"question", "B"}, {"type", "openEnded"}, {"responses", {"later"}}}}));
        // The caller gives a folder, not a file name; the result of the export is the path of the
        // file it wrote. The questions travel apart from the head, and the empty last argument
        // means no progress tick.
        const QString path = test::await(exportResponses(head, questions, SheetFormat::Csv, dir.path(), {}));
        const Json seen = test::readSheet(path);
        QCOMPARE(int(seen["rows"].size()), 3);
        // mid(3) starts at the user id, leaving out the time and the two coordinates, which these
        // submissions do not have.
        QCOMPARE(texts(seen["rows"][1]).mid(3), (QStringList{"1", "x", ""}));
        QCOMPARE(texts(seen["rows"][2]).mid(3), (QStringList{"2", "y", "later"}));
    }

    void emptyQuestionnaire_data() {
        QTest::addColumn<int>("format");
        // The format travels as an int, a type Qt Test can store in a column without the enum
        // being declared as a metatype. The test casts it back.
        QTest::newRow("csv") << int(SheetFormat::Csv);
        QTest::newRow("xlsx") << int(SheetFormat::Xlsx);
    }
    void emptyQuestionnaire() {
        QFETCH(int, format);
        const auto f = SheetFormat(format);
        QTemporaryDir dir;
        const QString path = dir.filePath("e" + sheetExtension(f));
        SheetProgress progress;
        writeSheetFile(ResponseSheet(std::make_shared<const Json>(Json{{"name", "Empty"}, {"location", "[]"}})), f,
                       path, progress, "Responses");
        const Json seen = test::readSheet(path);
        // Just the header row: a questionnaire without answers still gives a file that opens.
        QCOMPARE(int(seen["rows"].size()), 1);
        QCOMPARE(texts(seen["rows"][0]), (QStringList{"Time", "Latitude", "Longitude", "User ID"}));
    }

    // A cancel at row 1500 of 4000: the writer stops, its file is removed, and the file that
    // had the name before stays as it was.
    void cancelledExport_data() { emptyQuestionnaire_data(); }
    void cancelledExport() {
        QFETCH(int, format);
        const auto f = SheetFormat(format);
        QTemporaryDir dir;
        const QString path = dir.filePath("list" + sheetExtension(f));
        test::writeFile(path, "earlier");
        SheetProgress progress;
        const CountingSource source(4000, [&progress](qint64 row) {
            // The flag is set while row 1500 is being made, and that row is still finished. Rows 0
            // to 1500 make the 1501 counted below, so the writer has to notice the cancel before
            // it writes the next one.
            if (row == 1500) progress.cancelled.store(true);
        });
        QVERIFY_THROWS_EXCEPTION(ExportCancelled, writeSheetFile(source, f, path, progress, "List"));
        QCOMPARE(progress.rowsWritten.load(), qint64(1501));
        QCOMPARE(test::filesIn(dir.path()), QStringList{"list" + sheetExtension(f)});
        // The old content survives, so a writer must not open the target itself for writing before
        // the export is complete.
        QCOMPARE(test::readFile(path), QByteArray("earlier"));
    }

    // A failed write (the folder is gone) leaves nothing behind and says which file.
    void failedExport() {
        QTemporaryDir dir;
        const QString path = dir.filePath("missing/list.csv");
        SheetProgress progress;
        try {
            writeSheetFile(CountingSource(10), SheetFormat::Csv, path, progress, "List");
            QFAIL("no failure");
        } catch (const ExportCancelled &) {
            // A cancel is caught apart from Error because callers have to tell the two outcomes
            // apart: the user stopping an export is not something to report as a failure.
            QFAIL("a failure is no cancel");
        } catch (const Error &e) {
            // Only the start is compared, since the reason after the colon depends on the system.
            QVERIFY2(e.message().startsWith("Cannot write " + path + ": "), qPrintable(e.message()));
        }
        QCOMPARE(test::filesIn(dir.path()), QStringList{});
    }

    // An export runs on the background pool: the calling thread's event loop turns while it
    // runs (the first row waits for a timer of that loop), and a tick that says stop cancels
    // it without a file.
    void backgroundExport() {
        QTemporaryDir dir;
        // Shared between the timer and the row callback, so the semaphore lives as long as either
        // of them still holds it.
        auto turned = std::make_shared<QSemaphore>();
        QTimer::singleShot(50, [turned] { turned->release(); });
        const QString path = dir.filePath("bg.csv");
        // exportSheet takes a function that makes the source, not a finished source, and receives
        // ownership of the result through the unique_ptr.
        SheetMaker make = [turned]() -> std::unique_ptr<SheetSource> {
            return std::make_unique<CountingSource>(3000, [turned](qint64 row) {
                // Row 0 waits until the 50 ms timer has fired, which needs the calling thread's
                // event loop. Were the rows made on the calling thread, the timer could never
                // fire; the limit of 20 seconds turns that deadlock into an error.
                if (row == 0 && !turned->tryAcquire(1, 20000)) throw Error("the calling thread never turned");
            });
        };
        QList<qint64> seen;
        // Returning true lets the export go on. The list is captured by reference and read after
        // await() has returned.
        SheetTick tick = [&seen](qint64 written, qint64) {
            seen << written;
            return true;
        };
        test::await(exportSheet(make, SheetFormat::Csv, path, "L", tick));
        QVERIFY(!seen.isEmpty());
        // The last tick has to report the full count, so that a progress display ends at 100
        // percent and not at some earlier step.
        QCOMPARE(seen.last(), qint64(3000));
        QCOMPARE(int(test::readSheet(path)["rows"].size()), 3001);

        const QString stopped = dir.filePath("stopped.xlsx");
        SheetMaker slow = []() -> std::unique_ptr<SheetSource> {
            // 3000 rows at 200 microseconds or more take at least 0.6 seconds, which leaves time
            // for a tick to say stop before the export is through.
            return std::make_unique<CountingSource>(3000, [](qint64) { QThread::usleep(200); });
        };
        SheetTick stop = [](qint64, qint64) { return false; };
        QVERIFY_THROWS_EXCEPTION(ExportCancelled,
                                 test::await(exportSheet(slow, SheetFormat::Xlsx, stopped, "L", stop)));
        QCOMPARE(test::filesIn(dir.path()), QStringList{"bg.csv"});
    }

    // Texts a workbook cannot hold as they are: a control character (not allowed in its XML)
    // and a text longer than a cell holds (cut at kXlsxMaxCellChars). The file still opens.
    void xlsxOddTexts() {
        class Odd : public SheetSource {
        public:
            const QList<SheetColumn> &columns() const override { return m_columns; }
            qint64 rowCount() const override { return 1; }
            void row(qint64, QStringList &cells) const override {
                // The literal is split on purpose. A hex escape takes in all hex digits that
                // follow, so "\x01b" written in one piece would be the single character 0x1b
                // instead of 0x01 and "b".
                cells = {QStringLiteral("a\x01"
                                        "b\x0b"
                                        "c"),
                         QString(40000, u'x'), QStringLiteral("line\nbreak\ttab")};
            }

        private:
            QList<SheetColumn> m_columns{{"control"}, {"long"}, {"white space"}};
        } odd;
        QTemporaryDir dir;
        const QString path = dir.filePath("odd.xlsx");
        SheetProgress progress;
        writeSheetFile(odd, SheetFormat::Xlsx, path, progress, "Odd");
        const Json seen = test::readSheet(path);
        QVERIFY(seen.is_object());
        const Json &row = seen["rows"][1];
        // Control characters in Excel's own escape form, which Excel reads as the characters
        // (openpyxl shows the escapes).
        QCOMPARE_JSON(row[0], "a_x0001_b_x000B_c");
        QCOMPARE(int(fromStd(row[1].get<std::string>()).size()), int(kXlsxMaxCellChars));
        // Line breaks and tabs are allowed in XML, so they must come back unchanged and not in
        // escape form.
        QCOMPARE_JSON(row[2], "line\nbreak\ttab");
    }

    // An administration list: the members of the columns, missing ones empty, a user's mobile
    // number as text.
    void recordSheet() {
        // The user carries an API key and a password, for which userColumns() has no column.
        // Titles and rows are compared whole, so either of them turning up in the list would fail
        // the test.
        const Json users = Json::array({Json{{"id", "12345678"},
                                             {"name", "Cali"},
                                             {"mobile", "+252612345678"},
                                             {"api_key", "secret"},
                                             {"password", "pw"},
                                             {"role", "admin"}}});
        const RecordSheet sheet(users, userColumns());
        QCOMPARE(titles(sheet),
                 (QStringList{"ID", "Name", "Email", "Mobile", "Role", "Username", "Status", "Created"}));
        QCOMPARE(allRows(sheet), (QList<QStringList>{{"12345678", "Cali", "", "+252612345678", "admin", "", "", ""}}));
    }

    // Amounts go into a workbook as numbers that read as money (sums still work); one that is
    // not a plain number stays as typed.
    void amountsAsMoney() {
        QTemporaryDir dir;
        const QString path = dir.filePath("e.xlsx");
        // One amount is a numeric string, one a JSON number, and one has a decimal comma. The
        // first two have to end up as the same kind of cell; "12,50" is no plain number and stays
        // text.
        const Json expenses =
            Json::array({Json{{"name", "Rent"}, {"amount", "1200.5"}}, Json{{"name", "Fuel"}, {"amount", 45}},
                         Json{{"name", "Paper"}, {"amount", "12,50"}}});
        SheetProgress progress;
        writeSheetFile(RecordSheet(expenses, expenseColumns()), SheetFormat::Xlsx, path, progress, "Expenses");
        const Json seen = test::readSheet(path);
        // The position is looked up by title in a sheet without rows, so the test keeps working
        // when the expense columns are reordered.
        const int amount = int(titles(RecordSheet(Json::array(), expenseColumns())).indexOf("Amount"));
        QCOMPARE_JSON(seen["rows"][1][amount], 1200.5);
        // The currency sign comes from the cell format alone. The value stays the bare number
        // 1200.5, which formulas can add up.
        QCOMPARE_JSON(seen["formats"][1][amount], "$#,##0.00");
        QCOMPARE_JSON(seen["rows"][2][amount], 45);
        QCOMPARE_JSON(seen["formats"][2][amount], "$#,##0.00");
        QCOMPARE_JSON(seen["rows"][3][amount], "12,50");
        QCOMPARE_JSON(seen["types"][3][amount], "s");
    }
};

// No GUI is needed, but an application object is: the timer in backgroundExport() depends on an
// event loop.
QTEST_GUILESS_MAIN(TestSpreadsheetExport)
#include "test_spreadsheet_export.moc"
