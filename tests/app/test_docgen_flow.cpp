// The document generator, the saved chats and the AI chat, driven as a user would, against
// the scripted model server and the real local store.

#include "app/docgen/business_doc_gen.h"
#include "app/docgen/chat_view_page.h"
#include "app/docgen/chats.h"
#include "app/docgen/document_panes.h"
#include "app/frame/my_app.h"
#include "app/pages/gemini_chat_page.h"
#include "app/startup/routes.h"
#include "app/widgets/floating_button.h"
#include "app/widgets/loading_overlay.h"
#include "core/ai/ai_chat.h"
#include "core/ai/output_language.h"
#include "core/app_context.h"
#include "core/store/offdb.h"
#include "core/store/secret_store.h"
#include "recording_desktop.h"
#include "scripted_model_server.h"
#include "test_context.h"
#include "test_util.h"

#include <QAccessible>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace tolvane;
using test::ModelAnswer;
using test::ScriptedModelServer;

namespace {

const QString kChats = QStringLiteral("chats");

Json user() {
    return Json{{"id", "17"},
                {"name", "Ada"},
                {"email", "ada@example.org"},
                {"role", "user"},
                {"api_key", "AIzaSyD-test_key0123456789abcdefghijklm"}};
}

bool isPlanning(const QString &prompt) {
    return prompt.startsWith(QStringLiteral("{\"guide\":"));
}
bool isDocument(const QString &prompt) {
    return prompt.startsWith(QStringLiteral("You are a professional Word document writer."));
}
// The title a document prompt asks for.
QString askedTitle(const QString &prompt) {
    const QString marker = QStringLiteral("Write a formal Word document titled \"");
    const qsizetype from = prompt.indexOf(marker) + marker.size();
    return prompt.mid(from, prompt.indexOf(u'"', from) - from);
}

QString planText(const Json &name, const QStringList &titles) {
    Json plan = Json::object();
    if (!name.is_null()) plan["name"] = name;
    Json tasks = Json::array();
    for (const QString &t : titles)
        tasks.push_back(Json{{"title", toStd(t)},
                             {"filePath", ""},
                             {"fileExtension", "docx"},
                             {"description", toStd(QStringLiteral("About ") + t)},
                             {"content", ""},
                             {"status", "pending"}});
    plan["tasks"] = tasks;
    return QStringLiteral("```json\n") + dumpText(plan) + QStringLiteral("\n```");
}

// Every toast and message the overlay shows, in order, as "kind: text".
struct OverlayLog {
    QStringList items;
    QObject guard;
    explicit OverlayLog(LoadingOverlay &overlay) {
        QObject::connect(&overlay, &LoadingOverlay::presented, &guard,
                         [this](LoadingOverlay::Kind kind, const QString &text) {
                             const char *name = kind == LoadingOverlay::Kind::Message   ? "message"
                                                : kind == LoadingOverlay::Kind::Success ? "success"
                                                : kind == LoadingOverlay::Kind::Error   ? "error"
                                                                                        : "info";
                             items << QString::fromLatin1(name) + QStringLiteral(": ") + text;
                         });
    }
};

struct Desk {
    ScriptedModelServer model;
    test::TestContext ctx{&model, [](Settings &s) { s.docPauseMs = 5; }};
    std::unique_ptr<MyApp> app;
    std::unique_ptr<OverlayLog> log;
    test::RecordingDesktop *desktop = nullptr;

    Desk() {
        QDir().mkpath(ctx.settings.documentsDir); // the user's Documents folder exists
        ctx.login(user());
        auto recording = std::make_unique<test::RecordingDesktop>();
        desktop = recording.get();
        ctx.context->setDesktopServices(std::move(recording));
        app = std::make_unique<MyApp>(*ctx.context);
        installRoutes(*app);
        app->resize(1100, 760);
        app->show();
        log = std::make_unique<OverlayLog>(app->overlay());
    }
    ~Desk() { log.reset(); }
    BusinessDocGen *openGenerator() {
        auto *page = new BusinessDocGen(*app);
        app->push(page);
        QTest::qWait(10);
        return page;
    }
    Json chats() { return test::await(ctx.context->offdb().get(kChats, QString())); }
    // Stores two saved runs of documents A and B (B with `contentB`) under `ids` and opens the
    // list of saved chats once it has loaded them.
    Chats *openChats(std::initializer_list<const char *> ids, const char *contentB) {
        for (const char *id : ids) {
            Json record =
                Json{{"id", id},
                     {"title", std::string("Run ") + id},
                     {"generatedDocs", Json::array({Json{{"fileName", "A"}, {"title", "A"}, {"content", "alpha"}},
                                                    Json{{"fileName", "B"}, {"title", "B"}, {"content", contentB}}})}};
            test::await(ctx.context->offdb().post(kChats, record));
        }
        auto *list = new Chats(*app);
        QSignalSpy loaded(list, &Chats::loaded);
        app->push(list);
        return loaded.wait(5000) ? list : nullptr;
    }
    // Types the request, presses generate and waits for the run to end.
    static bool run(BusinessDocGen *page, const QString &request, int timeoutMs = 15000) {
        QSignalSpy done(page, &BusinessDocGen::workFinished);
        page->promptField()->setText(request);
        page->generate();
        return done.count() > 0 || done.wait(timeoutMs);
    }
    // Answers every planning prompt with `plan` and every document prompt with a text
    // naming its title.
    void scriptRun(const QString &plan) {
        model.on([](const QString &p) { return isPlanning(p); }, ModelAnswer::text(plan));
        model.on([](const QString &p) { return isDocument(p); },
                 [](const test::ModelRequest &r) {
                     return ModelAnswer::text(QStringLiteral("Text of ") + askedTitle(r.prompt()));
                 });
    }
};

QString contentAt(const Json &docs, int i) {
    return jsonToText(docs[size_t(i)]["content"]);
}

} // namespace

class TestDocgenFlow : public QObject {
    Q_OBJECT
private slots:
    // A plan of three tasks: three document prompts in plan order, the selection following
    // the document being written, and one chat record, stored after the third document.
    void threeDocumentRun() {
        Desk d;
        d.model.on([](const QString &p) { return isPlanning(p); },
                   ModelAnswer::text(planText("Bakery", {"Business Plan", "Company Profile", "Policies"})));
        d.model.on([](const QString &p) { return isDocument(p) && askedTitle(p) == QLatin1String("Policies"); },
                   ModelAnswer::text(QStringLiteral("Text of Policies")).after(400));
        d.model.on([](const QString &p) { return isDocument(p); },
                   [](const test::ModelRequest &r) {
                       return ModelAnswer::text(QStringLiteral("Text of ") + askedTitle(r.prompt()));
                   });
        BusinessDocGen *page = d.openGenerator();
        QCOMPARE(page->mainArea(), QStringLiteral("empty"));
        QSignalSpy done(page, &BusinessDocGen::workFinished);
        page->promptField()->setText(QStringLiteral("  A business plan, profile and policies for my bakery  "));
        page->generate();
        QCOMPARE(page->mainArea(), QStringLiteral("progress"));
        page->generate(); // a second press while the run goes on does nothing

        // The third document is on its way: nothing is stored yet.
        QVERIFY(d.model.waitForRequests(4));
        QTRY_COMPARE(page->currentIndex(), qsizetype(2));
        QCOMPARE(page->panes()->markOf(0), QStringLiteral("done"));
        QCOMPARE(page->panes()->markOf(2), QStringLiteral("working"));
        QCOMPARE(d.chats().size(), size_t(0));
        QVERIFY(done.wait(10000));
        QCOMPARE(page->panes()->markOf(2), QStringLiteral("done"));

        const QStringList prompts = d.model.prompts();
        QCOMPARE(prompts.size(), 4);
        QVERIFY(isPlanning(prompts[0]));
        QCOMPARE(jsonToText(parseJson(prompts[0])["userPrompt"]),
                 QStringLiteral("A business plan, profile and policies for my bakery"));
        QCOMPARE(askedTitle(prompts[1]), QStringLiteral("Business Plan"));
        QCOMPARE(askedTitle(prompts[2]), QStringLiteral("Company Profile"));
        QCOMPARE(askedTitle(prompts[3]), QStringLiteral("Policies"));
        // The task's empty outline gives an empty structure section.
        QVERIFY(prompts[2].contains(
            QString::fromUtf8("Write a formal Word document titled \"Company Profile\" for \"Bakery\".\n\n---\n\n"
                              "📌 Description:\nAbout Company Profile\n\n📑 Structure:\n\n\n---\n\n"
                              "📄 Formatting Rules:\n")));
        QVERIFY(prompts[2].endsWith(QString::fromUtf8("---\n\n✍️ Now write the full document:\n\n\n") +
                                    languageInstruction(QString())));

        const Json docs = page->documents();
        QCOMPARE(docs.size(), size_t(3));
        QCOMPARE(QString::fromStdString(docs[1].dump()),
                 QStringLiteral("{\"fileName\":\"Company Profile\",\"title\":\"Company Profile\",\"content\":\"Text of "
                                "Company Profile\"}"));
        const Json stored = d.chats();
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(jsonToText(stored[0]["id"]), page->chatId());
        QCOMPARE(page->chatId().size(), 10);
        QCOMPARE(jsonToText(stored[0]["title"]), QStringLiteral("Bakery"));
        QVERIFY(stored[0]["generatedDocs"] == docs);
        QVERIFY(!stored[0].contains("type"));
        QVERIFY(d.log->items.contains(QStringLiteral("success: Generated 3 tasks")));

        // A second run on the same visit is stored under another id.
        const QString firstId = page->chatId();
        QVERIFY(Desk::run(page, QStringLiteral("again")));
        QCOMPARE(d.chats().size(), size_t(2));
        QVERIFY(page->chatId() != firstId);
    }

    // A document call that fails twice, then succeeds: each failure's error toast, then the
    // retry notices with 2 and 1 left, and the document arrives.
    void documentTextShowsAsItArrives() {
        Desk d;
        const QString text = QStringLiteral("The bakery opens at six and bakes bread, buns and cakes every day.");
        d.model.on([](const QString &p) { return isPlanning(p); },
                   ModelAnswer::text(planText("Bakery", {"Business Plan"})));
        d.model.on([](const QString &p) { return isDocument(p); }, ModelAnswer::trickle(text, 150, 6));
        BusinessDocGen *page = d.openGenerator();
        QSignalSpy done(page, &BusinessDocGen::workFinished);
        page->promptField()->setText(QStringLiteral("A bakery"));
        page->generate();
        // Part of the text shows while the document is still being written.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QString shown = page->panes()->viewer()->toPlainText();
                return !shown.isEmpty() && text.startsWith(shown) && shown != text;
            },
            10000));
        QCOMPARE(page->panes()->markOf(0), QStringLiteral("working"));
        QVERIFY(done.wait(10000));
        QCOMPARE(page->panes()->viewer()->toPlainText(), text);
        QCOMPARE(contentAt(d.chats()[0]["generatedDocs"], 0), text);
        QVERIFY2(d.log->items.contains(QStringLiteral("info: This run used 24 tokens in, 68 out")),
                 qPrintable(d.log->items.join(u'\n')));
    }

    void failingCallIsRetried() {
        Desk d;
        d.model.on([](const QString &p) { return isPlanning(p); }, ModelAnswer::text(planText("Plan", {"Only"})));
        d.model.on([](const QString &p) { return isDocument(p); },
                   ModelAnswer::error(503, QStringLiteral("overloaded")), 2);
        d.model.on([](const QString &p) { return isDocument(p); }, ModelAnswer::text(QStringLiteral("Finally")));
        BusinessDocGen *page = d.openGenerator();
        QVERIFY(Desk::run(page, QStringLiteral("one doc")));
        QCOMPARE(contentAt(page->documents(), 0), QStringLiteral("Finally"));
        QStringList sequence;
        for (const QString &item : d.log->items)
            if (item.startsWith(QLatin1String("error")) || item.startsWith(QLatin1String("info")))
                sequence << item.left(30);
        QCOMPARE(sequence, (QStringList{"error: Gemini API failed: 503 ", "info: Retrying... (2 left)",
                                        "error: Gemini API failed: 503 ", "info: Retrying... (1 left)",
                                        "info: This run used 24 tokens "}));
        QCOMPARE(d.chats().size(), size_t(1));
    }

    // A document whose every attempt failed has no content: it is never marked done.
    void failedDocumentIsNotMarkedDone() {
        Desk d;
        d.model.on([](const QString &p) { return isPlanning(p); }, ModelAnswer::text(planText("Plan", {"Only"})));
        d.model.on([](const QString &p) { return isDocument(p); },
                   ModelAnswer::error(503, QStringLiteral("overloaded")));
        BusinessDocGen *page = d.openGenerator();
        QVERIFY(Desk::run(page, QStringLiteral("one doc")));
        QCOMPARE(contentAt(page->documents(), 0), QString());
        QCOMPARE(page->panes()->markOf(0), QStringLiteral("pending"));
    }

    // Plans that end the run before any document, and a plan without a name.
    void plansThatStop_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("toast"); // the error toast's beginning
        QTest::newRow("not JSON") << "Sure! Here is the plan: {}"
                                  << "error: ";
        QTest::newRow("no tasks") << "{\"name\":\"X\",\"tasks\":[]}"
                                  << "error: No tasks generated.";
        QTest::newRow("tasks missing") << "{\"name\":\"X\"}"
                                       << "error: No tasks generated.";
    }
    void plansThatStop() {
        QFETCH(QString, reply);
        QFETCH(QString, toast);
        Desk d;
        d.model.on([](const QString &p) { return isPlanning(p); }, ModelAnswer::text(reply));
        BusinessDocGen *page = d.openGenerator();
        QVERIFY(Desk::run(page, QStringLiteral("anything")));
        QCOMPARE(d.model.requestCount(), 1); // a plan that cannot be read is not retried
        QVERIFY2(!d.log->items.isEmpty() && d.log->items.last().startsWith(toast),
                 qPrintable(d.log->items.join(" | ")));
        QVERIFY(page->documents().empty());
        QCOMPARE(page->mainArea(), QStringLiteral("empty"));
        QVERIFY(!page->isBusy());
        QCOMPARE(d.chats().size(), size_t(0));
    }

    void planWithoutName() {
        Desk d;
        d.scriptRun(planText(Json(), {"Report"}));
        BusinessDocGen *page = d.openGenerator();
        QVERIFY(Desk::run(page, QStringLiteral("a report")));
        QCOMPARE(page->chatTitle(), QStringLiteral("No Name"));
        QVERIFY(d.model.prompts().value(1).contains(QStringLiteral("titled \"Report\" for \"No Name\".")));
        QCOMPARE(jsonToText(d.chats()[0]["title"]), QStringLiteral("No Name"));
    }

    void blankPromptMakesNoCall() {
        Desk d;
        d.scriptRun(planText("P", {"A"}));
        BusinessDocGen *page = d.openGenerator();
        QVERIFY(Desk::run(page, QStringLiteral(" \n\t ")));
        QTest::qWait(50);
        QCOMPARE(d.model.requestCount(), 0);
        QCOMPARE(page->mainArea(), QStringLiteral("empty"));
    }

    // Selecting another entry while a document is written: the text lands in its own entry.
    void selectingDuringGeneration() {
        Desk d;
        d.model.on([](const QString &p) { return isPlanning(p); },
                   ModelAnswer::text(planText("P", {"First", "Second"})));
        d.model.on([](const QString &p) { return isDocument(p) && askedTitle(p) == QLatin1String("Second"); },
                   ModelAnswer::text(QStringLiteral("Text of Second")).after(500));
        d.model.on([](const QString &p) { return isDocument(p); }, ModelAnswer::text(QStringLiteral("Text of First")));
        BusinessDocGen *page = d.openGenerator();
        QSignalSpy done(page, &BusinessDocGen::workFinished);
        page->promptField()->setText(QStringLiteral("two"));
        page->generate();
        QVERIFY(d.model.waitForRequests(3));
        QTRY_COMPARE(page->currentIndex(), qsizetype(1));
        // The user clicks the first entry in the list.
        QListWidget *list = page->panes()->list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        QTRY_COMPARE(page->currentIndex(), qsizetype(0));
        QCOMPARE(page->panes()->shownTitle(), QStringLiteral("First"));
        QCOMPARE(page->panes()->markOf(1), QStringLiteral("pending"));
        QVERIFY(done.wait(10000));
        QCOMPARE(contentAt(page->documents(), 0), QStringLiteral("Text of First"));
        QCOMPARE(contentAt(page->documents(), 1), QStringLiteral("Text of Second"));
    }

    // Regenerating the last document rewrites the stored record with type "doc"; any other
    // document changes only the screen's copy. The prompt carries the current (edited) text.
    void regenerating() {
        Desk d;
        // Regeneration prompts carry "No description." and the document's current text.
        d.model.on(
            [](const QString &p) {
                return isDocument(p) && p.contains(QLatin1String("No description.\n\n")) &&
                       p.contains(QLatin1String("My edited intro"));
            },
            ModelAnswer::text(QStringLiteral("Rewritten intro")));
        d.model.on(
            [](const QString &p) {
                return isDocument(p) && p.contains(QLatin1String("No description.\n\n")) &&
                       askedTitle(p) == QLatin1String("Budget");
            },
            ModelAnswer::text(QStringLiteral("Budget v2")));
        d.scriptRun(planText("Plan", {"Intro", "Budget"}));
        BusinessDocGen *page = d.openGenerator();
        QVERIFY(Desk::run(page, QStringLiteral("two docs")));
        const Json before = d.chats()[0];

        // Edit the first document, then regenerate it.
        page->selectDocument(0);
        page->toggleEditing();
        page->panes()->editor()->setPlainText(QStringLiteral("My edited intro"));
        page->toggleEditing();
        QCOMPARE(contentAt(page->documents(), 0), QStringLiteral("My edited intro"));
        QVERIFY(d.chats()[0] == before); // edits stay on the screen
        QSignalSpy done(page, &BusinessDocGen::workFinished);
        page->regenerate();
        QVERIFY(page->isRetrying());
        page->regenerate(); // ignored while one is under way
        page->generate();   // so is a new run
        QVERIFY(done.wait(10000));
        QCOMPARE(d.model.requestCount(), 4);
        QCOMPARE(contentAt(page->documents(), 0), QStringLiteral("Rewritten intro"));
        QVERIFY(d.chats()[0] == before); // not the last document: the record stays

        page->selectDocument(1);
        QSignalSpy again(page, &BusinessDocGen::workFinished);
        page->regenerate();
        QVERIFY(again.wait(10000));
        const Json stored = d.chats();
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(jsonToText(stored[0]["id"]), jsonToText(before["id"]));
        QCOMPARE(jsonToText(stored[0]["type"]), QStringLiteral("doc"));
        QCOMPARE(contentAt(stored[0]["generatedDocs"], 0), QStringLiteral("Rewritten intro"));
        QCOMPARE(contentAt(stored[0]["generatedDocs"], 1), QStringLiteral("Budget v2"));
    }

    // From generation to both exports, the model writing Markdown: the pane shows it rendered;
    // "Save as 1 PDF file" of a run named Plan writes Plan.pdf, "Save Word" Plan.docx, each
    // document on its own page under its title, no Markdown marker left.
    void exportsNamedAfterThePlan() {
        Desk d;
        d.model.on([](const QString &p) { return isPlanning(p); }, ModelAnswer::text(planText("Plan", {"One", "Two"})));
        d.model.on([](const QString &p) { return isDocument(p); },
                   [](const test::ModelRequest &r) {
                       const QString title = askedTitle(r.prompt());
                       return ModelAnswer::text(QStringLiteral("## Part of %1\n\n**Text of %1**\n\n| Item | Cost |\n"
                                                               "|---|--:|\n| Flour | 10 |\n\n- first\n- second")
                                                    .arg(title));
                   });
        BusinessDocGen *page = d.openGenerator();
        QVERIFY(Desk::run(page, QStringLiteral("two")));
        QTextDocument *shown = page->findChild<DocumentPanes *>()->viewer()->document();
        QCOMPARE(shown->firstBlock().blockFormat().headingLevel(), 2);
        QVERIFY(!shown->toPlainText().contains(QStringLiteral("**")));

        page->exportMenu()->action(QStringLiteral("Save as 1 PDF file"))->trigger();
        const QString pdf = d.ctx.settings.documentsDir + QStringLiteral("/Plan.pdf");
        QTRY_VERIFY2(d.log->items.contains(QStringLiteral("success: Saved to: ") + pdf),
                     qPrintable(d.log->items.join(" | ")));
        QVERIFY(d.log->items.contains(QStringLiteral("message: Saving Plan")));
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(20000));
        const QStringList pages = QString::fromUtf8(text.readAllStandardOutput()).split(u'\f', Qt::SkipEmptyParts);
        QCOMPARE(pages.size(), 3); // the contents, then one page per document
        QVERIFY2(pages[0].contains(QStringLiteral("Contents")) && pages[0].contains(QStringLiteral("One")) &&
                     pages[0].contains(QStringLiteral("Two")),
                 qPrintable(pages[0]));
        QVERIFY2(pages[1].contains(QStringLiteral("Text of One")) && pages[2].contains(QStringLiteral("Text of Two")),
                 qPrintable(pages.join(u'|')));
        for (const QString &marker : {QStringLiteral("**"), QStringLiteral("##"), QStringLiteral("|")})
            QVERIFY2(!pages.join(QString()).contains(marker), qPrintable(marker));

        page->exportMenu()->action(QStringLiteral("Save Word"))->trigger();
        const QString docx = d.ctx.settings.documentsDir + QStringLiteral("/Plan.docx");
        QTRY_VERIFY(QFileInfo::exists(docx));
        QProcess read;
        read.start(
            QStringLiteral("/usr/bin/python3"),
            {qEnvironmentVariable("TOLVANE_SOURCE_DIR") + QStringLiteral("/tests/support/read_docx_blocks.py"), docx});
        QVERIFY(read.waitForFinished(20000));
        QStringList blocks;
        for (const QJsonValue &v :
             QJsonDocument::fromJson(read.readAllStandardOutput())[QStringLiteral("blocks")].toArray()) {
            const QJsonObject b = v.toObject();
            if (b[QStringLiteral("kind")] == QStringLiteral("table"))
                blocks << QStringLiteral("table");
            else if (b[QStringLiteral("heading")].toInt() > 0)
                blocks << QStringLiteral("h%1 ").arg(b[QStringLiteral("heading")].toInt()) +
                              b[QStringLiteral("text")].toString();
            else if (!b[QStringLiteral("list")].isNull())
                blocks << QStringLiteral("li ") + b[QStringLiteral("text")].toString();
        }
        QCOMPARE(blocks, (QStringList{"h1 One", "h3 Part of One", "table", "li first", "li second", "h1 Two",
                                      "h3 Part of Two", "table", "li first", "li second"}));

        page->exportMenu()->action(QStringLiteral("Save All As PDF"))->trigger();
        QTRY_VERIFY(QFileInfo::exists(d.ctx.settings.documentsDir + QStringLiteral("/Two.pdf")));
        QVERIFY(QFileInfo::exists(d.ctx.settings.documentsDir + QStringLiteral("/One.pdf")));
    }

    // Saved chats: the list, an edit saved from the view, and the store after a restart.
    void savedChatEditSurvivesRestart() {
        Desk d;
        Chats *chats = d.openChats({"1111111111", "2222222222"}, "beta");
        QVERIFY(chats);
        QVERIFY(d.log->items.contains(QStringLiteral("message: Loading chats...")));
        QCOMPARE(chats->chats().size(), 2);
        QCOMPARE(chats->selectedIndex(), 0);
        chats->openChat(0);
        auto *view = qobject_cast<ChatViewPage *>(d.app->currentPage());
        QVERIFY(view);
        view->selectDocument(1);
        view->toggleEditing();
        view->panes()->editor()->setPlainText(QString::fromUtf8("beta, edited • é"));
        // The list holds the same record: the edit shows there at once.
        QCOMPARE(contentAt((*chats->chats()[0])["generatedDocs"], 1), QString::fromUtf8("beta, edited • é"));
        view->toggleEditing();
        QTRY_VERIFY(d.log->items.contains(QStringLiteral("success: Saved!")));
        QVERIFY(d.log->items.contains(QStringLiteral("message: Saving changes...")));

        // Restart: a new store on the same files.
        test::await(d.ctx.context->offdb().flush());
        AppContext restarted(d.ctx.settings, std::make_unique<MemorySecretStore>());
        const Json stored = test::await(restarted.offdb().get(kChats, QString()));
        QCOMPARE(stored.size(), size_t(2));
        QCOMPARE(jsonToText(stored[1]["id"]), QStringLiteral("1111111111")); // the updated record is last
        QCOMPARE(contentAt(stored[1]["generatedDocs"], 1), QString::fromUtf8("beta, edited • é"));
        test::await(restarted.offdb().flush());

        // Back in the list: delete both; the list then says so.
        d.app->pop();
        QTRY_COMPARE(d.app->currentPage(), static_cast<QWidget *>(chats));
        for (int left : {1, 0}) {
            QSignalSpy deleted(chats, &Chats::deleted);
            chats->deleteChat(chats->chats()[0]);
            QVERIFY(deleted.wait(5000));
            QCOMPARE(chats->chats().size(), left);
        }
        QVERIFY(chats->showsEmptyText());
        QCOMPARE(d.chats().size(), size_t(0));
    }

    // The document kind names combined files after the first document; a chat without
    // documents shows a plain state.
    void savedChatExports() {
        Desk d;
        auto record = std::make_shared<Json>(
            Json{{"id", "3"},
                 {"title", "Old run"},
                 {"generatedDocs",
                  Json::array({Json{{"fileName", "Overview"}, {"title", "Overview"}, {"content", "**Total:** 25"}},
                               Json{{"fileName", "Annex"}, {"title", "Annex"}, {"content", "more"}}})}});
        auto *view = new ChatViewPage(*d.app, record);
        d.app->push(view);
        QCOMPARE(view->exportMenu()->menuActions().size(), 3);
        view->exportMenu()->action(QStringLiteral("Save as 1 PDF file"))->trigger();
        const QString pdf = d.ctx.settings.documentsDir + QStringLiteral("/Overview.pdf");
        QTRY_VERIFY2(d.log->items.contains(QStringLiteral("success: Saved to: ") + pdf),
                     qPrintable(d.log->items.join(" | ")));

        auto empty = std::make_shared<Json>(Json{{"id", "4"}, {"title", "Empty"}});
        auto *none = new ChatViewPage(*d.app, empty);
        d.app->push(none);
        QVERIFY(none->showsNoDocuments());
    }

    // A screen-reader user reaches what a mouse user does: the saved chats' entries and their
    // delete controls, the export buttons, and each document's mark.
    void assistiveTechnologyReachesEveryControl() {
        Desk d;
        Chats *chats = d.openChats({"5555555555", "6666666666"}, "");
        QVERIFY(chats);

        QAccessibleInterface *remove = test::findAccessible(chats, QStringLiteral("Delete Run 5555555555"));
        QVERIFY(remove);
        QVERIFY(test::doAccessibleAction(remove, QAccessibleActionInterface::pressAction()));
        QTRY_COMPARE(d.chats().size(), size_t(1));
        QCOMPARE(chats->chats().size(), 1);

        QAccessibleInterface *entry = test::findAccessible(chats, QStringLiteral("Run 6666666666"));
        QVERIFY(entry);
        QVERIFY(test::doAccessibleAction(entry, QAccessibleActionInterface::pressAction()));
        QTRY_VERIFY(qobject_cast<ChatViewPage *>(d.app->currentPage()));
        auto *view = qobject_cast<ChatViewPage *>(d.app->currentPage());

        // The marks: the written document is done, the empty one is not.
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view->panes()->list());
        QVERIFY(list);
        QStringList marks;
        for (int i = 0; i < list->childCount(); ++i)
            if (QAccessibleInterface *cell = list->child(i); cell && !cell->text(QAccessible::Name).isEmpty())
                marks << cell->text(QAccessible::Name) + u'=' + cell->text(QAccessible::Description);
        QCOMPARE(marks, (QStringList{"A=done", "B=pending"}));

        // The export control opens into buttons that are in the tree and work by their action.
        QVERIFY(!test::findAccessible(view, QStringLiteral("Save Word")));
        QAccessibleInterface *dial = test::findAccessible(view, QStringLiteral("Export"));
        QVERIFY(test::doAccessibleAction(dial, QAccessibleActionInterface::pressAction()));
        QAccessibleInterface *word = test::findAccessible(view, QStringLiteral("Save Word"));
        QVERIFY(word);
        QVERIFY(test::doAccessibleAction(word, QAccessibleActionInterface::pressAction()));
        const QString docx = d.ctx.settings.documentsDir + QStringLiteral("/A.docx");
        QTRY_VERIFY2(d.log->items.contains(QStringLiteral("success: ") + docx), qPrintable(d.log->items.join(" | ")));
        QVERIFY(QFileInfo::exists(docx));
        QVERIFY(!view->exportMenu()->isOpen()); // choosing closes the column
    }

    // Every export makes the documents folder when a fresh account has none yet.
    void exportsMakeTheDocumentsFolder_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("file");
        QTest::newRow("Word") << "doc"
                              << "Save Word"
                              << "Overview.docx";
        QTest::newRow("one PDF") << "doc"
                                 << "Save as 1 PDF file"
                                 << "Overview.pdf";
        QTest::newRow("a PDF each") << "doc"
                                    << "Save All As PDF"
                                    << "Annex.pdf";
        QTest::newRow("code") << "code"
                              << "Save Code"
                              << "Old run.zip";
    }
    void exportsMakeTheDocumentsFolder() {
        QFETCH(QString, type);
        QFETCH(QString, action);
        QFETCH(QString, file);
        Desk d;
        const QString folder = d.ctx.settings.documentsDir;
        QVERIFY(QDir(folder).removeRecursively());
        auto record = std::make_shared<Json>(
            Json{{"id", "3"},
                 {"title", "Old run"},
                 {"type", toStd(type)},
                 {"generatedDocs", Json::array({Json{{"fileName", "Overview"}, {"title", "Overview"}, {"content", "a"}},
                                                Json{{"fileName", "Annex"}, {"title", "Annex"}, {"content", "b"}}})}});
        auto *view = new ChatViewPage(*d.app, record);
        d.app->push(view);
        view->exportMenu()->action(action)->trigger();
        QTRY_VERIFY2(QFileInfo::exists(folder + u'/' + file), qPrintable(d.log->items.join(" | ")));
        for (const QString &item : d.log->items)
            QVERIFY2(!item.startsWith(QLatin1String("error")), qPrintable(item));
    }

    // "Save Code": one ZIP entry per document, named from the title (or title and
    // fileExtension), contents in UTF-8; a later duplicate name replaces the earlier content.
    void saveCode() {
        Desk d;
        auto record = std::make_shared<Json>(Json{
            {"id", "5"},
            {"title", "Code"},
            {"type", "code"},
            {"generatedDocs", Json::array({Json{{"title", "report.txt"}, {"content", "• café"}},
                                           Json{{"title", "notes.md"}, {"content", "# Notes"}},
                                           Json{{"title", "main"}, {"fileExtension", "py"}, {"content", "print(1)"}},
                                           Json{{"title", "notes.x.md"}, {"content", "later"}}})}});
        auto *view = new ChatViewPage(*d.app, record);
        d.app->push(view);
        QCOMPARE(view->exportMenu()->menuActions().size(), 1);
        view->exportMenu()->action(QStringLiteral("Save Code"))->trigger();
        const QString zip = d.ctx.settings.documentsDir + QStringLiteral("/Code.zip");
        QTRY_VERIFY2(d.log->items.contains(QStringLiteral("success: ") + zip), qPrintable(d.log->items.join(" | ")));
        QVERIFY(d.log->items.contains(QStringLiteral("message: saving Files")));
        QProcess py;
        py.start(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral(
                 "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\n"
                 "for i in z.infolist(): print(i.filename+'='+z.read(i).decode('utf-8')+'='+oct(i.external_attr>>16))"),
             zip});
        QVERIFY(py.waitForFinished(20000));
        const QStringList entries = QString::fromUtf8(py.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(entries, (QStringList{QString::fromUtf8("report.txt=• café=0o100644"), "notes.md=later=0o100644",
                                       "main.py=print(1)=0o100644"}));
    }

    // Each bubble shows its whole text: wrapped at a readable width, as tall as its lines,
    // and the list scrolls when they fill the screen.
    void chatBubblesGrowToTheirText() {
        Desk d;
        QString answer;
        for (int i = 0; i < 12; ++i)
            answer += QStringLiteral(
                "Open the generator, choose Save Word or Save as 1 PDF file, and find the file in Documents. ");
        answer = answer.trimmed();
        d.model.on(QStringLiteral("export"), ModelAnswer::text(answer));
        auto *chat = new GeminiChatPage(*d.app);
        d.app->push(chat);
        const QString question = QStringLiteral("How do I export my documents?");
        auto *scroll = chat->findChild<QScrollArea *>();
        for (int round = 0; round < 3; ++round) {
            QSignalSpy shown(chat, &GeminiChatPage::replyShown);
            chat->input()->setText(question);
            chat->sendButton()->click();
            QVERIFY(shown.wait(10000));
            if (round == 0) { // one exchange fits: nothing to scroll
                QTest::qWait(50);
                QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
            }
        }
        QTest::qWait(50); // layouts settle
        QList<QLabel *> texts;
        for (QFrame *bubble : chat->findChildren<QFrame *>(QStringLiteral("bubble")))
            texts << bubble->findChild<QLabel *>();
        std::sort(texts.begin(), texts.end(),
                  [chat](QLabel *a, QLabel *b) { return a->mapTo(chat, QPoint()).y() < b->mapTo(chat, QPoint()).y(); });
        QCOMPARE(texts.size(), 6);
        const int line = texts[0]->fontMetrics().height();
        // Tall enough for every wrapped line (once the layout has settled), never wider than
        // the readable measure.
        auto whole = [&texts] {
            for (QLabel *text : texts)
                if (text->height() < text->heightForWidth(text->width())) return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(whole(), 3000);
        for (QLabel *text : texts)
            QVERIFY(text->width() <= 560);
        // The question fits on one line: one line tall, and as wide as its text.
        QVERIFY(texts[0]->height() < 2 * line);
        QVERIFY(texts[0]->width() >= texts[0]->fontMetrics().horizontalAdvance(question));
        // The answer wraps into many lines at a readable width.
        QVERIFY(texts[1]->width() > 400);
        QVERIFY(texts[1]->height() > 8 * line);
        // The user bubble is on the left, the model's on the right.
        QVERIFY(texts[0]->mapTo(chat, QPoint()).x() < texts[1]->mapTo(chat, QPoint()).x());
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    }

    // The AI chat: each outcome replaces the placeholder, bubbles alternate, no history.
    void aiChat() {
        Desk d;
        d.model.on(QStringLiteral("\"first\""), ModelAnswer::error(400, QStringLiteral("API key not valid")));
        d.model.on(QStringLiteral("\"fenced\""), ModelAnswer::text(QStringLiteral("Here:\n```json\n{\"a\": 1}\n```")));
        d.model.on(QStringLiteral("\"broken\""), ModelAnswer::raw(200, "<html>not json</html>", "text/html"));
        d.model.on(QStringLiteral("\"thinking...\""), ModelAnswer::text(QStringLiteral("Still here")).after(300));
        d.model.on(QStringLiteral("\"last\""), ModelAnswer::text(QStringLiteral("Done")));
        const QString slow = QStringLiteral("A reply that arrives in pieces, shown as they come.");
        d.model.on(QStringLiteral("\"slow\""), ModelAnswer::trickle(slow, 150, 6));
        auto *chat = new GeminiChatPage(*d.app);
        d.app->push(chat);

        auto send = [&](const QString &text) {
            QSignalSpy shown(chat, &GeminiChatPage::replyShown);
            chat->input()->setText(text);
            QTest::mouseClick(chat->sendButton(), Qt::LeftButton);
            return shown.count() > 0 || shown.wait(10000);
        };
        chat->input()->setText(QStringLiteral("   "));
        chat->sendButton()->click();
        QCOMPARE(chat->messages().size(), 0); // blank: nothing added, nothing sent

        QVERIFY(send(QStringLiteral("first")));
        QVERIFY(send(QStringLiteral("fenced")));
        QVERIFY(send(QStringLiteral("broken")));

        // While a reply is awaited the send control is disabled and the placeholder shows.
        QSignalSpy shown(chat, &GeminiChatPage::replyShown);
        chat->input()->setText(QStringLiteral("thinking..."));
        chat->sendButton()->click();
        QVERIFY(!chat->sendButton()->isEnabled());
        QCOMPARE(chat->messages().last(), QStringLiteral("thinking..."));
        chat->input()->setText(QStringLiteral("ignored"));
        chat->sendButton()->click();
        QVERIFY(shown.wait(10000));
        QVERIFY(send(QStringLiteral("last")));

        QCOMPARE(chat->messages(),
                 (QStringList{"first", "400", "fenced", "Here:\n\n{\"a\": 1}\n", "broken",
                              QString::fromUtf8(kChatFailure), "thinking...", "Still here", "last", "Done"}));
        QCOMPARE(chat->bubbleAlignment(0), Qt::AlignLeft);
        QCOMPARE(chat->bubbleAlignment(1), Qt::AlignRight);

        // A streamed reply grows in its bubble while the send control waits, readable there.
        QSignalSpy slowShown(chat, &GeminiChatPage::replyShown);
        chat->input()->setText(QStringLiteral("slow"));
        chat->sendButton()->click();
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QString now = chat->messages().last();
                return now != QLatin1String("thinking...") && !now.isEmpty() && now != slow;
            },
            10000));
        QVERIFY(chat->isAwaitingReply());
        QVERIFY(slow.startsWith(chat->messages().last()));
        // Read as the rendered text, which ends at its last word.
        QVERIFY(test::findAccessible(chat, chat->messages().last().trimmed()));
        QVERIFY(slowShown.wait(10000));
        QCOMPARE(chat->messages().last(), slow);
        QVERIFY(chat->usageLabel()->text().startsWith(QStringLiteral("Last reply: 12 tokens in, 34 out")));
        QCOMPARE(d.model.requestCount(), 6);
        const QString lastPrompt = d.model.prompts().last();
        QVERIFY(!lastPrompt.contains(QStringLiteral("fenced"))); // no history
        QVERIFY(lastPrompt.endsWith(QStringLiteral("quickly and easily \"slow\"\n")));
        QVERIFY(lastPrompt.contains(QStringLiteral("Our Contact: ")));
    }

    // A reply in Markdown shows rendered, bold and list included, and is read without its
    // markers; a link in it opens in the browser.
    void chatReplyIsRendered() {
        Desk d;
        d.model.on(
            QStringLiteral("\"format\""),
            ModelAnswer::text(QStringLiteral("## Steps\n**Save** it:\n\n- open [the guide](https://example.com/g)")));
        auto *chat = new GeminiChatPage(*d.app);
        d.app->push(chat);
        QSignalSpy shown(chat, &GeminiChatPage::replyShown);
        chat->input()->setText(QStringLiteral("format"));
        chat->sendButton()->click();
        QVERIFY(shown.wait(10000));
        QAccessibleInterface *reply = test::findAccessible(chat, QStringLiteral("Steps\nSave it:\nopen the guide"));
        QVERIFY(reply);
        auto *label = qobject_cast<QLabel *>(reply->object());
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::RichText);
        QVERIFY(label->text().contains(QStringLiteral("font-weight")));
        QVERIFY(!label->text().contains(QStringLiteral("**")));
        emit label->linkActivated(QStringLiteral("https://example.com/g"));
        QCOMPARE(d.desktop->urls, QList<QUrl>{QUrl(QStringLiteral("https://example.com/g"))});
    }
};

QTEST_MAIN(TestDocgenFlow)
#include "test_docgen_flow.moc"
