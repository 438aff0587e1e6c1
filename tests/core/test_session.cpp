/*
 * Drives the login session against real files in a temporary folder, with the secrets held in
 * memory. A test logs a user in, may change the store, the preferences or the secrets behind the
 * session's back, and then asks for the current user through userData() or loadCurrentUser(). The
 * preferences say who is logged in, the store supplies the fields, and the secrets hold the API
 * key. Calling restart() rebuilds the objects over the same files and secrets, which separates
 * what was persisted from what was merely in memory.
 */
#include "core/base/error.h"
#include "core/session/preferences.h"
#include "core/session/session.h"
#include "core/store/offdb.h"
#include "core/store/secret_store.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;
using tolvane::test::j;

namespace {

// One computer: a store, the preferences and the session over them.
struct Computer {
    // Declared first so that it is destroyed last: the store and preferences that use files in
    // this folder are gone before it is deleted.
    QTemporaryDir dir;
    // Not rebuilt by restart(), so it plays the part of a keychain that outlives a single run.
    MemorySecretStore secrets;
    std::unique_ptr<OFFDB> store;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<Session> session;

    Computer() { restart(); }
    // A new run of the program over the same files (the program finishes its writes first).
    void restart() {
        // The constructor's call finds no store and skips this. On later calls the wait puts
        // queued writes on disk before the store that holds them is destroyed.
        if (store) test::await(store->flush());
        // Torn down in reverse order of construction, because the session is built over the other
        // two.
        session.reset();
        prefs.reset();
        store.reset();
        store = std::make_unique<OFFDB>(dir.path(), secrets);
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.ini")), secrets);
        session = std::make_unique<Session>(*prefs, *store);
    }
    // Turns the outcome into text: the message if an Error was thrown, an empty string if the user
    // could be read. Other exception types pass through and fail the test.
    QString userDataError() {
        try {
            test::await(session->userData());
        } catch (const Error &e) {
            return e.message();
        }
        return {};
    }
    // What login writes (the login screen itself comes later).
    void logIn(const Json &record) {
        // The record needs a text id, since get<std::string>() throws on a number. The delete goes
        // before the post so that logging in again with the same id replaces the old record.
        // Neither store call is awaited here, so tests that read straight afterwards rely on the
        // store handling its requests in order.
        session->setLoggedIn(record);
        store->del(QStringLiteral("users"), fromStd(record["id"].get<std::string>()));
        store->post(QStringLiteral("users"), record);
    }
};

} // namespace

class TestSession : public QObject {
    Q_OBJECT
private slots:
    void freshInstallationStaysOnLogin() {
        Computer pc;
        QVERIFY(!pc.session->check());
        // Before a first login the preference is absent, which is distinct from the text "false"
        // that logout leaves.
        QVERIFY(!pc.prefs->loggedIn());
        QVERIFY(!pc.userDataError().isEmpty());
    }

    void loggedInSurvivesARestart() {
        Computer pc;
        pc.logIn(j("{'id': '123456', 'name': 'amina', 'role': 'user', 'api_key': ''}"));
        QVERIFY(pc.session->check());
        pc.restart();
        QVERIFY(pc.session->check());
        QCOMPARE(jsonToText(test::await(pc.session->userData())["name"]), QStringLiteral("amina"));
    }

    void logoutWritesFalseAndAnEmptyStringButKeepsUsers() {
        Computer pc;
        pc.logIn(j("{'id': '1', 'name': 'a'}"));
        pc.session->logout();
        QCOMPARE(*pc.prefs->loggedIn(), QStringLiteral("false"));
        // The stored value is two quote characters, the JSON form of an empty string, so it still
        // parses as JSON.
        QCOMPARE(*pc.prefs->userDataText(), QStringLiteral("\"\""));
        QVERIFY(!pc.userDataError().isEmpty());
        QCOMPARE(test::await(pc.store->get(QStringLiteral("users"), QString())).size(), 1u);
        pc.restart();
        QVERIFY(!pc.session->check());
    }

    void secondAccountBecomesTheCurrentUser() {
        Computer pc;
        pc.logIn(j("{'id': '1', 'name': 'first'}"));
        pc.session->logout();
        pc.logIn(j("{'id': '2', 'name': 'second'}"));
        // Logout removed no record and the delete in logIn() only concerns id 2, so both accounts
        // are in the list.
        QCOMPARE(test::await(pc.store->get(QStringLiteral("users"), QString())).size(), 2u);
        QCOMPARE(jsonToText(test::await(pc.session->userData())["name"]), QStringLiteral("second"));
    }

    // The preference only names the id; the fields come from the local store.
    void fieldsComeFromTheStoreAndAMissingRecordFails() {
        Computer pc;
        pc.logIn(j("{'id': '1', 'name': 'old'}"));
        // Only the store learns the new name; the preference was written with 'old', so reading
        // 'new' shows which of the two is used.
        test::await(pc.store->update(QStringLiteral("users"), QStringLiteral("1"), j("{'name': 'new'}")));
        QCOMPARE(jsonToText(test::await(pc.session->userData())["name"]), QStringLiteral("new"));
        pc.prefs->setUserData(j("{'id': '999'}"));
        QVERIFY(!pc.userDataError().isEmpty());
    }

    void loggedInWithBadPreferencesFails_data() {
        QTest::addColumn<QString>("userData");
        // The rows cover JSON with an id of the wrong type, JSON that is no object, text that does
        // not parse, and the value logout writes.
        QTest::newRow("numeric id") << R"({"id":1})";
        QTest::newRow("null") << "null";
        QTest::newRow("not JSON") << "{broken";
        QTest::newRow("empty string") << R"("")";
    }
    void loggedInWithBadPreferencesFails() {
        QFETCH(QString, userData);
        Computer pc;
        pc.logIn(j("{'id': '1'}"));
        // Writes the raw text past the Preferences class, which leaves the logged-in flag from
        // logIn() in place. The sync puts it in the file before restart() opens that file anew.
        QSettings raw(pc.prefs->filePath(), QSettings::IniFormat);
        raw.setValue(QStringLiteral("userData"), userData);
        raw.sync();
        pc.restart();
        QVERIFY(!pc.userDataError().isEmpty());
    }

    // A store file that cannot be read is named as such, not taken for a missing user, and
    // stays as it is; once it reads again the user is back.
    void unreadableStoreFileIsNamedAndKept_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"users\": [{\"id\": \"7\", \"role\": \"admin\"");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("top level is a list") << QByteArray(R"([{"id":"7","role":"admin"}])");
        QTest::newRow("users is no list") << QByteArray(R"({"users":{"id":"7","role":"admin"}})");
        // The byte 0xFF cannot occur in UTF-8, although the JSON around it is well formed.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"users\":[{\"id\":\"7\",\"name\":\"\xFF\"}]}");
        // A marker for the test, not file content: it makes the test create a directory at the
        // store's path.
        QTest::newRow("a folder in its place") << QByteArray("<folder>");
    }
    void unreadableStoreFileIsNamedAndKept() {
        QFETCH(QByteArray, content);
        Computer pc;
        const Json admin = j("{'id': '7', 'name': 'amina', 'role': 'admin'}");
        pc.logIn(admin);
        // Flushes the login so that there is a good file to copy, and starts a store that has not
        // yet been asked for anything. The file is swapped after that store is built, so the
        // damage is met on the first read.
        pc.restart();
        const QString path = pc.store->_getFilePath();
        const QByteArray good = test::readFile(path);
        QVERIFY(QFile::remove(path));
        if (content == "<folder>") {
            QVERIFY(QDir().mkpath(path));
        } else {
            test::writeFile(path, content);
        }

        const QString error = pc.userDataError();
        QVERIFY2(error.startsWith(QStringLiteral("The data file on this computer cannot be read: ") +
                                  QDir::toNativeSeparators(path)),
                 qPrintable(error));
        QVERIFY2(error.endsWith(QStringLiteral("It is kept untouched until it can be read.")), qPrintable(error));
        try {
            test::await(pc.session->loadCurrentUser());
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.message(), error);
        }
        // Nothing the program does meanwhile writes over it.
        test::await(pc.store->update(QStringLiteral("users"), QStringLiteral("7"), j("{'name': 'other'}")));
        test::await(pc.store->post(QStringLiteral("users"), j("{'id': '8'}")));
        if (content == "<folder>") {
            QVERIFY(QFileInfo(path).isDir());
            QVERIFY(QDir(path).isEmpty());
            // The directory has to go before the good bytes can be written under the same name.
            QVERIFY(QDir().rmdir(path));
        } else {
            QCOMPARE(test::readFile(path), content);
        }

        // No restart here: the same store must recover by itself. Comparing with the whole record
        // also shows that the update to 'other' made during the failure is not applied afterwards.
        test::writeFile(path, good);
        QVERIFY(test::await(pc.session->userData()) == admin);
    }

    // Without its secret (a restart on a computer whose keychain is gone) the key is unknown,
    // not empty: the current user comes without the member, so that nothing written on from
    // it passes "" on as the key. The store's own records keep it as they are.
    void lostKeyIsLeftOutOfTheCurrentUser() {
        Computer pc;
        pc.logIn(j("{'id': '55', 'name': 'k', 'api_key': 'AIzaSyKEY'}"));
        test::await(pc.store->flush());
        // Replaces the content of the same object, so the rebuilt store and preferences find no
        // secret in it. The flush before it makes sure the record itself is already on disk.
        pc.secrets = MemorySecretStore();
        pc.restart();
        const Json user = test::await(pc.session->userData());
        QCOMPARE(jsonToText(user["name"]), QStringLiteral("k"));
        QVERIFY(!user.contains("api_key"));
        QVERIFY(!test::await(pc.session->loadCurrentUser()).contains("api_key"));
        QVERIFY(test::await(pc.store->get(QStringLiteral("users"), QStringLiteral("55")))["api_key"] == Json(""));

        // A key written in this run is known again.
        test::await(pc.store->update(QStringLiteral("users"), QStringLiteral("55"), j("{'api_key': 'AIzaSyNEW'}")));
        QCOMPARE(jsonToText(test::await(pc.session->userData())["api_key"]), QStringLiteral("AIzaSyNEW"));
    }

    void loadingTheCurrentUserRenewsThePreference() {
        Computer pc;
        pc.logIn(j("{'id': '1', 'role': 'user'}"));
        test::await(pc.store->update(QStringLiteral("users"), QStringLiteral("1"), j("{'role': 'admin'}")));
        const Json user = test::await(pc.session->loadCurrentUser());
        QCOMPARE(jsonToText(user["role"]), QStringLiteral("admin"));
        // The preference was written at login with the role 'user'; loadCurrentUser() has to write
        // the store's newer record back to it.
        QVERIFY(pc.prefs->userDataText()->contains(QLatin1String("\"role\":\"admin\"")));
    }

    void apiKeyIsNeverInClearOnDisk() {
        Computer pc;
        pc.logIn(j("{'id': '55', 'name': 'k', 'api_key': 'AIzaSyTOP-SECRET'}"));
        QCOMPARE(jsonToText(test::await(pc.session->userData())["api_key"]), QStringLiteral("AIzaSyTOP-SECRET"));
        // Lets events already queued on this thread run before the files are searched for the key.
        QCoreApplication::processEvents();
        QVERIFY(!test::readFile(pc.prefs->filePath()).contains("TOP-SECRET"));
        QVERIFY(!test::readFile(pc.store->_getFilePath()).contains("TOP-SECRET"));
        // The preference keeps the member with an empty value, while the real key sits in the
        // secrets under kUserDataKeyName. After the restart the two are joined again.
        QVERIFY(pc.prefs->userDataText()->contains(QLatin1String("\"api_key\":\"\"")));
        QCOMPARE(pc.secrets.entries().value(Preferences::kUserDataKeyName), QStringLiteral("AIzaSyTOP-SECRET"));
        pc.restart();
        QCOMPARE(jsonToText(test::await(pc.session->userData())["api_key"]), QStringLiteral("AIzaSyTOP-SECRET"));
    }
};

// Creates a main() with a QCoreApplication, so the tests have an event loop but need no display.
// The moc file is included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSession)
#include "test_session.moc"
