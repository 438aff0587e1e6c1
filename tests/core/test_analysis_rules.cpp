// The rules behind the responses, summaries and the report that need no window: answer
// items and counts, table and chart texts, the summary prompt, the report request and text,
// and the export names.

#include "core/research/response_counts.h"
#include "core/research/summaries.h"
#include "core/research/summary_report.h"
#include "test_util.h"

#include <QTest>

using namespace tolvane;
using tolvane::test::j;

// Checks the text and number rules of the analysis code by calling free functions on small JSON
// records and comparing exact results. A function ending in _data fills a table, and Qt Test then
// runs its partner of the same name once per row. The records are written with single quotes and
// read through j(). Expected numbers use en_US grouping and decimals, so the default locale is
// shared state: initTestCase sets it, and the one test that changes it has to put it back.
class TestAnalysisRules : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test. Without it, "1,000" and "33.3%" below would
    // depend on the regional settings of the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // labels and values run in parallel: values[i] is how often labels[i] occurs in items. The
    // values are doubles although they hold whole counts.
    void counts_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<double>>("values");
        QTest::newRow("first occurrence order") << "{'responses':['A','B','A']}" << QStringList{"A", "B", "A"}
                                                << QStringList{"A", "B"} << QList<double>{2, 1};
        // A list answer gives one item per chosen option, so two submissions become three items
        // here: X once and Y twice.
        QTest::newRow("checkbox lists flattened")
            << "{'type':'checkbox','responses':[['X','Y'],['Y']]}" << QStringList{"X", "Y", "Y"}
            << QStringList{"X", "Y"} << QList<double>{1, 2};
        // This entry has no type, so flattening follows from the shape of the answer and not from
        // 'checkbox'. Counts are per item: two submissions give a sum of four.
        QTest::newRow("two answers of two options")
            << "{'responses':[['A','B'],['A','B']]}" << QStringList{"A", "B", "A", "B"} << QStringList{"A", "B"}
            << QList<double>{2, 2};
        // A null answer is counted under the text "null", not skipped, and a list may mix numbers
        // and texts.
        QTest::newRow("values as text") << "{'responses':[1, true, null, [2, 'x']]}"
                                        << QStringList{"1", "true", "null", "2", "x"}
                                        << QStringList{"1", "true", "null", "2", "x"} << QList<double>{1, 1, 1, 1, 1};
        // Counting compares the item texts, so the number 7 and the text '7' share one label with
        // the value 2, while the item list keeps both.
        QTest::newRow("number and its text count together")
            << "{'responses':[7,'7']}" << QStringList{"7", "7"} << QStringList{"7"} << QList<double>{2};
        // This row and the next two hold the rule for unusable input: no responses, responses that
        // are no list, or an entry that is null give empty results and no exception.
        QTest::newRow("missing") << "{}" << QStringList{} << QStringList{} << QList<double>{};
        QTest::newRow("not a list") << "{'responses':'A'}" << QStringList{} << QStringList{} << QList<double>{};
        QTest::newRow("not an entry") << "null" << QStringList{} << QStringList{} << QList<double>{};
    }
    void counts() {
        QFETCH(QString, entry);
        QFETCH(QStringList, items);
        QFETCH(QStringList, labels);
        QFETCH(QList<double>, values);
        // The pointer from qPrintable is valid until this statement ends, so the text must be
        // parsed here and the pointer not kept.
        const Json e = j(qPrintable(entry));
        QCOMPARE(answerItems(e), items);
        const AnswerCounts counts = answerCounts(e);
        QCOMPARE(counts.labels, labels);
        QCOMPARE(counts.values, values);
    }

    void countLinesAndHeading() {
        QCOMPARE(countLines(answerCounts(j("{'responses':['A','B','A']}"))), (QStringList{"- A : 2", "- B : 1"}));
        // The index counts from 0 and the heading from 1, so index 0 reads "Question 1". The
        // entry's own 'text', as in the next check, replaces that numbered line.
        QCOMPARE(responsesHeading(j("{'question':'Tap water?'}"), 0), QStringLiteral("Question 1\nTap water?"));
        QCOMPARE(responsesHeading(j("{'text':'Intro','question':'Q'}"), 4), QStringLiteral("Intro\nQ"));
        // Without a question there is no second line and no trailing line break. Index 2 gives
        // "Question 3".
        QCOMPARE(responsesHeading(j("{}"), 2), QStringLiteral("Question 3"));
    }

    // Pie is the default when chartType is missing, but 'Bar Or Pie' does not count as a pie, so a
    // search for "Pie" inside the text would break this. An entry without a type still has a
    // chart; 'openEnded' has none.
    void chartKinds() {
        QVERIFY(drawsPie(j("{}")));
        QVERIFY(drawsPie(j("{'chartType':'Pie'}")));
        QVERIFY(!drawsPie(j("{'chartType':'Bar'}")));
        QVERIFY(!drawsPie(j("{'chartType':'Bar Or Pie'}")));
        QVERIFY(hasChart(j("{'type':'option'}")));
        QVERIFY(hasChart(j("{'type':'checkbox'}")));
        QVERIFY(hasChart(j("{}")));
        QVERIFY(!hasChart(j("{'type':'openEnded'}")));
    }

    void tableTexts_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("percent");
        // 2 / 3 is 66.67 percent, shown as 67%. With the 33% of the next row the shares add up to
        // 100.
        QTest::newRow("two of three") << 2.0 << 3.0 << "2"
                                      << "67%";
        QTest::newRow("one of three") << 1.0 << 3.0 << "1"
                                      << "33%";
        // 1 / 8 is exactly 12.5 percent. Rounding half to even would give 12%, so this row fixes
        // half up.
        QTest::newRow("half up") << 1.0 << 8.0 << "1"
                                 << "13%";
        // The count shows 2.5 as 3, yet the share comes from the unrounded value: 2.5 / 5 is 50%,
        // whereas 3 / 5 would be 60%.
        QTest::newRow("count half up") << 2.5 << 5.0 << "3"
                                       << "50%";
        QTest::newRow("all") << 4.0 << 4.0 << "4"
                             << "100%";
        // A total of zero must not be divided by: the share reads 0% even when the value is 3, and
        // the count is still shown.
        QTest::newRow("total zero") << 3.0 << 0.0 << "3"
                                    << "0%";
        QTest::newRow("zero of zero") << 0.0 << 0.0 << "0"
                                      << "0%";
    }
    void tableTexts() {
        QFETCH(double, value);
        QFETCH(double, total);
        QFETCH(QString, count);
        QFETCH(QString, percent);
        QCOMPARE(countText(value), count);
        QCOMPARE(percentText(value, total), percent);
    }

    // Fixes the colours and their order, since a bar or slice gets its colour by position.
    // QColor::name() gives lower-case #rrggbb, which is why the expected texts are in lower case.
    void palette() {
        QStringList names;
        for (const QColor &c : chartPalette())
            names << c.name();
        QCOMPARE(names, (QStringList{"#3f51b5", "#f44336", "#9c27b0", "#2196f3", "#4caf50", "#ff9800", "#00bcd4",
                                     "#9e9e9e", "#000000", "#ffd740"}));
        QCOMPARE(paletteFor(3).size(), 3);
        // The palette has ten colours, so a request for eleven returns ten. Callers must not index
        // the result by the number they asked for; colourAt takes care of the wrap.
        QCOMPARE(paletteFor(11).size(), 10);
        QCOMPARE(paletteFor(0).size(), 0);
        const QList<QColor> ten = paletteFor(11);
        // Index 10 wraps round to 0 in a list of ten; index 9 below is the last colour before the
        // wrap.
        QCOMPARE(colourAt(ten, 10), ten.at(0));
        QCOMPARE(colourAt(ten, 9), QColor(0xff, 0xd7, 0x40));
        // The wrap uses the length of the list passed in, not of the full palette: index 3 in two
        // colours is 3 % 2 = 1, the second one.
        QCOMPARE(colourAt(paletteFor(2), 3), chartPalette().at(1));
    }

    // Counts are whole numbers, and so is every tick: no "0, 0, 1, 2, 2, 3" for small counts.
    void barAxisTicks_data() {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QStringList>("ticks");
        QTest::newRow("no values") << QList<double>{} << QStringList{};
        // Zeros behave like no values: there is no tick, not even a lone 0.
        QTest::newRow("only zeros") << QList<double>{0, 0} << QStringList{};
        QTest::newRow("one answer") << QList<double>{1} << QStringList{"0", "1", "2"};
        QTest::newRow("small counts") << QList<double>{1, 3} << QStringList{"0", "1", "2", "3", "4"};
        // The top must reach 1.2 times the largest value: 5 * 1.2 = 6, so steps of 2 end exactly
        // at 6. For the 7 in the next row, 8.4 is needed and the axis runs on to 10.
        QTest::newRow("five") << QList<double>{5, 2} << QStringList{"0", "2", "4", "6"};
        QTest::newRow("seven") << QList<double>{7} << QStringList{"0", "2", "4", "6", "8", "10"};
        QTest::newRow("tens") << QList<double>{10, 4} << QStringList{"0", "5", "10", "15"};
        // 730 * 1.2 = 876, so steps of 200 end at 1000. The last tick also shows that tick texts
        // carry the thousands separator.
        QTest::newRow("hundreds") << QList<double>{730} << QStringList{"0", "200", "400", "600", "800", "1,000"};
    }
    void barAxisTicks() {
        QFETCH(QList<double>, values);
        QFETCH(QStringList, ticks);
        const BarAxis axis = barAxis(values);
        QStringList shown;
        // A step of zero stands for an axis without ticks and would make this loop endless. The
        // half step added to the top keeps the last tick if the summed steps land slightly above
        // it, without letting another one in.
        if (axis.step > 0)
            for (double v = 0; v <= axis.top + axis.step / 2; v += axis.step)
                shown << wholeNumberText(v);
        QCOMPARE(shown, ticks);
        // The check for an empty list comes first because max_element would return end(), which
        // must not be dereferenced. The 1e-9 absorbs rounding where the top is exactly 1.2 times
        // the largest value, as with 5 and 6.
        if (!values.isEmpty() && axis.top > 0) // the largest bar stays below the top
            QVERIFY(axis.top >= 1.2 * *std::max_element(values.begin(), values.end()) - 1e-9);
    }

    void barTexts() {
        QCOMPARE(barTooltipText(QStringLiteral("Yes"), 3), QStringLiteral("Yes\n3"));
        // The tooltip cuts the fraction off, so 2.9 reads 2. This differs from countText, which
        // rounds 2.5 up to 3.
        QCOMPARE(barTooltipText(QStringLiteral("No"), 2.9), QStringLiteral("No\n2"));
    }

    // Pie shares keep one decimal even when it is zero, unlike the whole percentages of the table.
    // An empty pie, 0 of 0, reads 0.0% and not a failed division.
    void pieLabels() {
        QCOMPARE(pieShareLabel(1, 4), QStringLiteral("25.0%"));
        QCOMPARE(pieShareLabel(2, 4), QStringLiteral("50.0%"));
        QCOMPARE(pieShareLabel(1, 1), QStringLiteral("100.0%"));
        QCOMPARE(pieShareLabel(1, 3), QStringLiteral("33.3%"));
        QCOMPARE(pieShareLabel(2, 3), QStringLiteral("66.7%"));
        QCOMPARE(pieShareLabel(0, 0), QStringLiteral("0.0%"));
    }

    // Counts and shares read in the user's locale, as every other number does.
    void countsInTheLocale() {
        // The functions called below take no locale argument, so the default locale is the way to
        // reach them.
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        const QString counted = countLines(answerCounts(j("{'responses':['A','B','A']}"))).join(u'|');
        // The texts are collected before anything is compared. 1047.4 rounds to 1.047 with a
        // German dot for thousands, and a third reads 33,3% with a decimal comma.
        const QStringList texts{countText(1047.4), percentText(1, 8), pieShareLabel(1, 3),
                                barTooltipText(QStringLiteral("Ja"), 2500), counted};
        // The locale goes back before the comparison, because a failing QCOMPARE returns from the
        // function at once and would leave German numbers to the tests that follow.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(texts, (QStringList{"1.047", "13%", "33,3%", "Ja\n2.500", "- A : 2|- B : 1"}));
    }

    void summaryPromptText() {
        // The text is compared character by character, including the space after "paragraph." and
        // the blank line at the end.
        const QString expected =
            QStringLiteral("You are a Questionnaire Agent.\n"
                           "Your task is to summarize responses in clear text, one paragraph only.\n"
                           "Do not add extra explanations or markdown or any special character.\n"
                           "\n"
                           "Prompt:\n"
                           "You are a Questionnaire Analysis Agent.\n"
                           "Your task is to summarize the following responses into at least one paragraph. \n"
                           "Do not add extra text or explanation.\n"
                           "\n"
                           "Responses:\n"
                           "A\nB\nA\n\n");
        // Answers go in one per line in their given order. The second A stays, as the prompt
        // carries the answers and not their counts.
        QCOMPARE(summaryPrompt({"A", "B", "A"}), expected);
        const Json s = questionSummary(4, QStringLiteral("Most chose tap water."));
        // The keys keep the order in which they were added; sorted keys would put details before
        // totalResponses.
        QCOMPARE(QString::fromStdString(s.dump()),
                 QStringLiteral("{\"totalResponses\":4,\"details\":\"Most chose tap water.\"}"));
    }

    void reportPromptText() {
        // The three questions cover a filled summary, an empty one and none at all. They become an
        // object, {} and null, so each question keeps its place in summaryData.
        const Json record = j("{'id':'1','name':'Survey #1 (2024)','respondents':'20','questions':["
                              "{'question':'Q1','summary':{'totalResponses':4,'details':'Most use wells.'}},"
                              "{'question':'Q2','summary':{}},"
                              "{'question':'Q3'}]}");
        const QString prompt = reportPrompt(record);
        QVERIFY(prompt.startsWith(QStringLiteral("{guide: {purpose: Generate a structured report from summarized "
                                                 "questionnaire responses, including metadata like title and total "
                                                 "respondents., input_format: {title: Survey #1 (2024), "
                                                 "totalRespondents: 20, summaryData: [{totalResponses: 4, details: "
                                                 "Most use wells.}, {}, null]}, output_format: {title: The "
                                                 "questionnaire title provided in input, totalRespondents: Total "
                                                 "number of respondents provided in input, Introduction: ")));
        QVERIFY(prompt.contains(QStringLiteral(
            "Findings: [List of bullet-style insights extracted directly from summaryData], Conclusion: ")));
        QVERIFY(prompt.contains(QStringLiteral(
            "rules: [Always include the questionnaire title and total respondents in the output JSON., Keep the "
            "Introduction, Findings, Conclusion, and Recommendations sections clear and professional., Findings must "
            "be derived from summaryData, rewritten clearly and concisely., Avoid redundancy; group similar details "
            "together if possible., Always respond in valid JSON format.], example: {title: Community Water and "
            "Sanitation Survey, totalRespondents: 8, Introduction: This report summarizes")));
        QVERIFY(
            prompt.endsWith(QStringLiteral("Scale up future surveys to capture broader community perspectives.]}}}")));
        // The prompt looks like JSON but has no quotation marks, so the respondents given as the
        // text '20' print just like a number.
        QVERIFY(!prompt.contains(u'"'));
        // A number stays a number; a record without name or questions prints null and an empty list.
        QVERIFY(reportPrompt(j("{'respondents':12}"))
                    .contains(QStringLiteral("input_format: {title: null, totalRespondents: 12, summaryData: []}")));
        // The request is also checked as JSON, where the order of the keys under "guide" matters,
        // since the prompt lists them in that same order.
        const Json request = reportRequest(record);
        QStringList keys;
        for (auto it = request["guide"].begin(); it != request["guide"].end(); ++it)
            keys << fromStd(it.key());
        QCOMPARE(keys, (QStringList{"purpose", "input_format", "output_format", "rules", "example"}));
    }

    void reportTextBuilt() {
        const Json record = j("{'name':'Water','questions':["
                              "{'summary':{'totalResponses':2,'details':'Wells mostly.'}},"
                              "{'summary':{}},"
                              "{'summary':{'totalResponses':1,'details':'Cost matters.'}}]}");
        // The reply supplies the title, the respondents and the written sections, while the
        // summaries come from the record. The unknown key "extra" is ignored.
        const QString reply = QStringLiteral(
            "{\"title\":\"Water\",\"totalRespondents\":20,\"Introduction\":\"Intro.\",\"Findings\":[\"F1\",\"F2\"],"
            "\"Conclusion\":\"Concl.\",\"Recommendations\":[\"R1\"],\"extra\":1}");
        const QString expected = QStringLiteral("# 📘 Water\n"
                                                "Respondents: 20\n"
                                                "\n"
                                                "## Introduction\nIntro.\n\n"
                                                "## Summaries\n- Wells mostly.\n- No summary yet\n- Cost matters.\n\n"
                                                "## Findings\n- F1\n- F2\n\n"
                                                "## Conclusion\nConcl.\n\n"
                                                "## Recommendations\n- R1\n");
        QCOMPARE(reportText(reply, record), expected);
        // Two empty lists are enough for a reply to be accepted; a missing title or total prints
        // as null.
        const QString bare = QStringLiteral("{\"Findings\":[],\"Recommendations\":[]}");
        QVERIFY(reportText(bare, j("{}")).startsWith(QStringLiteral("# 📘 null\nRespondents: null\n")));
    }

    // Each row breaks one condition: the whole reply must parse as JSON, it must be an object, and
    // both Findings and Recommendations must be lists. Text around a JSON object is enough to
    // fail.
    void reportTextRejects_data() {
        QTest::addColumn<QString>("reply");
        QTest::newRow("not JSON") << "Here is your report: {}";
        QTest::newRow("not an object") << "[1, 2]";
        QTest::newRow("findings not a list") << "{\"Findings\":\"F\",\"Recommendations\":[]}";
        QTest::newRow("recommendations missing") << "{\"Findings\":[]}";
    }
    void reportTextRejects() {
        QFETCH(QString, reply);
        // Any exception derived from std::exception passes, so callers can rely on a throw but not
        // on a particular type.
        QVERIFY_THROWS_EXCEPTION(std::exception, reportText(reply, j("{}")));
    }

    void summaryDetails() {
        QCOMPARE(summaryDetailsOrPlaceholder(j("{'summary':{'details':'D'}}")), QStringLiteral("D"));
        QCOMPARE(summaryDetailsOrPlaceholder(j("{'summary':{}}")), QStringLiteral("No summary yet"));
        QCOMPARE(summaryDetailsOrPlaceholder(j("{}")), QStringLiteral("No summary yet"));
        // An empty text counts as no summary, just like a missing or null one.
        QCOMPARE(summaryDetailsOrPlaceholder(j("{'summary':{'details':''}}")), QStringLiteral("No summary yet"));
        QCOMPARE(summaryDetailsOrPlaceholder(j("{'summary':null}")), QStringLiteral("No summary yet"));
    }

    void exportNames_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("folder");
        // The two names follow different rules: the file name drops punctuation and keeps spaces,
        // while the folder name keeps # and brackets and turns spaces into underscores.
        QTest::newRow("punctuation") << "{'name':'Survey #1 (2024)'}"
                                     << "Survey 1 2024"
                                     << "Survey_#1_(2024)";
        // The folder name stops at the first comma; the file name loses the comma but keeps what
        // follows.
        QTest::newRow("comma") << "{'name':'Water Survey, Nairobi'}"
                               << "Water Survey Nairobi"
                               << "Water_Survey";
        // A missing name leaves the file name empty, but the folder name becomes the text "null".
        QTest::newRow("missing") << "{}"
                                 << ""
                                 << "null";
        QTest::newRow("number") << "{'name':42}"
                                << "42"
                                << "42";
        QTest::newRow("non-ASCII letters") << "{'name':'Café Ñu'}"
                                           << "Caf u"
                                           << "Café_Ñu";
        // In the folder name each slash and each leading dot becomes an underscore, so
        // "../../etc/x" turns into one folder name instead of a path. The dots further in remain.
        QTest::newRow("path") << "{'name':'../../etc/x, y'}"
                              << "etcx y"
                              << "___.._etc_x";
        // The part before the comma is empty, so the folder falls back to "untitled". The file
        // name keeps its leading space.
        QTest::newRow("nothing before the comma") << "{'name':', x'}"
                                                  << " x"
                                                  << "untitled";
        // CON is a reserved device name on Windows, so the folder gets an underscore in front. The
        // file name is returned unchanged.
        QTest::newRow("device name") << "{'name':'CON'}"
                                     << "CON"
                                     << "_CON";
    }
    void exportNames() {
        QFETCH(QString, record);
        QFETCH(QString, file);
        QFETCH(QString, folder);
        const Json r = j(qPrintable(record));
        QCOMPARE(reportFileName(r), file);
        QCOMPARE(reportImageFolderName(r), folder);
        // Image files are numbered from 0, so question_0.png belongs to the question headed
        // "Question 1".
        QCOMPARE(reportImageFileName(0), QStringLiteral("question_0.png"));
        QCOMPARE(reportImageFileName(12), QStringLiteral("question_12.png"));
    }
};

// Creates a QCoreApplication without a GUI, so a test added here cannot open a window. The moc
// file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAnalysisRules)
#include "test_analysis_rules.moc"
