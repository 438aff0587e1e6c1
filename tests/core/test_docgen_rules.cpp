// The document generator's and the AI chat's rules: prompts, plan reading, the retry
// wrapper, generated documents, chat records and reply handling.

#include "core/ai/ai_chat.h"
#include "core/ai/model_replies.h"
#include "core/base/error.h"
#include "core/docgen/doc_generation.h"
#include "core/export/zip_writer.h"
#include "test_util.h"

#include <QElapsedTimer>
#include <QTest>

using namespace tolvane;
using tolvane::test::j;

// Makes EntryMark usable as a test data column: marks_data() stores it in a QVariant and marks()
// fetches it back, and both need the type declared to Qt. The macro specialises a Qt template, so
// it has to stay outside any namespace and use the qualified name.
Q_DECLARE_METATYPE(tolvane::EntryMark)

namespace {

// Compared word for word with the last line of the sample in planningPrompt(), so a change to the
// prompt's wording has to be repeated here.
const QString kNoPipes = QStringLiteral(
    "IMPORTANT: Do NOT use symbols like \"|\" (pipe), Markdown tables, or any special characters. Respond only with "
    "plain text or valid JSON format. Avoid Markdown formatting entirely.");

} // namespace

// Qt Test runs each private slot as a test. A slot with a partner named with _data runs once for
// each row that the partner adds, and QFETCH finds a column by its name and type, so a renamed or
// retyped column must change in both functions.
class TestDocgenRules : public QObject {
    Q_OBJECT
private slots:
    // The planning prompt is the JSON text of three members in order; the guide has eleven
    // lines, the sample fourteen and a final line feed.
    void planningPrompt() {
        // The blanks at the start and the line feed and blanks at the end must be gone from
        // userPrompt, while the inner quotes stay.
        const QString text = prompt(QStringLiteral("  A business plan for a \"bakery\"\n  "));
        const Json object = parseJson(text);
        QVERIFY(object.is_object());
        QStringList keys;
        // The order is read from the parsed object. An object that sorted its keys would give
        // guide, sample, userPrompt, so the comparison also holds Json to keeping the order of the
        // text.
        for (auto it = object.begin(); it != object.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, (QStringList{"guide", "userPrompt", "sample"}));
        QCOMPARE(jsonToText(object["userPrompt"]), QStringLiteral("A business plan for a \"bakery\""));
        // Compact JSON: quotes and line feeds escaped, no spaces between members.
        QVERIFY(text.startsWith(QStringLiteral("{\"guide\":\"You are a helpful AI assistant")));
        // One match covers the end of guide, all of userPrompt and the start of sample. It shows
        // that the sample travels as an escaped string, not as a nested object.
        QVERIFY(text.contains(
            QStringLiteral("\",\"userPrompt\":\"A business plan for a \\\"bakery\\\"\",\"sample\":\"{\\n")));

        // Eleven pieces mean ten line feeds and none at the end, since a closing one would add an
        // empty twelfth piece.
        const QStringList guide = jsonToText(object["guide"]).split(QLatin1Char('\n'));
        QCOMPARE(guide.size(), 11);
        QCOMPARE(guide[1], QString());
        QCOMPARE(guide[2], QStringLiteral("1. Understand what documents they need (e.g., business plan,  profile,  "
                                          "policies,legal documents, etc)."));
        QCOMPARE(guide[8], QStringLiteral("   - A placeholder status: \"pending\""));
        QCOMPARE(guide[10], QStringLiteral("5. Always reply in the following JSON structure:"));

        const QString sample = jsonToText(object["sample"]);
        QVERIFY(sample.endsWith(QLatin1Char('\n')));
        // The final line feed is cut off first; otherwise split() would return a fifteenth, empty
        // line.
        const QStringList sampleLines = sample.chopped(1).split(QLatin1Char('\n'));
        QCOMPARE(sampleLines.size(), 14);
        QCOMPARE(sampleLines[5], QStringLiteral("      \"filePath\",\"<Path of the file will be saved\","));
        QCOMPARE(sampleLines[6], QStringLiteral("      \"fileExtension\":<generated File Extension\","));
        QCOMPARE(sampleLines[8], QStringLiteral("      \"content\":\"\","));
        QCOMPARE(sampleLines[13], kNoPipes);
    }

    void documentPromptExact() {
        // The doubled backslash leaves \n for the JSON parser, which turns it into a real line
        // feed. Description and content therefore each take two lines in the prompt. The status
        // does not appear in the expected text.
        const Json task =
            j("{'title': 'Business Plan', 'description': 'Plan for\\ntwo years', 'content': 'Intro\\nMarket',"
              " 'status': 'pending'}");
        // The quoted title comes from the task, while "Bakery" is the second argument of
        // documentPrompt().
        const QString expected =
            QStringLiteral("You are a professional Word document writer.\nIMPORTANT: Write the document in Markdown "
                           "(CommonMark with GitHub tables). Do NOT use HTML.") +
            QStringLiteral("\nWrite a formal Word document titled \"Business Plan\" for \"Bakery\".\n"
                           "\n---\n\n") +
            QString::fromUtf8("📌 Description:\nPlan for\ntwo years\n\n📑 Structure:\nIntro\nMarket\n\n"
                              "---\n\n📄 Formatting Rules:\n"
                              "- Use # for the document's title and ## or ### for its sections and subsections.\n"
                              "- Use - for bullet points and 1. 2. 3. for numbered steps; indent a nested item by "
                              "two spaces.\n"
                              "- Put figures and comparisons in Markdown tables: a header row, a |---| line, then "
                              "one row per line.\n"
                              "- Use **bold** for important terms and *italic* for emphasis.\n"
                              "- Put any code in fenced code blocks (```).\n"
                              "- Make text well detailed as much as you can.\n"
                              "- Separate paragraphs with an empty line.\n"
                              "- Do not wrap the whole document in a code block.\n\n---\n\n✍️ Now write the full "
                              "document:\n");
        QCOMPARE(documentPrompt(task, QStringLiteral("Bakery")), expected);
        // Counts the line feeds of the expected literal, not of the prompt, so it catches a slip
        // made while editing the literal. The two added ones are those inside the description and
        // the structure.
        QCOMPARE(expected.count(QLatin1Char('\n')), 27 + 2); // 27 lines, two of them spanning two
    }

    void promptValues_data() {
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("structure");
        QTest::newRow("all present") << "{'title':'T','description':'D','content':'C'}"
                                     << "T"
                                     << "D"
                                     << "C";
        QTest::newRow("nothing") << "{}"
                                 << "Untitled"
                                 << "No description."
                                 << "No content.";
        // A JSON null counts as a missing member for all three values.
        QTest::newRow("nulls") << "{'title':null,'description':null,'content':null}"
                               << "Untitled"
                               << "No description."
                               << "No content.";
        // An empty string is a value of its own: only a missing or null content becomes "No
        // content."
        QTest::newRow("empty content kept") << "{'content':''}"
                                            << "Untitled"
                                            << "No description."
                                            << "";
        // initialValue goes before content when both hold text.
        QTest::newRow("outline copied") << "{'content':'C','initialValue':'Outline'}"
                                        << "Untitled"
                                        << "No description."
                                        << "Outline";
        // Unlike an empty content, an empty initialValue counts as not set, so the structure is
        // taken from content.
        QTest::newRow("empty outline falls back") << "{'content':'C','initialValue':''}"
                                                  << "Untitled"
                                                  << "No description."
                                                  << "C";
        // A document that was already generated can serve as a task: without an initialValue, its
        // old text becomes the structure.
        QTest::newRow("generated document") << "{'fileName':'Plan','title':'Plan','content':'Old text'}"
                                            << "Plan"
                                            << "No description."
                                            << "Old text";
        // A number is turned into text and does not lead to the "Untitled" default.
        QTest::newRow("number title") << "{'title':7}"
                                      << "7"
                                      << "No description."
                                      << "No content.";
    }
    void promptValues() {
        QFETCH(QString, task);
        // The byte array behind this pointer lives until the end of the statement, which covers
        // the parsing.
        const Json t = j(task.toUtf8().constData());
        QTEST(taskTitle(t), "title");
        QTEST(taskDescription(t), "description");
        QTEST(taskStructure(t), "structure");
    }

    // The error column decides what a row expects: empty means parsePlan() must succeed, "*"
    // accepts any message, and other text must match the message exactly. Name and tasks are
    // compared only when parsing succeeds.
    void plans_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("name"); // empty: fails
        QTest::addColumn<int>("tasks");
        QTest::addColumn<QString>("error");
        // The code fence around the JSON has to be removed before parsing.
        QTest::newRow("fenced") << "```json\n{\"name\":\"Bakery\",\"tasks\":[{\"title\":\"A\"},{\"title\":\"B\"}]}\n```"
                                << "Bakery" << 2 << "";
        QTest::newRow("no name") << "{\"tasks\":[{\"title\":\"A\"}]}"
                                 << "No Name" << 1 << "";
        // The single task is an empty object and still counts, so parsePlan() does not ask for a
        // title.
        QTest::newRow("null name") << "{\"name\":null,\"tasks\":[{}]}"
                                   << "No Name" << 1 << "";
        QTest::newRow("number name") << "{\"name\":12,\"tasks\":[{}]}"
                                     << "12" << 1 << "";
        QTest::newRow("empty tasks") << "{\"name\":\"X\",\"tasks\":[]}"
                                     << "" << 0 << "No tasks generated.";
        QTest::newRow("no tasks") << "{\"name\":\"X\"}"
                                  << "" << 0 << "No tasks generated.";
        QTest::newRow("null tasks") << "{\"tasks\":null}"
                                    << "" << 0 << "No tasks generated.";
        // A value of the wrong type gets its own message, which ends with the value found; an
        // absent, null or empty list shares "No tasks generated."
        QTest::newRow("tasks not a list") << "{\"tasks\":\"many\"}"
                                          << "" << 0 << "The plan's tasks are not a list: many";
        // Prose before the JSON is not skipped, even though the object after it is well formed.
        QTest::newRow("not JSON") << "Here is your plan: {\"tasks\":[]}"
                                  << "" << 0 << "*";
    }
    void plans() {
        QFETCH(QString, reply);
        QFETCH(QString, name);
        QFETCH(int, tasks);
        QFETCH(QString, error);
        try {
            const Plan plan = parsePlan(reply);
            // Reaching this line means parsePlan() returned, which is wrong for a row that names
            // an error.
            QVERIFY2(error.isEmpty(), "expected a failure");
            QCOMPARE(plan.name, name);
            QCOMPARE(int(plan.tasks.size()), tasks);
        } catch (const Error &e) {
            // For a row that should succeed, the text of the unexpected error becomes the failure
            // message.
            QVERIFY2(!error.isEmpty(), qPrintable(e.message()));
            if (error != QLatin1String("*")) QCOMPARE(e.message(), error);
        }
    }

    // The generated text lands at the task's position when any entry has its title (any
    // letter case); an untitled task keeps its entry.
    void placing_data() {
        QTest::addColumn<QString>("documents");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("placed");
        const QString three = "[{'title':'Plan'},{'title':'Profile'},{'title':'Policy'}]";
        QTest::newRow("own entry") << three << 1 << "Profile" << true;
        // The entry is found despite the letter case and is replaced whole, so it then carries the
        // spelling "POLICY" of the generated document.
        QTest::newRow("case differs") << three << 2 << "POLICY" << true;
        // Position 1 exists, but no entry has the title "Untitled", so nothing is written.
        QTest::newRow("untitled keeps entry") << "[{'title':'Plan'},{'content':''}]" << 1 << "Untitled" << false;
        // The title exists at position 0, but the valid positions of three entries are 0 to 2, so
        // 3 is refused.
        QTest::newRow("position out of range") << three << 3 << "Plan" << false;
    }
    void placing() {
        QFETCH(QString, documents);
        QFETCH(int, position);
        QFETCH(QString, title);
        QFETCH(bool, placed);
        Json docs = j(documents.toUtf8().constData());
        // A separate copy, so that a refused placement can be shown to have changed nothing.
        const Json before = docs;
        const Json generated = generatedDocument(title, QStringLiteral("text"));
        QCOMPARE(placeGeneratedDocument(docs, position, generated), placed);
        if (placed) {
            QVERIFY(docs[size_t(position)] == generated);
            // Comparing the dumped text also fixes the member order. Both %1 marks take the same
            // title, which works unescaped because the titles in the table hold no quotes.
            QCOMPARE(QString::fromStdString(generated.dump()),
                     QStringLiteral("{\"fileName\":\"%1\",\"title\":\"%1\",\"content\":\"text\"}").arg(title));
        } else {
            QVERIFY(docs == before);
        }
    }

    void records() {
        const Json docs = Json::array({generatedDocument(QStringLiteral("A"), QStringLiteral("x"))});
        // A new record carries an id but no type.
        QCOMPARE(QString::fromStdString(chatRecord(QStringLiteral("0123456789"), QStringLiteral("Plan"), docs).dump()),
                 QStringLiteral("{\"id\":\"0123456789\",\"title\":\"Plan\",\"generatedDocs\":[{\"fileName\":\"A\","
                                "\"title\":\"A\",\"content\":\"x\"}]}"));
        // A rewrite is the reverse: it has no id but sets the type to "doc", and an empty list is
        // still written out as [].
        QCOMPARE(QString::fromStdString(chatRewrite(QStringLiteral("Plan"), Json::array()).dump()),
                 QStringLiteral("{\"title\":\"Plan\",\"generatedDocs\":[],\"type\":\"doc\"}"));
        QVERIFY(isCodeChat(j("{'type':'code'}")));
        QVERIFY(!isCodeChat(j("{'type':'doc'}")));
        // A record without a type is not a code chat, which matters because chatRecord() writes
        // none.
        QVERIFY(!isCodeChat(j("{}")));
    }

    void marks_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("generating");
        QTest::addColumn<bool>("hasContent");
        QTest::addColumn<EntryMark>("mark");
        // An entry before the selected one is done because it has content, even while the run goes
        // on.
        QTest::newRow("before the selected one") << 0 << 1 << true << true << EntryMark::Done;
        // Only the selected entry shows as working, and only during a run.
        QTest::newRow("selected, being written") << 1 << 1 << true << false << EntryMark::Working;
        QTest::newRow("selected, written") << 1 << 1 << false << true << EntryMark::Done;
        QTest::newRow("after the selected one") << 2 << 1 << true << false << EntryMark::Pending;
        // Content alone is not enough: an entry after the selected one stays pending.
        QTest::newRow("after, not generating") << 2 << 1 << false << true << EntryMark::Pending;
        // A failed run leaves documents without content: never a done mark over an empty pane.
        QTest::newRow("selected, failed") << 1 << 1 << false << false << EntryMark::Pending;
        QTest::newRow("before the selected one, failed") << 0 << 1 << false << false << EntryMark::Pending;
    }
    void marks() {
        QFETCH(int, index);
        QFETCH(int, current);
        QFETCH(bool, generating);
        QFETCH(bool, hasContent);
        QFETCH(EntryMark, mark);
        QCOMPARE(entryMark(index, current, generating, hasContent), mark);
    }

    void exportNames() {
        // One document for each source of a name: fileName, then title, then neither.
        const Json docs = j("[{'fileName':'Overview','content':'a'},{'title':'B','content':'b'},{'content':'c'}]");
        QStringList titled;
        for (const TitledText &doc : titledDocuments(docs))
            titled << doc.title + u'=' + doc.text;
        QCOMPARE(titled, (QStringList{"Overview=a", "B=b", "untitled=c"}));
        QCOMPARE(firstDocumentName(docs), QStringLiteral("Overview"));
        QCOMPARE(firstDocumentName(Json::array()), QStringLiteral("document"));
        // firstDocumentName() does not fall back to the title: it throws for a first document
        // without fileName, whereas documentFileName() below accepts the title.
        QVERIFY_THROWS_EXCEPTION(Error, firstDocumentName(j("[{'title':'A'}]")));
        QCOMPARE(documentFileName(docs[0]), QStringLiteral("Overview"));
        QCOMPARE(documentFileName(docs[1]), QStringLiteral("B"));
        QCOMPARE(documentFileName(docs[2]), QStringLiteral("untitled"));
    }

    void zipNamesWithExtension_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("entry");
        QTest::newRow("bare extension") << "main"
                                        << "py"
                                        << "main.py";
        // The dot is not doubled when the extension already brings one.
        QTest::newRow("dotted extension") << "main"
                                          << ".py"
                                          << "main.py";
        QTest::newRow("no extension") << "README"
                                      << ""
                                      << "README";
        QTest::newRow("title's own extension wins") << "main.py"
                                                    << "txt"
                                                    << "main.py";
        // Each slash becomes an underscore and the dots stay, so "/../sh" turns into "_.._sh"
        // after the joining dot, and the entry name holds no path separator.
        QTest::newRow("unsafe extension") << "x"
                                          << "/../sh"
                                          << "x._.._sh";
    }
    void zipNamesWithExtension() {
        QFETCH(QString, title);
        QFETCH(QString, extension);
        QTEST(zipEntryName(title, extension), "entry");
    }

    // Fails twice, then succeeds: two notices (2 left, then 1 left), three attempts.
    void retryRule() {
        int calls = 0;
        QStringList notices;
        // The capture lives in the lambda object, not in the coroutine, so flaky must outlive
        // every task it starts. An Error thrown in the body is stored in the task and thrown again
        // where it is awaited.
        auto flaky = [&calls]() -> QCoro::Task<QString> {
            ++calls;
            if (calls < 3) throw Error(QStringLiteral("boom %1").arg(calls));
            co_return QStringLiteral("ok");
        };
        auto notice = [&notices](const QString &text) { notices << text; };
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(test::await(retry(flaky, notice, 30)), QStringLiteral("ok"));
        QCOMPARE(calls, 3);
        QCOMPARE(notices, (QStringList{"Retrying... (2 left)", "Retrying... (1 left)"}));
        // The pause before each repeat happened (coarse timers may fire a few percent early).
        QVERIFY(clock.elapsed() >= 50);

        // From -10 the counter reaches -9, -8 and -7 in three attempts, all below 3, so every one
        // fails. "boom -7" then proves that there was no fourth attempt and that the last error
        // arrives unchanged.
        calls = -10;
        notices.clear();
        try {
            test::await(retry(flaky, notice, 1));
            QFAIL("expected the third failure to pass through");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QStringLiteral("boom -7"));
        }
        // The final failure adds no notice, since no repeat follows it.
        QCOMPARE(notices.size(), 2);
    }

    void chatKnowledge() {
        const QString contact =
            contactParagraph(QStringLiteral("+252 61 000 / hi@maker.example"), QStringLiteral("1 Main Road"));
        const QString text = chatPrompt(QStringLiteral("What is \"Tolvane\"?"), QStringLiteral("Maker Ltd"), contact);
        const QStringList lines = text.split(QLatin1Char('\n'));
        // The developer's name is inserted with no full stop after it, and the sentence runs
        // straight on.
        QCOMPARE(lines[4],
                 QStringLiteral("Tolvane AI Assistant is a Windows and Android app developed by Maker Ltd It "
                                "helps users collect analyze and generate insights from data It is useful for "
                                "universities NGOs institutions and organizations that need efficient data "
                                "management"));
        QCOMPARE(lines[16], QStringLiteral("Support decision making with data analysis in multiple fields"));
        QCOMPARE(lines.mid(17, 6),
                 (QStringList{"", "Our Contact: +252 61 000 / hi@maker.example", "", "Address: 1 Main Road", "",
                              "Users can also use their own ai api key from Google AI Studio"}));
        // The question goes in as typed. Its inner quotes are not escaped, unlike in the planning
        // prompt, because this prompt is plain text and not JSON.
        QVERIFY(
            text.endsWith(QStringLiteral("collect and analyze data quickly and easily \"What is \"Tolvane\"?\"\n")));
        QVERIFY(text.startsWith(QStringLiteral("guide: you are an ai assistant")));
    }
};

// The class is declared in this source file, so moc's output has to be included after it; without
// that the program would not link.
QTEST_MAIN(TestDocgenRules)
#include "test_docgen_rules.moc"
