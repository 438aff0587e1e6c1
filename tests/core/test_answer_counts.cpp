// The answer counts of the questionnaire screen: the tallies equal the counts and lines that
// each question's block shows (answerCounts, countLines), whether counted at once or on a
// worker thread; a count under way gives way to newer questions and ends unseen when its
// screen goes.

#include "core/app_context.h"
#include "core/research/answer_count_workflow.h"
#include "test_context.h"
#include "test_util.h"

#include <QHash>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

using namespace tolvane;
using tolvane::test::j;

namespace {

Json entry(const char *type, Json responses) {
    Json q = Json::object();
    q["type"] = type;
    q["question"] = "Q";
    q["responses"] = std::move(responses);
    return q;
}

// Questions with `n` submissions each: a choice, a multiple choice and an open question whose
// answers all differ, and one question without answers.
std::shared_ptr<const Json> shared(Json questions) {
    return std::make_shared<const Json>(std::move(questions));
}

Json survey(int n, const std::string &tag = "") {
    Json choice = Json::array(), multiple = Json::array(), open = Json::array();
    for (int i = 0; i < n; ++i) {
        choice.push_back(i % 3 ? "Yes" : "No");
        multiple.push_back(i % 2 ? Json::array({"A", "C"}) : Json::array({"B"}));
        open.push_back("Answer " + tag + std::to_string(i));
    }
    return Json::array({entry("option", choice), entry("checkbox", multiple), entry("openEnded", open),
                        entry("option", Json::array())});
}

// The counts as each block made them before: every answer item as text (answerItems), the
// distinct texts in the order of their first occurrence.
AnswerCounts countedOneByOne(const Json &entry) {
    AnswerCounts counts;
    QHash<QString, qsizetype> position;
    for (const QString &item : answerItems(entry)) {
        const auto found = position.constFind(item);
        if (found == position.cend()) {
            position.insert(item, counts.labels.size());
            counts.labels << item;
            counts.values << 1.0;
        } else {
            counts.values[*found] += 1.0;
        }
    }
    return counts;
}

// What each block showed before: the counts and lines of the entry, none for an entry
// without answers.
void compareWithEntries(const QList<AnswerTally> &tallies, const Json &questions) {
    QCOMPARE(tallies.size(), qsizetype(questions.size()));
    for (qsizetype i = 0; i < tallies.size(); ++i) {
        const Json &q = questions[size_t(i)];
        const Json &responses = member(q, "responses");
        const bool answered = responses.is_array() && !responses.empty();
        QCOMPARE(tallies[i].answered, answered);
        const AnswerCounts counts = answered ? countedOneByOne(q) : AnswerCounts();
        QCOMPARE(tallies[i].counts.labels, counts.labels);
        QCOMPARE(tallies[i].counts.values, counts.values);
        QCOMPARE(tallies[i].lines, answered ? countLines(counts) : QStringList());
    }
}

} // namespace

class TestAnswerCounts : public QObject {
    Q_OBJECT
private slots:
    // The counts read in this locale whatever the machine's.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void tallies_data() {
        QTest::addColumn<QString>("responses");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("first occurrence order") << "['B','A','B']" << true << QStringList{"- B : 2", "- A : 1"};
        QTest::newRow("list answers count each item")
            << "[['X','Y'],['Y']]" << true << QStringList{"- X : 1", "- Y : 2"};
        QTest::newRow("numbers and null as text") << "[1,'1',null]" << true << QStringList{"- 1 : 2", "- null : 1"};
        QTest::newRow("a text and a list of the same text")
            << "['ü',['ü','x'],true]" << true << QStringList{"- ü : 2", "- x : 1", "- true : 1"};
        QTest::newRow("an empty list answer") << "[[]]" << true << QStringList{};
        QTest::newRow("no answers") << "[]" << false << QStringList{};
        QTest::newRow("not a list") << "'Yes'" << false << QStringList{};
        QTest::newRow("missing") << "" << false << QStringList{};
    }
    void tallies() {
        QFETCH(QString, responses);
        QFETCH(bool, answered);
        QFETCH(QStringList, lines);
        Json q = entry("option", Json());
        if (responses.isEmpty())
            q.erase("responses");
        else
            q["responses"] = j(responses.toUtf8().constData());
        const Json questions = Json::array({q});
        const QList<AnswerTally> tallies = tallyAnswers(questions);
        QCOMPARE(tallies.size(), 1);
        QCOMPARE(tallies[0].answered, answered);
        QCOMPARE(tallies[0].lines, lines);
        compareWithEntries(tallies, questions);
        QVERIFY(tallyAnswers(j("{'questions':[]}")).isEmpty());
    }

    // Few answers are counted before count() returns; many on a worker, with the same result.
    void countsAtOnceOrOnWorker() {
        test::TestContext ctx;
        AnswerCountWorkflow counter(*ctx.context);
        QSignalSpy finished(&counter, &AnswerCountWorkflow::finished);

        const Json few = survey(10);
        QVERIFY(answerVolume(few) <= kInlineCountLimit);
        counter.count(shared(few));
        QCOMPARE(finished.count(), 1);
        QVERIFY(counter.ready());
        compareWithEntries(counter.tallies(), few);

        const Json many = survey(5000);
        QVERIFY(answerVolume(many) > kInlineCountLimit);
        counter.count(shared(many));
        QVERIFY(!counter.ready());
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.count(), 2);
        QVERIFY(counter.ready());
        compareWithEntries(counter.tallies(), many);
        QCOMPARE(counter.tallies()[2].lines.size(), 5000);
        QCOMPARE(counter.tallies()[0].lines, (QStringList{"- No : 1,667", "- Yes : 3,333"}));
    }

    // Questions given while a count runs are what is reported: the older count is dropped,
    // whether the newer questions are counted on the worker or at once.
    void newerQuestionsWin() {
        test::TestContext ctx;
        AnswerCountWorkflow counter(*ctx.context);
        QSignalSpy finished(&counter, &AnswerCountWorkflow::finished);
        const Json second = survey(4000, "second ");
        counter.count(shared(survey(6000, "first ")));
        counter.count(shared(second));
        QVERIFY(finished.wait(20000));
        QTest::qWait(50);
        QCOMPARE(finished.count(), 1);
        compareWithEntries(counter.tallies(), second);

        const Json few = survey(3, "few ");
        counter.count(shared(survey(6000)));
        counter.count(shared(few));
        QCOMPARE(finished.count(), 2);
        QVERIFY(QTest::qWaitFor([&] { return !counter.running(); }, 20000));
        QTest::qWait(50);
        QCOMPARE(finished.count(), 2);
        compareWithEntries(counter.tallies(), few);
    }

    // The screen goes while its count runs: nothing is reported and nothing is touched.
    void ownerGoneMidCount() {
        test::TestContext ctx;
        auto *counter = new AnswerCountWorkflow(*ctx.context);
        QPointer<AnswerCountWorkflow> watch(counter);
        int reported = 0;
        QObject::connect(counter, &AnswerCountWorkflow::finished, [&] { ++reported; });
        counter->count(shared(survey(20000)));
        QTest::qWait(1);
        delete counter;
        QVERIFY(!watch);
        // The worker finishes, and the run resumes and ends.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(100);
        QCOMPARE(reported, 0);
    }
};

QTEST_MAIN(TestAnswerCounts)
#include "test_answer_counts.moc"
