// Secrets stay secret: with known values for the backend token, a model key, a login
// password and a questionnaire's lock password, a user logs in, generates documents, chats
// with the model (once through a failing service whose error quotes the request address),
// locks a questionnaire and exports; afterwards none of the values may appear in any file the
// app wrote (store, preferences, documents) nor in anything it printed.

#include "app/docgen/business_doc_gen.h"
#include "app/frame/my_app.h"
#include "app/pages/gemini_chat_page.h"
#include "app/pages/login_page.h"
#include "app/startup/routes.h"
#include "backend_server.h"
#include "core/ai/gemini.h"
#include "core/app_context.h"
#include "core/net/db.h"
#include "core/session/credentials.h"
#include "core/session/session.h"
#include "core/session/session_token.h"
#include "core/store/offdb.h"
#include "core/store/secret_store.h"
#include "scripted_model_server.h"
#include "test_util.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <cstdio>
#include <unistd.h>

using namespace tolvane;
using test::ModelAnswer;

namespace {

// Everything written to standard output and standard error while it lives (console lines,
// Qt's messages, anything a library prints), kept in a file.
class OutputCapture {
public:
    OutputCapture() {
        m_file.open();
        if (qEnvironmentVariableIsSet("NO_CAPTURE")) return;
        std::fflush(stdout);
        std::fflush(stderr);
        m_out = dup(1);
        m_err = dup(2);
        dup2(m_file.handle(), 1);
        dup2(m_file.handle(), 2);
    }
    ~OutputCapture() { restore(); }
    // Ends the capture and returns what was written.
    QByteArray finish() {
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore() {
        if (m_out < 0) return;
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(m_out, 1);
        dup2(m_err, 2);
        close(m_out);
        close(m_err);
        m_out = m_err = -1;
        if (QTest::currentTestFailed()) { // show what the failing test printed
            m_file.seek(0);
            const QByteArray text = m_file.readAll();
            std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        }
    }
    QTemporaryFile m_file;
    int m_out = -1;
    int m_err = -1;
};

// The forms a value can take in a file or a message: as it is, percent-encoded, in JSON.
QList<QByteArray> forms(const QString &secret) {
    return {secret.toUtf8(), QUrl::toPercentEncoding(secret), QByteArray::fromStdString(Json(toStd(secret)).dump())};
}

// "where: value" for every secret found in `bytes`.
QStringList leaks(const QString &where, const QByteArray &bytes, const QMap<QString, QString> &secrets) {
    QStringList found;
    for (auto it = secrets.begin(); it != secrets.end(); ++it)
        for (const QByteArray &form : forms(it.value()))
            if (bytes.contains(form)) {
                found << where + QStringLiteral(": the ") + it.key();
                break;
            }
    return found;
}

} // namespace

class TestSecretsFlow : public QObject {
    Q_OBJECT
private slots:
    void noSecretInFilesOrOutput() {
        const QString modelKey = QStringLiteral("AIzaSyKnown-model-key_0123456789abcdefXYZ");
        const QString loginPassword = QStringLiteral("Known-login-pass-5813");
        const QString lockPassword = QStringLiteral("Known-lock-pass-2718");

        test::BackendServer backend;
        test::ScriptedModelServer model;
        QMap<QString, QString> secrets = {{QStringLiteral("backend token"), backend.token()},
                                          {QStringLiteral("model key"), modelKey},
                                          {QStringLiteral("login password"), loginPassword},
                                          {QStringLiteral("login password's hash"), hashPassword(loginPassword)},
                                          {QStringLiteral("lock password"), lockPassword}};
        // A plan of two documents, their texts, and a chat reply; one chat call fails with an
        // error whose text quotes the address it was sent to, key and all.
        model.on([](const QString &p) { return p.startsWith(QStringLiteral("{\"guide\":")); },
                 ModelAnswer::text(QStringLiteral(
                     "{\"name\":\"Plan\",\"tasks\":[{\"title\":\"One\",\"filePath\":\"\","
                     "\"fileExtension\":\"docx\",\"description\":\"a\",\"content\":\"\",\"status\":\"pending\"},"
                     "{\"title\":\"Two\",\"filePath\":\"\",\"fileExtension\":\"docx\",\"description\":\"b\","
                     "\"content\":\"\",\"status\":\"pending\"}]}")));
        model.on(QStringLiteral("Write a formal Word document"),
                 ModelAnswer::text(QStringLiteral("**Text** of a document")));
        model.on([](const QString &p) { return p.contains(QStringLiteral("\"fail\"")); },
                 [](const test::ModelRequest &r) {
                     return ModelAnswer::raw(400, "{\"error\":{\"code\":400,\"message\":\"Bad request to " + r.target +
                                                      "\",\"status\":\"INVALID_ARGUMENT\"}}");
                 });
        model.on(QStringLiteral("\"hello\""), ModelAnswer::text(QStringLiteral("Hello there")));

        QTemporaryDir dir;
        Settings s = backend.settings();
        s.modelBaseUrl = model.baseUrl();
        s.cacheDir = dir.filePath(QStringLiteral("cache"));
        s.configDir = dir.filePath(QStringLiteral("config"));
        s.documentsDir = dir.filePath(QStringLiteral("documents"));
        s.secretStore = QStringLiteral("memory");
        s.docPauseMs = 5;
        QDir().mkpath(s.documentsDir);

        OutputCapture output;
        {
            AppContext context(s, std::make_unique<MemorySecretStore>());
            // Ada's account: an administrator with her model key.
            const QString signedUp =
                backend.signUp(QStringLiteral("ada@example.org"), loginPassword, QStringLiteral("271828"));
            QVERIFY(backend.makeAdmin(QStringLiteral("ada@example.org")));
            Json key = Json::object();
            key["api_key"] = toStd(modelKey);
            requireAccepted(test::await(backend.client(signedUp)->update(QStringLiteral("users"), 271828, key)));

            auto app = std::make_unique<MyApp>(context);
            installRoutes(*app);
            app->resize(1000, 760);
            app->show();
            app->start();
            QTRY_VERIFY(qobject_cast<LoginPage *>(app->currentPage()));
            for (auto *edit : app->findChildren<QLineEdit *>()) {
                if (edit->accessibleName() == QLatin1String("Email")) edit->setText(QStringLiteral("ada@example.org"));
                if (edit->accessibleName() == QLatin1String("Password")) edit->setText(loginPassword);
            }
            for (auto *button : app->findChildren<QPushButton *>())
                if (button->accessibleName() == QLatin1String("Login") && button->isVisible()) button->click();
            QTRY_VERIFY_WITH_TIMEOUT(context.session().check(), 10000);
            QTRY_VERIFY(!qobject_cast<LoginPage *>(app->currentPage())); // the home screen has replaced it
            // The session of the log-in is a secret too.
            secrets.insert(QStringLiteral("session"), test::await(context.sessionToken().read()));
            QCOMPARE(secrets.value(QStringLiteral("session")).size(), 64);

            // Documents, written with the key from the logged-in user's record.
            auto *generator = new BusinessDocGen(*app);
            app->push(generator);
            QSignalSpy done(generator, &BusinessDocGen::workFinished);
            generator->promptField()->setText(QStringLiteral("A food safety plan"));
            generator->generate();
            if (!done.wait(15000)) {
                for (const auto &r : model.requests())
                    qInfo() << r.prompt().left(80);
                QFAIL("the generation did not end");
            }

            // The chat, once failing.
            auto *chat = new GeminiChatPage(*app);
            app->push(chat);
            for (const QString &text : {QStringLiteral("fail"), QStringLiteral("hello")}) {
                QSignalSpy shown(chat, &GeminiChatPage::replyShown);
                chat->input()->setText(text);
                chat->sendButton()->click();
                QVERIFY(shown.count() > 0 || shown.wait(10000));
            }
            QCOMPARE(model.requests().size(), 5); // the plan, two documents, two chat calls
            for (const auto &r : model.requests())
                QCOMPARE(r.key(), modelKey);

            // A questionnaire locked with a password, and the store written out.
            Json q = Json{{"id", "31415"},
                          {"name", "Water"},
                          {"locked", "true"},
                          {"password", toStd(lockPassword)},
                          {"questions", Json::array()}};
            test::await(context.offdb().post(QStringLiteral("questionnaires"), q));
            const Json back =
                test::await(context.offdb().get(QStringLiteral("questionnaires"), QStringLiteral("31415")));
            QCOMPARE(jsonToText(back["password"]), lockPassword); // kept, only not in the file

            app.reset();
            for (int i = 0; i < 3; ++i) {
                test::await(context.offdb().flush());
                QTest::qWait(10);
            }
        }
        const QByteArray printed = output.finish();

        QStringList found = leaks(QStringLiteral("output"), printed, secrets);
        int files = 0;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            ++files;
            found += leaks(QDir(dir.path()).relativeFilePath(path), test::readFile(path), secrets);
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
        QVERIFY2(files >= 2, "the store and the preferences were written"); // the check looked at something
    }
};

QTEST_MAIN(TestSecretsFlow)
#include "test_secrets_flow.moc"
