/*
 * Runs the JSON file store OFFDB through its operations and checks what comes back, what
 * database.json then holds byte for byte, and what reaches the console. A table of rows feeds one
 * generic routine that runs a single operation on a prepared file. The other tests run sequences,
 * where call order, reopening, edits from outside or the secret store matter. Each test builds its
 * own temporary directory and in-memory secret store, so no state passes between them. Where a
 * test opens a second store over the same directory and secrets, it shows what survives without
 * the first store's memory.
 */
#include "core/base/error.h"
#include "core/store/offdb.h"
#include "core/store/secret_store.h"
#include "test_util.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;
using tolvane::test::ConsoleCapture;
using tolvane::test::j;
using tolvane::test::readFile;
using tolvane::test::writeFile;

namespace {
// Marker for the `initial` column: operation() compares against it and then writes no file at all.
// It is never file content.
const QByteArray kNoFile = "<no file>";
// Marker for the `after` column: the file must equal `initial` byte for byte. Don't pair it with
// kNoFile, or the marker text itself becomes the expected content.
const QByteArray kUnchanged = "<unchanged>";
} // namespace

// Qt Test runs each private slot as a test, and a slot ending in `_data` supplies the rows for the
// slot named without that ending.
class TestOffdb : public QObject {
    Q_OBJECT
private slots:
    // One operation on a given file: its result, the file afterwards and the console line.
    void operation_data() {
        // Rows fill the columns by position, so a new column needs a value at the same place in
        // every row. A bare literal becomes a QString; QByteArray columns need the explicit type,
        // or Qt Test stops on a type mismatch.
        QTest::addColumn<QByteArray>("initial");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("arg");
        // Left empty, the returned value is not checked. A text starting with "refused: " expects
        // post to throw an Error with the message that follows.
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<QByteArray>("after");
        // The start of the single line expected, or empty when nothing may be printed.
        QTest::addColumn<QString>("console");

        // Both records share an id, and `n` tells which one an operation picked. The pair has to
        // be written straight to the file because post refuses a second record with the same id.
        const QByteArray dup = R"({"t":[{"id":"1","n":1},{"id":"1","n":2}]})";
        // The id here is the JSON number 1, while operations pass the text "1".
        const QByteArray numeric = R"({"t":[{"id":1,"n":1}]})";
        // Reading is enough to create the file. Without an id, get returns the whole table, and an
        // absent table counts as an empty one.
        QTest::newRow("missing file: get of a table creates {} and gives []")
            << kNoFile << "get"
            << "users"
            << "" << QByteArray() << QByteArray("[]") << QByteArray("{}") << "";
        QTest::newRow("missing file: get of an id gives null")
            << kNoFile << "get"
            << "users"
            << "7" << QByteArray() << QByteArray("null") << QByteArray("{}") << "";
        QTest::newRow("get of an absent id is null, not {}")
            << QByteArray(R"({"t":[{"id":"1"}]})") << "get"
            << "t"
            << "2" << QByteArray() << QByteArray("null") << kUnchanged << "";
        QTest::newRow("get takes the first of duplicates")
            << dup << "get"
            << "t"
            << "1" << QByteArray() << QByteArray(R"({"id":"1","n":1})") << kUnchanged << "";
        // "01" stands first on purpose: a numeric comparison would stop there and return the wrong
        // record.
        QTest::newRow("ids compare as exact text")
            << QByteArray(R"({"t":[{"id":"01"},{"id":"1","n":2}]})") << "get"
            << "t"
            << "1" << QByteArray() << QByteArray(R"({"id":"1","n":2})") << kUnchanged << "";
        QTest::newRow("numeric id: get never matches") << numeric << "get"
                                                       << "t"
                                                       << "1" << QByteArray() << QByteArray("null") << kUnchanged << "";
        QTest::newRow("numeric id: update never matches")
            << numeric << "update"
            << "t"
            << "1" << QByteArray(R"({"x":1})") << QByteArray() << kUnchanged << "";
        // Nothing is returned to compare, so the unchanged file is what proves the miss.
        QTest::newRow("numeric id: delete never matches") << numeric << "delete"
                                                          << "t"
                                                          << "1" << QByteArray() << QByteArray() << kUnchanged << "";
        // `k` is not in the argument and stays 1, `m` goes from 2 to 3, and `new` is appended. The
        // order a, b, c becomes b, c, a.
        QTest::newRow("update merges in place and moves the record last")
            << QByteArray(R"({"t":[{"id":"a","k":1,"m":2},{"id":"b"},{"id":"c"}]})") << "update"
            << "t"
            << "a" << QByteArray(R"({"m":3,"new":4})") << QByteArray()
            << QByteArray(R"({"t":[{"id":"b"},{"id":"c"},{"id":"a","k":1,"m":3,"new":4}]})") << "";
        // The odd spacing and the final newline are the point: parsing and writing back would
        // compact them, so equal bytes prove that no write took place.
        QTest::newRow("missed update leaves the file byte for byte")
            << QByteArray("{ \"t\" : [ {\"id\": \"a\"} ] }\n") << "update"
            << "t"
            << "zz" << QByteArray(R"({"m":1})") << QByteArray() << kUnchanged << "";
        QTest::newRow("update of an absent table writes nothing")
            << QByteArray("{ }") << "update"
            << "t"
            << "a" << QByteArray(R"({"m":1})") << QByteArray() << kUnchanged << "";
        QTest::newRow("delete removes only the first of duplicates")
            << dup << "delete"
            << "t"
            << "1" << QByteArray() << QByteArray() << QByteArray(R"({"t":[{"id":"1","n":2}]})") << "";
        // `z` stays ahead of `b`: members keep the order they were given in and are not sorted.
        QTest::newRow("post creates the table after the others")
            << QByteArray(R"({"a":[]})") << "post"
            << "t"
            << "" << QByteArray(R"({"id":"1","z":0,"b":1})") << QByteArray()
            << QByteArray(R"({"a":[],"t":[{"id":"1","z":0,"b":1}]})") << "";
        QTest::newRow("post writes compact UTF-8 without escapes")
            << QByteArray("{}") << "post"
            << "t"
            << "" << QByteArray("{\"id\":\"1\",\"s\":\"\xC3\xA9 \xF0\x9F\x98\x80 \\\"q\\\"\\n\"}") << QByteArray()
            << QByteArray("{\"t\":[{\"id\":\"1\",\"s\":\"\xC3\xA9 \xF0\x9F\x98\x80 \\\"q\\\"\\n\"}]}") << "";
        // An id names one record: a second record with it would take the first one's writes.
        QTest::newRow("post of an id already in the table is refused")
            << QByteArray(R"({"t":[{"id":"1","n":1}]})") << "post"
            << "t"
            << "" << QByteArray(R"({"id":"1","n":2})") << QByteArray("refused: A record with the id 1 is already in t")
            << kUnchanged << "";
        // The duplicate check concerns ids only, so two identical records without one can stand
        // side by side.
        QTest::newRow("post of records without an id")
            << QByteArray(R"({"t":[{"n":1}]})") << "post"
            << "t"
            << "" << QByteArray(R"({"n":1})") << QByteArray() << QByteArray(R"({"t":[{"n":1},{"n":1}]})") << "";
        QTest::newRow("change of an absent record adds it")
            << QByteArray(R"({"t":[{"id":"a"}]})") << "change"
            << "t"
            << "b" << QByteArray(R"({"id":"b","k":1})") << QByteArray()
            << QByteArray(R"({"t":[{"id":"a"},{"id":"b","k":1}]})") << "";
        // Unlike update, change stores what the callback returns as the whole record.
        QTest::newRow("change replaces the record and moves it last")
            << QByteArray(R"({"t":[{"id":"a","k":1},{"id":"b"}]})") << "change"
            << "t"
            << "a" << QByteArray(R"({"id":"a","k":2})") << QByteArray()
            << QByteArray(R"({"t":[{"id":"b"},{"id":"a","k":2}]})") << "";
        QTest::newRow("change to null writes nothing") << QByteArray(R"({"t":[{"id":"a"}]})") << "change"
                                                       << "t"
                                                       << "a" << QByteArray("null") << QByteArray() << kUnchanged << "";
        // A failed read gives null, which a caller can tell from the [] of an absent table.
        QTest::newRow("non-JSON file: get prints the parser's message")
            << QByteArray("not json") << "get"
            << "t"
            << "" << QByteArray() << QByteArray("null") << kUnchanged << "Error in get: [json.exception.parse_error";
        QTest::newRow("non-JSON file is never overwritten by post")
            << QByteArray("not json") << "post"
            << "t"
            << "" << QByteArray(R"({"id":"1"})") << QByteArray() << kUnchanged
            << "Error in post: [json.exception.parse_error";
        QTest::newRow("non-JSON file: update")
            << QByteArray("{\"t\":[") << "update"
            << "t"
            << "1" << QByteArray(R"({"a":1})") << QByteArray() << kUnchanged << "Error in update: ";
        QTest::newRow("non-JSON file: delete")
            << QByteArray("") << "delete"
            << "t"
            << "1" << QByteArray() << QByteArray() << kUnchanged << "Error in delete: ";
        // Text that parses but has the wrong shape gets the store's own message instead of the
        // parser's.
        QTest::newRow("top level that is not an object") << QByteArray("[]") << "get"
                                                         << "t"
                                                         << "" << QByteArray() << QByteArray("null") << kUnchanged
                                                         << "Error in get: The store's top level is not a JSON object";
        QTest::newRow("table that is not an array") << QByteArray(R"({"t":{}})") << "post"
                                                    << "t"
                                                    << "" << QByteArray(R"({"id":"1"})") << QByteArray() << kUnchanged
                                                    << "Error in post: Table t is not a JSON array";
        QTest::newRow("element that is not an object")
            << QByteArray(R"({"t":[1]})") << "get"
            << "t"
            << "1" << QByteArray() << QByteArray("null") << kUnchanged
            << "Error in get: Table t holds an element that is not an object";
        // The byte FF cannot occur in UTF-8. It sits in a record the post does not touch, yet the
        // post still fails and leaves the file alone.
        QTest::newRow("invalid UTF-8 is an error, not a repair")
            << QByteArray("{\"t\":[{\"id\":\"\xFF\"}]}") << "post"
            << "t"
            << "" << QByteArray(R"({"id":"2"})") << QByteArray() << kUnchanged << "Error in post: ";
    }
    void operation() {
        QFETCH(QByteArray, initial);
        QFETCH(QString, op);
        QFETCH(QString, table);
        QFETCH(QString, id);
        QFETCH(QByteArray, arg);
        QFETCH(QByteArray, result);
        QFETCH(QByteArray, after);
        QFETCH(QString, console);

        QTemporaryDir dir;
        MemorySecretStore secrets;
        OFFDB db(dir.path(), secrets);
        const QString path = db._getFilePath();
        QCOMPARE(path, dir.path() + QStringLiteral("/database.json"));
        // The file appears only after the store was constructed, so the store has to look at it
        // when the operation runs.
        if (initial != kNoFile) writeFile(path, initial);

        // Capturing starts after the setup, so the lines counted belong to the operation alone.
        ConsoleCapture capture;
        Json got;
        if (op == QLatin1String("get")) got = test::await(db.get(table, id));
        if (op == QLatin1String("post")) {
            // A refusal comes out of the await as an exception. It is turned into text here so
            // that it can be compared like any other result.
            try {
                test::await(db.post(table, Json::parse(arg.toStdString())));
            } catch (const Error &e) {
                got = "refused: " + e.message().toStdString();
            }
        }
        if (op == QLatin1String("change")) {
            // The record it is given (checked) becomes `arg`.
            const Json replacement = Json::parse(arg.toStdString());
            // The callback ignores the record it receives and returns a copy of `replacement`;
            // parsing the argument "null" gives the null that means no change.
            test::await(db.change(table, id, [replacement](Json) { return replacement; }));
        }
        if (op == QLatin1String("update")) test::await(db.update(table, id, Json::parse(arg.toStdString())));
        if (op == QLatin1String("delete")) test::await(db.del(table, id));

        // The refusal is compared as a plain string, since dump() would put quotes around it. If
        // post was not refused, `got` is still null and get<std::string>() throws, which fails the
        // row.
        if (result.startsWith("refused: "))
            QCOMPARE(QString::fromStdString(got.get<std::string>()), QString::fromUtf8(result));
        else if (!result.isEmpty())
            QCOMPARE(QString::fromStdString(got.dump()), QString::fromUtf8(result));
        QCOMPARE(readFile(path), after == kUnchanged ? initial : after);
        const QStringList lines = capture.lines();
        if (console.isEmpty()) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join(u'\n')));
        } else {
            // Only the start is compared, because the rest of a parser message varies with the
            // input.
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().startsWith(console), qPrintable(lines.first()));
        }
    }

    void anUnreadableFileStaysUnreadable() {
        QTemporaryDir dir;
        MemorySecretStore secrets;
        OFFDB db(dir.path(), secrets);
        writeFile(db._getFilePath(), "{\"t\":[{\"id\":\"1\"}]}");
        // A good read comes first, so the store has had content it could wrongly go on serving
        // once the file is broken.
        QCOMPARE(jsonToText(test::await(db.get(QStringLiteral("t"), QStringLiteral("1")))["id"]), QStringLiteral("1"));
        // Broken behind the store's back: every later operation fails the same way.
        writeFile(db._getFilePath(), "garbage!");
        ConsoleCapture capture;
        QVERIFY(test::await(db.get(QStringLiteral("t"), QStringLiteral("1"))).is_null());
        test::await(db.post(QStringLiteral("t"), j("{'id': '2'}")));
        QVERIFY(test::await(db.get(QStringLiteral("t"), QString())).is_null());
        QCOMPARE(readFile(db._getFilePath()), QByteArray("garbage!"));
        // One line for each of the three failed operations: get, post, get.
        QCOMPARE(capture.lines().size(), 3);
    }

    // After a series of changes the file holds exactly the content, whichever records were
    // written anew and whichever kept their earlier written form.
    void fileMatchesTheContentAfterManyChanges() {
        QTemporaryDir dir;
        MemorySecretStore secrets;
        OFFDB db(dir.path(), secrets);
        for (const char *id : {"A", "B", "C", "D"}) {
            test::await(db.post(QStringLiteral("t"), Json{{"id", id}, {"v", 0}}));
        }
        test::await(db.post(QStringLiteral("users"), j("{'id': '1', 'api_key': 'K1', 'name': 'n'}")));
        // Each update moves its record to the end. From A B C D, updating A gives B C D A,
        // deleting C gives B D A, updating B gives D A B, and posting E gives D A B E.
        test::await(db.update(QStringLiteral("t"), QStringLiteral("A"), j("{'v': 1}")));
        test::await(db.del(QStringLiteral("t"), QStringLiteral("C")));
        // This update does not mention api_key, so the key must survive it even though the file
        // holds only "" in its place.
        test::await(db.update(QStringLiteral("users"), QStringLiteral("1"), j("{'name': 'm'}")));
        test::await(db.update(QStringLiteral("t"), QStringLiteral("B"), j("{'w': [1, 2]}")));
        test::await(db.post(QStringLiteral("t"), j("{'id': 'E'}")));

        const QByteArray expected = R"({"t":[{"id":"D","v":0},{"id":"A","v":1},{"id":"B","v":0,"w":[1,2]},{"id":"E"}],)"
                                    R"("users":[{"id":"1","api_key":"","name":"m"}]})";
        QCOMPARE(readFile(db._getFilePath()), expected);
        // A second store has none of the first one's memory, so K1 can only come from the secret
        // store.
        OFFDB again(dir.path(), secrets);
        QCOMPARE(jsonToText(test::await(again.get(QStringLiteral("users"), QStringLiteral("1")))["api_key"]),
                 QStringLiteral("K1"));
    }

    // Callers start operations without awaiting them; each still sees every change called
    // before it.
    void operationsRunInCallOrderWithoutAwaiting() {
        QTemporaryDir dir;
        MemorySecretStore secrets;
        OFFDB db(dir.path(), secrets);
        for (int i = 0; i < 30; ++i)
            db.post(QStringLiteral("t"), Json{{"id", std::to_string(i)}});
        // Thirty posts make ids 0 to 29. Moving 0 to the end and deleting 1 leaves 29 records,
        // with 2 first and 0 last.
        db.update(QStringLiteral("t"), QStringLiteral("0"), j("{'moved': true}"));
        db.del(QStringLiteral("t"), QStringLiteral("1"));
        // Awaiting this last call is enough, since it runs after everything called before it.
        const Json all = test::await(db.get(QStringLiteral("t"), QString()));
        QCOMPARE(int(all.size()), 29);
        QCOMPARE(jsonToText(all[0]["id"]), QStringLiteral("2"));
        QCOMPARE(jsonToText(all.back()["id"]), QStringLiteral("0"));
        QVERIFY(all.back()["moved"] == true);

        // One post not awaited, then a get at once.
        db.post(QStringLiteral("users"), j("{'id': '9'}"));
        QCOMPARE(test::await(db.get(QStringLiteral("users"), QString())).size(), 1u);
    }

    // A store closed while its operations are under way (a screen's store going with the
    // program): they end quietly instead of touching freed memory.
    void closingWithOperationsUnderWay() {
        QTemporaryDir dir;
        MemorySecretStore secrets;
        // Held by pointer so that the store can be destroyed in the middle of the test.
        auto db = std::make_unique<OFFDB>(dir.path(), secrets);
        ConsoleCapture capture;
        for (int i = 0; i < 5; ++i)
            db->post(QStringLiteral("t"), Json{{"id", std::to_string(i)}});
        auto pending = db->get(QStringLiteral("t"), QString());
        db.reset();
        // Runs the event loop so that late completions get their chance to arrive after the store
        // has gone.
        QTest::qWait(200);
        QVERIFY(capture.lines().isEmpty());
        OFFDB again(dir.path(), secrets); // whatever was written is a whole file
        // How many posts got written is left open. An array, even an empty one, shows that the
        // file parses; a half-written file would give null.
        QVERIFY(test::await(again.get(QStringLiteral("t"), QString())).is_array());
    }

    void changesMadeBehindTheStoresBackAreSeen() {
        QTemporaryDir dir;
        MemorySecretStore secrets;
        OFFDB db(dir.path(), secrets);
        test::await(db.post(QStringLiteral("t"), j("{'id': '1'}")));
        writeFile(db._getFilePath(), R"({"t":[{"id":"1","edited":"by hand, longer"}]})");
        QCOMPARE(jsonToText(test::await(db.get(QStringLiteral("t"), QStringLiteral("1")))["edited"]),
                 QStringLiteral("by hand, longer"));
        // With the file gone, the store must start again from {} and not bring the old record back
        // from memory.
        QFile::remove(db._getFilePath());
        QVERIFY(test::await(db.get(QStringLiteral("t"), QStringLiteral("1"))).is_null());
        QCOMPARE(readFile(db._getFilePath()), QByteArray("{}"));
    }

    void protectedMembersLiveInTheSecretStore() {
        QTemporaryDir dir;
        MemorySecretStore secrets;
        {
            OFFDB db(dir.path(), secrets);
            // The posts are not awaited; the get below follows them in call order and so waits for
            // them.
            db.post(QStringLiteral("users"), j("{'id': '123456', 'api_key': 'AIzaSECRET-1', 'name': 'a'}"));
            db.post(QStringLiteral("questionnaires"), j("{'id': '77', 'password': 'lock-pass', 'locked': 'true'}"));
            // Protection goes by table and member together: an api_key in chats is ordinary data
            // and stays in the file.
            db.post(QStringLiteral("chats"), j("{'id': '5', 'api_key': 'not protected here'}"));
            const Json user = test::await(db.get(QStringLiteral("users"), QStringLiteral("123456")));
            QCOMPARE(jsonToText(user["api_key"]), QStringLiteral("AIzaSECRET-1"));
        }
        // The path is built by hand because the store went out of scope with the block above.
        const QByteArray file = readFile(dir.filePath(QStringLiteral("database.json")));
        QVERIFY(!file.contains("AIzaSECRET-1"));
        QVERIFY(!file.contains("lock-pass"));
        QVERIFY(file.contains(R"({"id":"123456","api_key":"","name":"a"})"));
        QVERIFY(file.contains(R"("password":"")"));
        QVERIFY(file.contains("not protected here"));
        // A secret is filed under table/id/member, so users, 123456 and api_key give
        // users/123456/api_key.
        QCOMPARE(secrets.entries().value(QStringLiteral("users/123456/api_key")), QStringLiteral("AIzaSECRET-1"));
        QCOMPARE(secrets.entries().value(QStringLiteral("questionnaires/77/password")), QStringLiteral("lock-pass"));

        // A new process (a new store over the same file and secret store) gets whole records.
        OFFDB again(dir.path(), secrets);
        QCOMPARE(jsonToText(test::await(again.get(QStringLiteral("users"), QStringLiteral("123456")))["api_key"]),
                 QStringLiteral("AIzaSECRET-1"));
        // Reading a whole table fills the secrets in too, not only reading by id.
        QCOMPARE(jsonToText(test::await(again.get(QStringLiteral("questionnaires"), QString()))[0]["password"]),
                 QStringLiteral("lock-pass"));

        // Changing the key replaces the secret; the file still holds "".
        test::await(again.update(QStringLiteral("users"), QStringLiteral("123456"), j("{'api_key': 'AIzaNEW-2'}")));
        QCOMPARE(secrets.entries().value(QStringLiteral("users/123456/api_key")), QStringLiteral("AIzaNEW-2"));
        QVERIFY(!readFile(again._getFilePath()).contains("AIzaNEW-2"));

        // Deleting the record takes its secret with it.
        test::await(again.del(QStringLiteral("users"), QStringLiteral("123456")));
        QVERIFY(!secrets.entries().contains(QStringLiteral("users/123456/api_key")));
    }

    // A store file written by an older version with the key in clear: the key is served, and
    // the next write moves it out of the file.
    void aKeyInClearMovesToTheSecretStoreOnTheNextWrite() {
        QTemporaryDir dir;
        MemorySecretStore secrets;
        OFFDB db(dir.path(), secrets);
        writeFile(db._getFilePath(), R"({"users":[{"id":"1","api_key":"OLD-CLEAR"}]})");
        QCOMPARE(jsonToText(test::await(db.get(QStringLiteral("users"), QStringLiteral("1")))["api_key"]),
                 QStringLiteral("OLD-CLEAR"));
        // The update names only `name`, yet writing the record also moves its key out of the file.
        test::await(db.update(QStringLiteral("users"), QStringLiteral("1"), j("{'name': 'x'}")));
        QVERIFY(!readFile(db._getFilePath()).contains("OLD-CLEAR"));
        // The file no longer holds the key, so this read has to get it from the secret store.
        QCOMPARE(jsonToText(test::await(db.get(QStringLiteral("users"), QStringLiteral("1")))["api_key"]),
                 QStringLiteral("OLD-CLEAR"));
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestOffdb)
#include "test_offdb.moc"
