/*
 * Exercises the functions that turn questionnaire records, server replies and typed text into the
 * shapes the program stores, sends or shows. JSON goes in as text, and results are compared as
 * text, as values or as a thrown Error, so no server takes part. The publishing cases chain calls
 * on one record: normaliseForPublishing changes it in place, and firstPublicationBody then builds
 * a separate body from it. Other cases cover merged downloads, previews, row texts, share links
 * and QR codes, the last read back by an external program where one is installed.
 */
#include "core/base/error.h"
#include "core/research/publishing.h"
#include "core/research/question_entries.h"
#include "core/research/questionnaire_prompt.h"
#include "core/research/share_links.h"
#include "core/settings/settings.h"
#include "test_util.h"

#include <QFile>
#include <QImage>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;
using tolvane::test::j;

namespace {
// Prints strings inside lists and objects without quotes, so the boolean true and the text "true"
// look alike; where the type matters, a test has to check it separately.
QString text(const Json &value) {
    return jsonToText(value);
}
} // namespace

class TestResearchRules : public QObject {
    Q_OBJECT
private slots:
    void generationPrompt() {
        const QString prompt = aiGuide(QStringLiteral("A survey of farmers\nin two regions"));
        const QStringList lines = prompt.split(u'\n');
        // 43 instruction lines, the request's two lines, and the empty text after the last line feed.
        QCOMPARE(lines.size(), 43 + 2 + 1);
        QCOMPARE(lines[0], QStringLiteral("You are a Questionnaire Agent."));
        // The blank at the end belongs to the expected line; an editor that strips trailing spaces
        // from the prompt would break this.
        QCOMPARE(lines[1], QStringLiteral("Your task is to generate questionnaires in strict JSON format only. "));
        QCOMPARE(lines[6], QStringLiteral("  \"id\": \"(auto-generate a unique number id for the questionnaire) 7 "
                                          "characters long only numbers\","));
        QCOMPARE(lines[13], QStringLiteral("    { "));
        QCOMPARE(lines[30], QStringLiteral("   - Sex "));
        QCOMPARE(lines[35], QString::fromUtf8(
                                "4. For 'option' type, include 2\u20135 options unless the user specifies otherwise."));
        QCOMPARE(lines[41], QString());
        QCOMPARE(lines[42], QStringLiteral("User request:"));
        // Indices 0 to 42 are the instructions, so the request's two lines land at 43 and 44 and
        // the empty last text at 45.
        QCOMPARE(lines[43], QStringLiteral("A survey of farmers"));
        QCOMPARE(lines[44], QStringLiteral("in two regions"));
        QVERIFY(prompt.endsWith(QStringLiteral("User request:\nA survey of farmers\nin two regions\n")));
        // The request is not trimmed.
        QVERIFY(aiGuide(QStringLiteral("  x ")).endsWith(QStringLiteral("User request:\n  x \n")));
    }

    void serverIds_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<qint64>("number"); // -1: not a number
        QTest::newRow("digits") << R"("1234567")" << qint64(1234567);
        QTest::newRow("leading zeros") << R"("000042")" << qint64(42);
        QTest::newRow("a JSON number") << "42" << qint64(42);
        QTest::newRow("letters") << R"("12a")" << qint64(-1);
        QTest::newRow("empty") << R"("")" << qint64(-1);
        QTest::newRow("real") << "42.5" << qint64(-1);
        QTest::newRow("spaces are not trimmed here") << R"(" 42")" << qint64(-1);
        QTest::newRow("null") << "null" << qint64(-1);
        // The server's rule: no sign, nothing beyond 64 bits.
        QTest::newRow("a plus sign") << R"("+42")" << qint64(-1);
        QTest::newRow("a minus sign") << R"("-42")" << qint64(-1);
        QTest::newRow("a negative JSON number") << "-42" << qint64(-1);
        // One more than the largest qint64, 9223372036854775807, so it must be refused and not
        // wrap to a negative id.
        QTest::newRow("beyond 64 bits") << R"("9223372036854775808")" << qint64(-1);
    }
    void serverIds() {
        QFETCH(QString, id);
        QFETCH(qint64, number);
        // No valid id is negative, which leaves -1 free to mark the rows where serverId has to
        // throw.
        if (number < 0) {
            QVERIFY_THROWS_EXCEPTION(Error, serverId(parseJson(id)));
        } else {
            QCOMPARE(serverId(parseJson(id)), number);
        }
    }

    // Unlike serverId, the parser for typed ids drops surrounding blanks and reports bad input as
    // an empty optional instead of throwing: " 42 " gives 42 here, while serverId refuses " 42".
    void typedIds() {
        QCOMPARE(parseTypedId(QStringLiteral(" 42 ")), std::optional<qint64>(42));
        QCOMPARE(parseTypedId(QStringLiteral("12a")), std::optional<qint64>());
        QCOMPARE(parseTypedId(QString()), std::optional<qint64>());
    }

    void splitOptions_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("options");
        // Splitting at the commas gives " a ", " b", "", "c " and an empty end; trimming and
        // dropping the empty pieces leaves a, b, c.
        QTest::newRow("spaces, doubled and trailing commas") << " a , b,,c ," << QStringList{"a", "b", "c"};
        QTest::newRow("duplicates kept") << "x,x" << QStringList{"x", "x"};
        QTest::newRow("only commas") << " , ," << QStringList{};
    }
    void splitOptions() {
        QFETCH(QString, text);
        QFETCH(QStringList, options);
        // The namespace is needed: inside the class the plain name finds this test slot, not the
        // function under test.
        QCOMPARE(tolvane::splitOptions(text), options);
    }

    void normalisation() {
        Json record = j("{'id': '1', 'questions': [{'id': 'a', 'location': {}, 'summary': null},"
                        " {'id': 'b', 'responses': ['x'], 'options': ['x'], 'summary': {'totalResponses': 1}}],"
                        " 'locked': 'true', 'location': null}");
        normaliseForPublishing(record);
        // The question's own location is dropped, its null summary becomes an empty object, and
        // the missing lists are added behind the existing members.
        QCOMPARE(text(record["questions"][0]), QStringLiteral("{id: a, summary: {}, responses: [], options: []}"));
        QCOMPARE(text(record["questions"][1]["summary"]), QStringLiteral("{totalResponses: 1}"));
        QCOMPARE(text(record["location"]), QStringLiteral("[]"));
        QCOMPARE(text(record["locked"]), QStringLiteral("true")); // kept
        // A missing flag is filled in as false, whereas one already present, like locked above,
        // keeps its value.
        QCOMPARE(text(record["gpsEnabled"]), QStringLiteral("false"));

        Json noList = j("{'id': '2', 'questions': 'oops'}");
        normaliseForPublishing(noList);
        // Anything but a list under questions is replaced by an empty one, so later steps can loop
        // over it without checking its type.
        QVERIFY(noList["questions"] == Json::array());
    }

    void firstPublicationSendsTheQuestionnaireWithoutAnswers() {
        // Null and an error object both mean the server holds no such record. An object with an id
        // means it does, and a list is neither, so it throws rather than risk a wrong choice
        // between the two ways to publish.
        QVERIFY(isFirstPublication(Json()));
        QVERIFY(isFirstPublication(j("{'error': 'not found'}")));
        QVERIFY(!isFirstPublication(j("{'id': '1'}")));
        QVERIFY_THROWS_EXCEPTION(Error, isFirstPublication(j("[{'id': '1'}]")));

        Json record =
            j("{'id': '1', 'questions': [{'id': 'a', 'location': {}, 'responses': ['x'], 'responseIds': ['s1']}],"
              " 'pendingSubmissions': ['s1'], 'publishQueued': 'true'}");
        // Records hold location as JSON text, not as a list, so the test stores it in that form
        // before normalising.
        record["location"] = dumpCompact(j("[{'submissionId': 's1'}]"));
        normaliseForPublishing(record);
        const Json body = firstPublicationBody(record);
        QVERIFY(body["questions"].is_string());
        // The body carries questions as one compact JSON text. The answer x and its id s1 are gone
        // from it, while the empty lists stay as members.
        QCOMPARE(text(body["questions"]),
                 QStringLiteral(R"([{"id":"a","responses":[],"responseIds":[],"summary":{},"options":[]}])"));
        QVERIFY(record["questions"].is_array()); // the record in memory keeps its list and answers
        QCOMPARE(text(record["questions"][0]["responses"]), QStringLiteral("[x]"));
        QCOMPARE(text(body["location"]), QStringLiteral("[]"));
        QCOMPARE(text(body["locked"]), QStringLiteral("false"));
        // Both members only track what this computer has yet to send, so neither may reach the
        // server.
        QVERIFY(!body.contains("pendingSubmissions"));
        QVERIFY(!body.contains("publishQueued"));
    }

    // For a questionnaire the server already has, questions go without responses and responseIds,
    // and the answers travel apart in submissions, each as a pair of question id and answer.
    void publicationBodyCarriesQuestionsWithoutAnswers() {
        const Json record = j("{'id': '1', 'locked': true, 'gpsEnabled': 'false', 'pendingSubmissions': ['s'],"
                              " 'questions': [{'id': 'a', 'question': 'Q', 'responses': ['x'], 'responseIds': ['s'], "
                              "'summary': {'details': 'd'}}]}");
        const Json body = publicationBody(record, j("[{'entry': {'submissionId': 's'}, 'answers': [['a', 'x']]}]"));
        QCOMPARE(text(body["questions"]), QStringLiteral("[{id: a, question: Q, summary: {details: d}}]"));
        QCOMPARE(text(body["submissions"][0]["answers"]), QStringLiteral("[[a, x]]"));
        QCOMPARE(text(body["locked"]), QStringLiteral("true"));
        // The record held a boolean; text() prints true for either type, so only this line shows
        // that the body sends a string.
        QVERIFY(body["locked"].is_string());
        // Pins the whole set of members: a further field slipping into the body fails here even if
        // the checks above still pass.
        QCOMPARE(int(body.size()), 4);
    }

    void waitingSubmissions() {
        Json record = j("{'pendingSubmissions': ['a', 'b', 'c']}");
        QCOMPARE(waitingCount(record), 3);
        // Ids that are not waiting are ignored: taking a, c and unknown out of a, b, c leaves b
        // alone.
        markPublished(record, {"a", "c", "unknown"});
        QCOMPARE(text(record["pendingSubmissions"]), QStringLiteral("[b]"));
        QCOMPARE(waitingCount(j("{}")), 0);
        // The third part appears only while something waits; the rows without pending submissions
        // further down end after the respondents.
        QCOMPARE(questionnaireRowSubtitle(record),
                 QStringLiteral("Questions: 0  |  Respondents: 0  |  1 waiting to be published"));
    }

    // A download of a questionnaire held here: the server's questions and submissions that
    // this computer lacks join it; what it has stays as it is.
    void downloadMergesIntoTheRecordHeldHere() {
        Json local = j("{'id': '5', 'locked': 'false', 'pendingSubmissions': ['mine'],"
                       " 'questions': [{'id': 'a', 'question': 'Local text', 'responses': ['x'], 'responseIds': "
                       "['mine'], 'summary': {'details': 'local'}}]}");
        local["location"] = dumpCompact(j("[{'userId': 'u1', 'timestamp': 't1', 'submissionId': 'mine'}]"));
        Json server =
            j("{'id': '5', 'locked': 'true',"
              " 'questions': [{'id': 'a', 'question': 'Server text', 'responses': ['x', 'y'], 'responseIds': ['mine', "
              "'theirs'], 'summary': {}},"
              "               {'id': 'b', 'question': 'Added there', 'responses': ['z'], 'responseIds': ['theirs']}]}");
        server["location"] = dumpCompact(j("[{'userId': 'u1', 'timestamp': 't1', 'submissionId': 'mine'},"
                                           " {'userId': 'u2', 'timestamp': 't2', 'submissionId': 'theirs'}]"));
        // The submission "mine" is on both sides and must not be counted or added twice; only
        // "theirs" is new here.
        QCOMPARE(mergeDownload(local, server), 1);
        QCOMPARE(text(local["questions"][0]["question"]), QStringLiteral("Local text"));
        QCOMPARE(text(local["questions"][0]["summary"]), QStringLiteral("{details: local}"));
        // Answers are matched by the id at the same position in responseIds, so x under "mine" is
        // not repeated and y joins with "theirs". Both lists must grow together or the pairing is
        // lost.
        QCOMPARE(text(local["questions"][0]["responses"]), QStringLiteral("[x, y]"));
        QCOMPARE(text(local["questions"][0]["responseIds"]), QStringLiteral("[mine, theirs]"));
        QCOMPARE(text(local["questions"][1]["responses"]), QStringLiteral("[z]"));
        QCOMPARE(int(parseJson(local["location"].get<std::string>()).size()), 2);
        // The lock is the exception to keeping local values: false here becomes the server's true.
        QCOMPARE(text(local["locked"]), QStringLiteral("true"));
        // Merging does not clear the waiting list, even though the server's copy already contains
        // "mine"; that is left to markPublished.
        QCOMPARE(text(local["pendingSubmissions"]), QStringLiteral("[mine]"));
        // A second download adds nothing.
        QCOMPARE(mergeDownload(local, server), 0);
        QCOMPARE(text(local["questions"][0]["responses"]), QStringLiteral("[x, y]"));
    }

    void downloads_data() {
        QTest::addColumn<QString>("reply");
        // "none" expects an empty optional, while "[]" expects a record whose question list is
        // empty.
        QTest::addColumn<QString>("questions"); // "none": no record
        QTest::newRow("object with questions text") << "{\"id\":\"5\",\"questions\":\"[{\\\"id\\\":\\\"a\\\"}]\"}"
                                                    << "[{id: a}]";
        QTest::newRow("first element of a list") << R"([{"id":"5","questions":"[]"},{"id":"6"}])"
                                                 << "[]";
        // Unreadable questions do not cost the whole record: it is still returned, with an empty
        // list.
        QTest::newRow("questions text not JSON") << R"({"id":"5","questions":"not json"})"
                                                 << "[]";
        QTest::newRow("blank questions text") << R"({"id":"5","questions":"  "})"
                                              << "[]";
        QTest::newRow("questions missing") << R"({"id":"5"})"
                                           << "[]";
        QTest::newRow("questions already a list") << R"({"id":"5","questions":[1]})"
                                                  << "[1]";
        QTest::newRow("null") << "null"
                              << "none";
        QTest::newRow("empty object") << "{}"
                                      << "none";
        QTest::newRow("empty list") << "[]"
                                    << "none";
        QTest::newRow("list of non-objects") << "[1]"
                                             << "none";
        QTest::newRow("error object") << R"({"error":"Record not found"})"
                                      << "none";
    }
    void downloads() {
        QFETCH(QString, reply);
        QFETCH(QString, questions);
        const auto record = downloadedRecord(parseJson(reply));
        if (questions == QLatin1String("none")) {
            QVERIFY(!record);
        } else {
            // QVERIFY leaves the function when it fails, so the dereferences below never meet an
            // empty optional.
            QVERIFY(record);
            QCOMPARE(text((*record)["questions"]), questions);
            QCOMPARE(text((*record)["id"]), QStringLiteral("5"));
        }
    }

    void usableQuestionnaires_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("usable");
        QTest::newRow("good") << R"({"id":"1234567","questions":[]})" << true;
        // The id has to be text made of digits. A JSON number is refused here although serverId
        // accepts one.
        QTest::newRow("numeric id") << R"({"id":1234567,"questions":[]})" << false;
        QTest::newRow("id with letters") << R"({"id":"Q-1","questions":[]})" << false;
        // Questions as JSON text are fine in a server download but not here, where the reply must
        // hold a real list.
        QTest::newRow("questions not a list") << R"({"id":"1","questions":"[]"})" << false;
        QTest::newRow("error object") << R"({"error":"Gemini API failed: 429 - quota"})" << false;
        QTest::newRow("a list") << "[]" << false;
    }
    void usableQuestionnaires() {
        QFETCH(QString, reply);
        QFETCH(bool, usable);
        // An empty reason is how the function says the reply can be used.
        QCOMPARE(unusableQuestionnaireReason(parseJson(reply)).isEmpty(), usable);
    }

    void rows_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("full") << R"({"name":"Water","questions":[{},{}],"respondents":"40"})"
                              << "Water"
                              << "Questions: 2  |  Respondents: 40";
        QTest::newRow("missing name and respondents") << R"({"id":"1"})"
                                                      << "Unnamed"
                                                      << "Questions: 0  |  Respondents: 0";
        QTest::newRow("numeric respondents") << R"({"name":"A","respondents":12})"
                                             << "A"
                                             << "Questions: 0  |  Respondents: 12";
    }
    void rows() {
        QFETCH(QString, record);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QCOMPARE(questionnaireRowTitle(parseJson(record)), title);
        QCOMPARE(questionnaireRowSubtitle(parseJson(record)), subtitle);
    }

    void preview() {
        const QStringList lines = questionnairePreview(QStringLiteral(
            R"({"id":"1","name":"Health","questions":[{"question":"Age?","type":"option","options":["<20","20+"]},)"
            R"({"question":"Why?","type":"openEnded","options":[]},null]})"));
        // The second question has an empty options list and so gets no "Options:" heading. The
        // null third one still takes its number, with question and type left blank.
        const QStringList expected = {"Questionnaire: Health",
                                      "ID: 1",
                                      "Respondents: ",
                                      "\x1e",
                                      "Questions:",
                                      "1. Age?",
                                      "   Type: option",
                                      "   Options:",
                                      "   - <20",
                                      "   - 20+",
                                      "2. Why?",
                                      "   Type: openEnded",
                                      "3. ",
                                      "   Type: "};
        QCOMPARE(lines, expected);
        // With no questions, the five heading lines remain, from "Questionnaire:" down to
        // "Questions:".
        QCOMPARE(questionnairePreview(QStringLiteral(R"({"error":"x"})")).size(), 5);
        QVERIFY_THROWS_EXCEPTION(Error, questionnairePreview(QStringLiteral("Here is your JSON: {")));
        // A number in the question list throws, unlike the null accepted above.
        QVERIFY_THROWS_EXCEPTION(Error, questionnairePreview(QStringLiteral(R"({"questions":[1]})")));
    }

    void shareLinks() {
        // The page's address: the public address when set, else the database address's origin.
        struct Case {
            const char *publicUrl, *databaseUrl, *expected;
        } cases[] = {
            {"", "http://127.0.0.1:8470/database.php", "http://127.0.0.1:8470/q/CODE"},
            {"https://survey.example.org/", "http://10.0.0.2:8470/database.php", "https://survey.example.org/q/CODE"},
            {" https://example.org/tolvane// ", "", "https://example.org/tolvane/q/CODE"},
            {"", "https://user:pw@db.example.org/api/database.php?x=1", "https://db.example.org/q/CODE"},
        };
        for (const Case &c : cases) {
            Settings settings;
            settings.publicUrl = QString::fromUtf8(c.publicUrl);
            settings.databaseUrl = QString::fromUtf8(c.databaseUrl);
            QCOMPARE(shareUrl(settings, QStringLiteral("CODE")), QString::fromUtf8(c.expected));
        }

        // A fixed locale keeps the digit grouping in "1,200" the same on every machine.
        const QLocale en(QLocale::English, QLocale::UnitedKingdom);
        QCOMPARE(linkState(j("{'open':true,'takesAnswers':true,'answers':1}"), en),
                 QStringLiteral("Open · 1 answer through the web"));
        // The link is still open but its 1200 answers have reached the limit, so the wording
        // follows takesAnswers and not open alone.
        QCOMPARE(linkState(j("{'open':true,'takesAnswers':false,'answers':1200,'maxAnswers':1200}"), en),
                 QStringLiteral("No longer taking answers · 1,200 answers through the web · at most 1,200"));
        // Only the beginning is compared, because the closing time printed after it depends on the
        // time zone.
        QVERIFY(linkState(j("{'open':false,'takesAnswers':false,'answers':0,'closes':1800000000}"), en)
                    .startsWith(QStringLiteral("Closed · 0 answers through the web · closes ")));

        // The link shown: the newest that takes answers, else the newest.
        QVERIFY(currentLink(j("[{'id':1,'takesAnswers':true},{'id':2,'takesAnswers':false}]"))["id"] == Json(1));
        QVERIFY(currentLink(j("[{'id':1,'takesAnswers':false},{'id':2,'takesAnswers':false}]"))["id"] == Json(2));
        QVERIFY(currentLink(Json::array()).is_null());

        // A QR code: square, a whole number of modules with the quiet border, black on white.
        const QImage qr = qrCode(QStringLiteral("https://survey.example.org/q/AAAAAAAAAAAAAAAAAAAAAA"), 4);
        QVERIFY(!qr.isNull());
        QCOMPARE(qr.width(), qr.height());
        QCOMPARE(qr.width() % 4, 0);
        // Four pixels per module, less a quiet border of four modules on each side. A symbol of 33
        // modules, for example, is (33 + 8) × 4 = 164 pixels wide, and 164 / 4 - 8 gives 33 again.
        const int modules = qr.width() / 4 - 8;
        QCOMPARE((modules - 17) % 4, 0); // a QR version's size: 17 + 4 × version
        QCOMPARE(qr.pixelColor(0, 0), QColor(Qt::white));
        // Pixel 16 is the first one past the border, four modules of four pixels each.
        QCOMPARE(qr.pixelColor(4 * 4, 4 * 4), QColor(Qt::black)); // the finder pattern's corner
        // Even the largest QR version holds fewer than 3000 bytes, so this text cannot fit and the
        // result is a null image.
        QVERIFY(qrCode(QString(8000, u'x')).isNull());
        // ...and a reader reads the address back (zbar, from Debian's zbar-tools).
        if (QFile::exists(QStringLiteral("/usr/bin/zbarimg"))) {
            QTemporaryDir dir;
            const QString file = dir.filePath(QStringLiteral("qr.png"));
            // Mixed case, digits, "_" and "-" make sure the code keeps each character exactly.
            const QString url = QStringLiteral("https://survey.example.org/q/Zx9_-AAAAAAAAAAAAAAAAA");
            QVERIFY(qrCode(url, 3).save(file));
            QProcess zbar;
            // With --raw the reader prints the bare content without the symbol type in front, and
            // -q leaves out its statistics; trimmed() then removes the line feed.
            zbar.start(QStringLiteral("/usr/bin/zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
            QVERIFY(zbar.waitForFinished(30000));
            QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), url);
        }
    }
};

// QImage, unlike QPixmap, works without a GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(TestResearchRules)
#include "test_research_rules.moc"
