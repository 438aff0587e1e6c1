// `tolvane export ...` run as a user would run it, and the toasts the screens show for an
// export's outcome.
#include "app/docgen/export_feedback.h"
#include "app/widgets/loading_overlay.h"
#include "core/export/export_command.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace tolvane;

namespace {

// What one run of the program left behind. The -1 status stays when the process fails to start,
// times out or crashes, and no test row expects it, so such a run can't pass for an ordinary
// failure with status 1 or 2.
struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// Runs the binary to its end and collects its exit code and both output streams. Relative file
// names in `args` resolve against `workDir`, while the documents folder is passed through the
// environment, so a test never writes to the user's real one.
Outcome runTolvane(const QStringList &args, const QString &documentsDir, const QString &workDir) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOLVANE_PATHS_DOCUMENTS_DIR"), documentsDir);
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the command needs no display of its own
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir);
    p.start(QStringLiteral(TOLVANE_BIN), QStringList{QStringLiteral("export")} + args);
    // On a timeout the QProcess destructor kills the child as `p` goes out of scope, so a hung
    // export doesn't outlive the test.
    if (!p.waitForFinished(120000)) return {};
    // exitCode() means something only after a normal exit, so a crash is mapped to -1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class TestExportCli : public QObject {
    Q_OBJECT
private slots:
    void command_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("stdoutLine"); // with {docs} for the documents directory
        // Empty means that stderr must be wholly empty, not that it goes unchecked.
        QTest::addColumn<QString>("stderrStart");
        // The complete list of files in the documents folder afterwards; an empty list also proves
        // that a failed export leaves no partial file.
        QTest::addColumn<QStringList>("written");

        const QString usage = QString::fromLatin1(kExportUsage);
        QTest::newRow("docx") << QStringList{"--docx", "in.txt", "Report"} << 0 << "{docs}/Report.docx"
                              << "" << QStringList{"Report.docx"};
        QTest::newRow("pdf") << QStringList{"--pdf", "in.txt", "Report"} << 0 << "{docs}/Report.pdf"
                             << "" << QStringList{"Report.pdf"};
        // The zip mode takes the output name first and then its inputs, the reverse of the docx
        // and pdf modes.
        QTest::newRow("zip") << QStringList{"--zip", "Bundle", "in.txt", "b.md"} << 0 << "{docs}/Bundle.zip"
                             << "" << QStringList{"Bundle.zip"};
        // Each of the three characters in "../" becomes one underscore, so "../out" is saved as
        // "___out.docx" in the documents folder instead of beside it.
        QTest::newRow("name with ../ stays inside")
            << QStringList{"--docx", "in.txt", "../out"} << 0 << "{docs}/___out.docx"
            << "" << QStringList{"___out.docx"};
        // Status 1 stands for a well-formed command whose work failed; the malformed commands
        // further down expect 2 and the usage text.
        QTest::newRow("missing input") << QStringList{"--pdf", "missing.txt", "R"} << 1 << ""
                                       << "Cannot read missing.txt: " << QStringList{};
        QTest::newRow("missing docx input") << QStringList{"--docx", "missing.txt", "R"} << 1 << ""
                                            << "Cannot read missing.txt: " << QStringList{};
        // The first input is readable, so this row checks that one bad input is enough to leave no
        // archive at all.
        QTest::newRow("missing zip input") << QStringList{"--zip", "Z", "in.txt", "missing.txt"} << 1 << ""
                                           << "Cannot read missing.txt: " << QStringList{};
        QTest::newRow("no name") << QStringList{"--docx", "in.txt"} << 2 << "" << usage << QStringList{};
        QTest::newRow("pdf without name") << QStringList{"--pdf", "in.txt"} << 2 << "" << usage << QStringList{};
        QTest::newRow("zip without files") << QStringList{"--zip", "Z"} << 2 << "" << usage << QStringList{};
        QTest::newRow("unknown mode") << QStringList{"--odt", "in.txt", "R"} << 2 << "" << usage << QStringList{};
        QTest::newRow("nothing") << QStringList{} << 2 << "" << usage << QStringList{};
    }
    void command() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, stdoutLine);
        QFETCH(QString, stderrStart);
        QFETCH(QStringList, written);

        // Each row gets its own directory, so files written by one row can't show up in the
        // listing of the next.
        QTemporaryDir work;
        test::writeFile(work.filePath(QStringLiteral("in.txt")), "# Title\n**Total:** 25\n- item\n");
        test::writeFile(work.filePath(QStringLiteral("b.md")), "b");
        const QString docs = work.filePath(QStringLiteral("docs"));
        QVERIFY(QDir().mkpath(docs));

        const Outcome r = runTolvane(args, docs, work.path());
        QCOMPARE(r.status, status);
        // replace() changes the string it is called on, hence the copy. The whole output is
        // compared: for "{docs}/Report.docx" that is the real path plus one newline, and nothing
        // else may be printed.
        QCOMPARE(r.out, stdoutLine.isEmpty() ? QString()
                                             : QString(stdoutLine).replace(QStringLiteral("{docs}"), docs) + u'\n');
        if (stderrStart.isEmpty()) {
            QCOMPARE(r.err, QString());
        } else {
            QVERIFY2(r.err.startsWith(stderrStart), qPrintable(r.err));
            // A single newline means the message is one line, with no second error or trace after
            // it.
            QCOMPARE(r.err.count(u'\n'), 1);
        }
        QCOMPARE(QDir(docs).entryList(QDir::Files), written);
    }

    // A failed write: status 1 and the writer's own error text. (A documents folder that is
    // merely missing is made; here a file stands in its way.)
    void writeFailure() {
        QTemporaryDir work;
        test::writeFile(work.filePath(QStringLiteral("in.txt")), "x");
        test::writeFile(work.filePath(QStringLiteral("file")), "in the way");
        // "file" is a regular file, so no directory can be created beneath it.
        const QString docs = work.filePath(QStringLiteral("file/documents"));
        const Outcome r =
            runTolvane({QStringLiteral("--docx"), QStringLiteral("in.txt"), QStringLiteral("R")}, docs, work.path());
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.startsWith(QStringLiteral("DOCX error: Cannot create the documents folder ") + docs),
                 qPrintable(r.err));
    }

    // The binary that exports is the application's: its other commands still answer, and
    // its help names the export command.
    void otherCommands_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("firstLineStart");
        QTest::addColumn<QString>("contained");
        QTest::newRow("version") << "--version"
                                 << "tolvane "
                                 << "";
        // mid(7) drops as many characters as "Usage: " has, so the export usage can be found
        // inside the help, where other text may stand between that word and the command.
        QTest::newRow("help") << "--help"
                              << "Usage: " << QString::fromLatin1(kExportUsage).mid(7);
    }
    void otherCommands() {
        QFETCH(QString, option);
        QFETCH(QString, firstLineStart);
        QFETCH(QString, contained);
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Unlike the export runs, these get Qt's offscreen platform, so they also work on a
        // machine without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(TOLVANE_BIN), {option});
        QVERIFY(app.waitForFinished(60000));
        QCOMPARE(app.exitCode(), 0);
        const QString out = QString::fromUtf8(app.readAllStandardOutput());
        // contains() holds for an empty text, so a row that leaves `contained` empty checks only
        // the start of the output.
        QVERIFY2(out.startsWith(firstLineStart) && out.contains(contained), qPrintable(out));
    }

    // The toast the screens show for an outcome, and the path they get back.
    void toast() {
        QWidget host;
        host.resize(400, 300);
        // The overlay is a child of `host` but lives on the stack, so it must be declared after
        // it: it is then destroyed first and detaches itself, and the host doesn't try to delete
        // it.
        LoadingOverlay overlay(&host);
        QCOMPARE(showExportResult(overlay, {QStringLiteral("/d/r.pdf"), QStringLiteral("Saved PDF: r.pdf")}),
                 QStringLiteral("/d/r.pdf"));
        QCOMPARE(overlay.kind(), LoadingOverlay::Kind::Success);
        QCOMPARE(overlay.text(), QStringLiteral("Saved PDF: r.pdf"));
        // An empty path marks the failure: the toast turns to Error and the caller gets the empty
        // path back. Reusing the overlay also shows that the error replaces the earlier success.
        QCOMPARE(showExportResult(overlay, {QString(), QStringLiteral("PDF error: disk full")}), QString());
        QCOMPARE(overlay.kind(), LoadingOverlay::Kind::Error);
        QCOMPARE(overlay.text(), QStringLiteral("PDF error: disk full"));
    }
};

QTEST_MAIN(TestExportCli)
#include "test_export_cli.moc"
