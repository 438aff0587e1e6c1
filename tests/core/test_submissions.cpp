// A questionnaire's submissions: how records written before submissions had ids are named,
// and how a copy takes the submissions and questions of another without losing or doubling
// any. The same code runs in the app and in the backend.

#include "common/submissions.h"
#include "core/json/json.h"
#include "test_util.h"

#include <QRegularExpression>
#include <QTest>
#include <qfloat16.h>
#include <set>
#include <stdexcept>

using namespace tolvane;
using test::j;
namespace sub = tolvane::submissions;

namespace {

QString text(const Json &value) {
    return jsonToText(value);
}

// A record as the app wrote it before submissions had ids: three submissions; question "a"
// answered by all three, "b" (added after the first two) by the last.
Json legacyRecord() {
    Json record = j("{'id': '4242', 'questions': [{'id': 'a', 'responses': ['x', 'y', 'z']},"
                    " {'id': 'b', 'responses': [['p', 'q']]}]}");
    record["location"] = dumpCompact(j("[{'userId': '7', 'timestamp': '2026-01-01 10:00:00.000'},"
                                       " {'userId': '7', 'timestamp': '2026-01-01 10:05:00.000'},"
                                       " {'userId': '8', 'timestamp': '2026-01-02 09:00:00.000'}]"));
    return record;
}

std::vector<std::string> entryIds(const Json &record) {
    std::vector<std::string> ids;
    for (const Json &entry : sub::locationEntries(record))
        ids.push_back(entry.value("submissionId", std::string()));
    return ids;
}

Json wire(const std::string &id, Json answers) {
    Json entry = Json::object();
    entry["userId"] = "9";
    entry["timestamp"] = "2026-02-02 12:00:00.000";
    entry["submissionId"] = id;
    return Json{{"entry", entry}, {"answers", std::move(answers)}};
}

} // namespace

class TestSubmissions : public QObject {
    Q_OBJECT
private slots:
    void newIdsAreRandomUuids() {
        static const QRegularExpression v4(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        const std::string a = sub::newId(), b = sub::newId();
        QVERIFY2(v4.match(QString::fromStdString(a)).hasMatch(), a.c_str());
        QVERIFY(a != b);
    }

    // Every copy of an old record names its submissions alike, whichever form it is in and
    // whatever was added to it since, and pairs each answer with its submission.
    void legacyRecordsAreNamedAlikeEverywhere() {
        Json here = legacyRecord();
        QVERIFY(sub::lacksIds(here["questions"], here["location"]));
        QVERIFY(sub::giveSubmissionIds(here));
        QVERIFY(!sub::lacksIds(here["questions"], here["location"]));
        const auto ids = entryIds(here);
        static const QRegularExpression v5(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        for (const auto &id : ids)
            QVERIFY2(v5.match(QString::fromStdString(id)).hasMatch(), id.c_str());
        QCOMPARE(std::set<std::string>(ids.begin(), ids.end()).size(), std::size_t(3));
        QCOMPARE(here["questions"][0]["responseIds"], Json(ids));
        QCOMPARE(here["questions"][1]["responseIds"], Json::array({ids[2]}));
        QVERIFY(here["location"].is_string());
        // Named once: a second pass changes nothing.
        const Json named = here;
        QVERIFY(!sub::giveSubmissionIds(here));
        QCOMPARE(here, named);

        // The backend's form (questions as JSON text) gets the same names and keeps its form.
        Json server = legacyRecord();
        server["questions"] = dumpCompact(server["questions"]);
        QVERIFY(sub::giveSubmissionIds(server));
        QVERIFY(server["questions"].is_string());
        QCOMPARE(entryIds(server), ids);
        QCOMPARE(parseJson(server["questions"].get<std::string>()), here["questions"]);

        // A copy that took one more answer set before ids existed keeps the first three names.
        Json grown = legacyRecord();
        grown["questions"][0]["responses"].push_back("w");
        Json entries = parseJson(grown["location"].get<std::string>());
        entries.push_back(j("{'userId': '9', 'timestamp': '2026-01-03 08:00:00.000'}"));
        grown["location"] = dumpCompact(entries);
        sub::giveSubmissionIds(grown);
        const auto grownIds = entryIds(grown);
        QCOMPARE(std::vector<std::string>(grownIds.begin(), grownIds.begin() + 3), ids);
        QCOMPARE(text(grown["questions"][0]["responseIds"][3]), QString::fromStdString(grownIds[3]));
        // Another questionnaire's submissions get other names.
        Json other = legacyRecord();
        other["id"] = "4243";
        sub::giveSubmissionIds(other);
        QVERIFY(entryIds(other)[0] != ids[0]);
    }

    // Answers whose location list was lost (a text that was no JSON starts a new one): they
    // get entries of their own at the front, named alike everywhere.
    void answersWithoutEntriesGetEntries() {
        Json record = j("{'id': '1', 'location': 'not json', 'questions': [{'id': 'a', 'responses': ['x', 'y']}, "
                        "{'id': 'b', 'responses': ['z']}]}");
        QVERIFY(sub::giveSubmissionIds(record));
        const Json entries = sub::locationEntries(record);
        QCOMPARE(int(entries.size()), 2);
        QCOMPARE(record["questions"][0]["responseIds"],
                 Json::array({entries[0]["submissionId"], entries[1]["submissionId"]}));
        QCOMPARE(record["questions"][1]["responseIds"], Json::array({entries[1]["submissionId"]}));
        Json again =
            j("{'id': '1', 'questions': [{'id': 'a', 'responses': ['x', 'y']}, {'id': 'b', 'responses': ['z']}]}");
        sub::giveSubmissionIds(again);
        QCOMPARE(sub::locationEntries(again), entries);
        // Nothing to name: nothing changes.
        Json empty = j("{'id': '1', 'questions': [{'id': 'a'}]}");
        QVERIFY(!sub::giveSubmissionIds(empty));
        QVERIFY(!empty.contains("location"));
    }

    // What one copy lacks of another, added twice, is there once; the answers land on their
    // questions by id (7 and "7" differ), each paired with its submission.
    void addingTakesEachSubmissionOnce() {
        Json server = j("{'id': '1', 'questions': [{'id': 'a', 'responses': [], 'responseIds': []}, {'id': 7, "
                        "'responses': [], 'responseIds': []}]}");
        server["location"] = "[]";
        server["questions"] = dumpCompact(server["questions"]);
        const Json batch = Json::array(
            {wire("s1", j("[['a', 'x'], ['7', 'not seven'], ['gone', 'q']]")), wire("s2", j("[[7, ['p', 'q']]]"))});
        QCOMPARE(sub::add(server, batch), (std::vector<std::string>{"s1", "s2"}));
        QCOMPARE(sub::add(server, batch), std::vector<std::string>());
        QCOMPARE(sub::add(server, Json::array({wire("s1", j("[['a', 'changed']]"))})), std::vector<std::string>());
        const Json questions = parseJson(server["questions"].get<std::string>());
        QCOMPARE(text(questions[0]["responses"]), QStringLiteral("[x]"));
        QCOMPARE(text(questions[0]["responseIds"]), QStringLiteral("[s1]"));
        QCOMPARE(text(questions[1]["responses"]), QStringLiteral("[[p, q]]"));
        QCOMPARE(text(questions[1]["responseIds"]), QStringLiteral("[s2]"));
        QCOMPARE(entryIds(server), (std::vector<std::string>{"s1", "s2"}));

        // And back: what the server holds that a copy lacks, in wire form.
        Json copy = j("{'id': '1', 'questions': [{'id': 'a'}, {'id': 7}]}");
        const Json missing = sub::missingFrom(server, sub::idsOf(copy));
        QCOMPARE(int(missing.size()), 2);
        QCOMPARE(text(missing[0]["answers"]), QStringLiteral("[[a, x]]"));
        QCOMPARE(text(missing[1]["answers"]), QStringLiteral("[[7, [p, q]]]"));
        QCOMPARE(int(sub::missingFrom(server, sub::idsOf(server)).size()), 0);
    }

    void addingRefusesWhatIsNoSubmission_data() {
        QTest::addColumn<QString>("batch");
        QTest::newRow("not a list") << "{}";
        QTest::newRow("no entry") << R"([{"answers":[]}])";
        QTest::newRow("no id") << R"([{"entry":{},"answers":[]}])";
        QTest::newRow("id not a text") << R"([{"entry":{"submissionId":5},"answers":[]}])";
        QTest::newRow("empty id") << R"([{"entry":{"submissionId":""},"answers":[]}])";
        QTest::newRow("answers not a list") << R"([{"entry":{"submissionId":"s"},"answers":{}}])";
        QTest::newRow("answer not a pair") << R"([{"entry":{"submissionId":"s"},"answers":[["a"]]}])";
    }
    void addingRefusesWhatIsNoSubmission() {
        QFETCH(QString, batch);
        Json record = j("{'id': '1', 'questions': [{'id': 'a'}]}");
        const Json before = record;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, sub::add(record, parseJson(batch)));
        QCOMPARE(record, before);
    }

    // The questions of a publication: new ones appended without answers, the rest keep what
    // the record has (text, type, options, answers); the summary is taken when asked.
    void mergingQuestions() {
        Json server =
            j("{'id': '1', 'questions': [{'id': 'a', 'question': 'Server text', 'responses': ['old'], 'responseIds': "
              "['s0'], 'summary': {}},"
              " {'id': 'gone', 'question': 'Deleted elsewhere', 'responses': ['kept'], 'responseIds': ['s0']},"
              " {'id': 7, 'question': 'Number id'}]}");
        const Json incoming = j("[{'id': 'a', 'question': 'Local text', 'summary': {'details': 'd'}},"
                                " {'id': '7', 'question': 'Text id', 'responses': ['dropped']},"
                                " {'id': 'new', 'question': 'Added'}]");
        Json withoutSummaries = server;
        sub::mergeQuestions(withoutSummaries, incoming, false);
        QCOMPARE(text(withoutSummaries["questions"][0]["summary"]), QStringLiteral("{}"));
        sub::mergeQuestions(server, incoming, true);
        const Json &q = server["questions"];
        QCOMPARE(int(q.size()), 5);
        QCOMPARE(text(q[0]),
                 QStringLiteral(
                     "{id: a, question: Server text, responses: [old], responseIds: [s0], summary: {details: d}}"));
        QCOMPARE(text(q[1]["responses"]), QStringLiteral("[kept]"));
        QCOMPARE(text(q[2]["question"]), QStringLiteral("Number id"));
        QCOMPARE(text(q[3]), QStringLiteral("{id: 7, question: Text id, responses: [], responseIds: []}"));
        QCOMPARE(text(q[4]["question"]), QStringLiteral("Added"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, sub::mergeQuestions(server, j("{}"), true));
        Json broken = j("{'id': '1', 'questions': 'oops'}");
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, sub::mergeQuestions(broken, incoming, true));
    }
};

QTEST_GUILESS_MAIN(TestSubmissions)
#include "test_submissions.moc"
