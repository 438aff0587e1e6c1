// The server's small rules: time stamp keys, ids, table names, mail addresses, request targets;
// and the rules that depend on time (session expiry, code lifetime, login delays, code
// limits), on a clock the tests move.

#include "clocked_server.h"
#include "server/accounts/account_limits.h"
#include "server/accounts/email_address.h"
#include "server/accounts/sqlite_account_store.h"
#include "server/api_server.h"
#include "server/base/clock.h"
#include "server/base/secrets.h"
#include "server/mail/mailer.h"
#include "server/records/sqlite_record_store.h"
#include "server/transport/http_transport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <ctime>
#include <random>
#include <sqlite3.h>

using namespace tolvane;
using namespace tolvane::server;

namespace {

// Checks the server's small rules in two ways: parsing and formatting functions are called
// directly, while rules that depend on time are driven through a ClockedServer by requests. The
// test moves that server's `now` by hand, so hours and days pass at once and both sides of a limit
// can be tried to the second. Slots ending in _data fill the rows that Qt Test feeds to the slot
// of the same name without the suffix. Tests share no server or store, but the time zone set in
// initTestCase holds for the whole process, and the date key rows rely on it.
constexpr std::int64_t kDay = 86400;

} // namespace

// Has no data members, so nothing passes from one test to the next. A slot that needs a server, a
// store or a directory makes its own, which lets it run alone.
class TestServerRules : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before the first test, also when a single test is named on the command
    // line. The expected keys in dateKeys_data are worked out for this zone and would differ on a
    // machine set to another.
    void initTestCase() {
        // POSIX counts the offset westwards from UTC, so minus 3 means three hours ahead. No
        // daylight saving rule follows the offset, so it holds on every date.
        qputenv("TZ", "EAT-3"); // a fixed zone, UTC+3 all year
        // Makes the C library read TZ again; without it a zone loaded earlier could stay in use.
        tzset();
    }

    // The rows describe 30 seconds at the threshold, doubled for each failure beyond it, up to
    // 3600. With threshold 5, 11 failures give 30 * 2^6 = 1920; 12 would give 3840 and are cut to
    // 3600.
    void failureDelays_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<qint64>("delay");
        QTest::newRow("below the threshold") << 4 << 5 << qint64(0);
        QTest::newRow("at the threshold") << 5 << 5 << qint64(30);
        QTest::newRow("one more doubles") << 6 << 5 << qint64(60);
        QTest::newRow("client address threshold") << 20 << 20 << qint64(30);
        QTest::newRow("last before the cap") << 11 << 5 << qint64(1920);
        QTest::newRow("capped at an hour") << 12 << 5 << qint64(3600);
        // 995 doublings do not fit in 64 bits, so the cap has to hold without computing the full
        // power.
        QTest::newRow("far past the cap") << 1000 << 5 << qint64(3600);
    }

    void failureDelays() {
        QFETCH(int, failures);
        QFETCH(int, threshold);
        QFETCH(qint64, delay);
        QCOMPARE(qint64(failureDelay(failures, threshold)), delay);
    }

    // Below 120 the exact seconds are named; from 120 on, minutes rounded up. 121 seconds must say
    // 3 minutes, since someone coming back after 2 would still be refused. An hour stays in
    // minutes.
    void tryAgainTexts_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("one second") << qint64(1) << "Try again in 1 second.";
        QTest::newRow("seconds") << qint64(30) << "Try again in 30 seconds.";
        QTest::newRow("just under two minutes") << qint64(119) << "Try again in 119 seconds.";
        QTest::newRow("two minutes") << qint64(120) << "Try again in 2 minutes.";
        QTest::newRow("minutes rounded up") << qint64(121) << "Try again in 3 minutes.";
        QTest::newRow("an hour") << qint64(3600) << "Try again in 60 minutes.";
    }

    void tryAgainTexts() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(tryAgainText(seconds)), text);
    }

    // A text without a zone is read as UTC, not as the suite's local time: 14:03 stays 14:03
    // although the process runs at UTC+3. Missing parts become zero.
    void utcTimes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stamp"); // empty: not accepted
        QTest::newRow("a day") << "2026-12-16"
                               << "2026-12-16T00:00:00Z";
        QTest::newRow("a time") << "2026-12-16T14:03:22Z"
                                << "2026-12-16T14:03:22Z";
        QTest::newRow("minutes, no zone") << "2026-12-16T14:03"
                                          << "2026-12-16T14:03:00Z";
        QTest::newRow("leap day") << "2024-02-29"
                                  << "2024-02-29T00:00:00Z";
        // 2026 is no leap year. The day is refused rather than carried over to 1 March.
        QTest::newRow("no such day") << "2026-02-29"
                                     << "";
        // Refused even though the offset is well formed. dateKey, tested further down, does accept
        // offsets, so the two parsers are not interchangeable.
        QTest::newRow("another zone") << "2026-12-16T14:03:22+03:00"
                                      << "";
        QTest::newRow("words") << "yesterday"
                               << "";
    }

    // Goes from text to seconds and back to text, so a mistake in either direction shows, unless
    // both make the same one.
    void utcTimes() {
        QFETCH(QString, text);
        QFETCH(QString, stamp);
        const auto seconds = parseUtc(text.toStdString());
        QCOMPARE(seconds.has_value(), !stamp.isEmpty());
        if (seconds) QCOMPARE(QString::fromStdString(utcStamp(*seconds)), stamp);
    }

    // Each gap is shorter than the expiry, but two gaps are longer: 29 + 29 days against 30, and
    // 36 + 36 hours against 48. The second use therefore succeeds only if the first one extended
    // the session. A new row has to keep that relation.
    void sessionsEndAfterTheirLastUse_data() {
        QTest::addColumn<int>("days");   // serve --session-days
        QTest::addColumn<qint64>("gap"); // between uses, each within the expiry
        QTest::newRow("30 days") << 30 << qint64(29 * kDay);
        QTest::newRow("2 days") << 2 << qint64(36 * 3600);
    }

    void sessionsEndAfterTheirLastUse() {
        QFETCH(int, days);
        QFETCH(qint64, gap);
        ClockedServer s(days);
        const std::string session = s.signUp("amina@x.org", "pw");
        QVERIFY(!session.empty());
        s.now += gap;
        QCOMPARE(s.readOwn(session), 200);
        s.now += gap; // past the first expiry: the use above moved it
        QCOMPARE(s.readOwn(session), 200);
        // One second short of the full expiry, counted from the use just above. This request is
        // accepted and so moves the expiry once more.
        s.now += days * kDay - 1;
        QCOMPARE(s.readOwn(session), 200);
        // Exactly the full expiry after the last use is already too late: the limit itself is
        // outside the session's life.
        s.now += days * kDay;
        QCOMPARE(s.readOwn(session), 401);
        // Puts the clock back to the moment of the last accepted request. A rule that merely
        // compared times would accept the session again, so the 401 shows that the late request
        // ended it.
        s.now -= days * kDay; // gone for good, not only out of time
        QCOMPARE(s.readOwn(session), 401);
    }

    // A code is good for seconds 0 to 899 after the request and refused from second 900. Checking
    // it does not use it up: after a successful check at 899 the later refusal still names expiry
    // as the reason.
    void resetCodesLiveFifteenMinutes() {
        ClockedServer s;
        s.signUp("amina@x.org", "pw");
        QCOMPARE(s.call("POST", "/auth/reset/request", Json{{"email", "amina@x.org"}}).status, 200);
        const std::string code = s.takeCode();
        QCOMPARE(code.size(), 6u);
        s.now += 15 * 60 - 1;
        QCOMPARE(s.checkCode("amina@x.org", code), 200);
        s.now += 1;
        QCOMPARE(s.checkCode("amina@x.org", code), 400);
        // Confirming is a route of its own and has to apply the expiry itself; a client may call
        // it without checking the code first.
        const Reply r = s.call("POST", "/auth/reset/confirm",
                               Json{{"email", "amina@x.org"}, {"code", code}, {"password", sha("new")}});
        QCOMPARE(r.status, 400);
        QCOMPARE(r.body["error"].get<std::string>(), std::string("This code has expired. Request a new one."));
        // The old password still works, so the refused confirmation changed nothing.
        QCOMPARE(s.login("amina@x.org", "pw"), 200);
    }

    // The rows set apart what is known before any account is looked at (no sender, 403) from what
    // happens afterwards. An empty error means the row expects no error text.
    void codeRequestsTheMailCannotCarry_data() {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("outbox");
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("no sender configured")
            << ""
            << ""
            << "amina@x.org" << 403 << "this server sends no mail: no sender is configured";
        // The mail goes after the answer (which must not tell who has an account): its failure
        // is the server's log line.
        QTest::newRow("the mail fails") << "no-reply@tolvane.test"
                                        << "/proc/no-such-outbox"
                                        << "amina@x.org" << 200 << "";
        // Has to match the row above in status: a difference between a known and an unknown
        // address would tell the caller who has an account.
        QTest::newRow("no account: no mail to fail") << "no-reply@tolvane.test"
                                                     << "/proc/no-such-outbox"
                                                     << "nobody@x.org" << 200 << "";
    }

    void codeRequestsTheMailCannotCarry() {
        QFETCH(QString, sender);
        QFETCH(QString, outbox);
        QFETCH(QString, email);
        QFETCH(int, status);
        QFETCH(QString, error);
        // The first argument is the session length in days, which plays no part here; it is given
        // to reach the sender and outbox arguments.
        ClockedServer s(30, sender.toStdString(), outbox.toStdString());
        s.signUp("amina@x.org", "pw");
        const Reply r = s.call("POST", "/auth/reset/request", Json{{"email", email.toStdString()}});
        QCOMPARE(r.status, status);
        // The error field is read only in rows that expect one, as the 200 rows name no text to
        // compare.
        if (!error.isEmpty()) QCOMPARE(QString::fromStdString(r.body["error"].get<std::string>()), error);
    }

    // The limits slide: each accepted request counts for 3600 seconds from its own time, 5 for one
    // mail address and 20 for one client address. No account is created here, so requests for
    // unknown addresses count as well.
    void codeRequestsPerHour() {
        ClockedServer s;
        auto request = [&](const std::string &email, const std::string &remote = "10.0.0.1") {
            return s.call("POST", "/auth/reset/request", Json{{"email", email}}, {}, remote);
        };
        const std::int64_t start = s.now;
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(request("amina@x.org").status, 200);
            s.now += 60;
        }
        // The five accepted requests came at 0, 60, 120, 180 and 240 seconds and the clock now
        // stands at 300, so the wait is 3600 - 300 = 3300 seconds.
        Reply r = request("amina@x.org");
        QCOMPARE(r.status, 429);
        QCOMPARE(r.retryAfter, std::to_string(start + 3600 - s.now)); // when the first leaves the hour
        QCOMPARE(r.body["retryAfter"].get<std::int64_t>(), start + 3600 - s.now);
        s.now = start + 3599;
        QCOMPARE(request("amina@x.org").retryAfter, std::string("1"));
        // The first request has now left the hour, and four remain. The refused attempts at 300
        // and 3599 must not have been counted, or this one would be refused too.
        s.now = start + 3600;
        QCOMPARE(request("amina@x.org").status, 200);
        QCOMPARE(request("amina@x.org").status, 429); // the next four are still in the hour

        // 20 an hour from one client address, whatever the addresses.
        for (int i = 0; i < 20; ++i)
            QCOMPARE(request("u" + std::to_string(i) + "@x.org", "10.0.0.2").status, 200);
        // The twenty requests came at one moment, each for a different mail address, so no address
        // is near its own limit of 5. None leaves the hour before a full 3600 seconds, hence 60
        // minutes.
        r = request("someone@x.org", "10.0.0.2");
        QCOMPARE(r.status, 429);
        QCOMPARE(r.body["error"].get<std::string>(), std::string("Too many codes requested. Try again in 60 minutes."));
        // The same mail address is let through from another client, so the refusal above was tied
        // to the client address.
        QCOMPARE(request("someone@x.org", "10.0.0.3").status, 200);
    }

    // Plays through the delays of failureDelays against a running server. The fifth failure is
    // still answered 401 and starts the first wait of 30 seconds.
    void loginDelaysDoubleUpToAnHour() {
        ClockedServer s;
        s.signUp("amina@x.org", "right");
        for (int i = 0; i < 5; ++i)
            QCOMPARE(s.login("amina@x.org", "wrong"), 401);
        // Each further failure, made as soon as it is let through, doubles the wait.
        for (std::int64_t delay : {30, 60, 120, 240, 480, 960, 1920, 3600, 3600}) {
            // The later waits are longer than the 15 minutes after which spaced failures are
            // forgotten, yet the delay goes on from 1920 to 3600. Sitting out a wait therefore
            // does not reset the count.
            s.now += delay - 1;
            // Sends the right password on purpose: during a wait it is refused like a wrong one,
            // so a guesser learns nothing. The refusal must not count as a failure, or the next
            // wait would double twice.
            const Reply r = s.call("POST", "/auth/login", Json{{"email", "amina@x.org"}, {"password", sha("right")}});
            QCOMPARE(r.status, 429);
            QCOMPARE(r.retryAfter, std::string("1"));
            s.now += 1;
            // The wait ends exactly at its last second: this attempt is checked again, fails, and
            // sets the next delay in the list.
            QCOMPARE(s.login("amina@x.org", "wrong"), 401);
        }
        // Five failures and the nine in the loop make fourteen, so the wait is at the cap of 3600
        // seconds.
        s.now += 3600;
        QCOMPARE(s.login("amina@x.org", "right"), 200); // and clears the count
        // Had the count of fourteen survived the good login, this failure would start an hour's
        // wait and the next login would get 429.
        QCOMPARE(s.login("amina@x.org", "wrong"), 401);
        QCOMPARE(s.login("amina@x.org", "right"), 200);

        // Failures spread out more than 15 minutes apart do not add up.
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(s.login("amina@x.org", "wrong"), 401);
            s.now += kFailureWindow + 1;
        }
        QCOMPARE(s.login("amina@x.org", "right"), 200);

        // From one client address: 20 failures over any addresses hold every address up.
        for (int i = 0; i < 20; ++i)
            QCOMPARE(s.login("u" + std::to_string(i) + "@x.org", "x", "10.0.0.9"), 401);
        // Twenty failures over twenty addresses leave each address with one, far below its
        // threshold of 5. The count for the client address alone causes the refusal, also for an
        // account not tried from there.
        QCOMPARE(s.login("amina@x.org", "right", "10.0.0.9"), 429);
        QCOMPARE(s.login("amina@x.org", "right", "10.0.0.8"), 200);
        // Twenty is exactly the threshold for a client address, so the wait is the first step of
        // 30 seconds.
        s.now += 30;
        QCOMPARE(s.login("amina@x.org", "right", "10.0.0.9"), 200);
    }

    // The count belongs to a questionnaire and is shared by the ways of giving its password, the
    // check-lock request and a patch. Otherwise a guesser could switch to the other route while
    // one is held up. A second count runs for each client address.
    void lockGuessesAreDelayedAsLoginsAre() {
        ClockedServer s;
        const std::string token = "install-token";
        const std::string amina = s.signUp("amina@x.org", "pw");
        QCOMPARE(s.call("POST", "/database.php?path=questionnaires/post/",
                        Json{{"id", "70"}, {"name", "Q"}, {"password", "1234"}}, token)
                     .status,
                 201);
        for (const char *id : {"71", "72", "73", "74"})
            QCOMPARE(s.call("POST", "/database.php?path=questionnaires/post/",
                            Json{{"id", id}, {"name", "R"}, {"password", "x"}}, token)
                         .status,
                     201);
        auto check = [&](const char *id, const char *password, const std::string &remote = "10.0.0.1") {
            return s.call("POST", std::string("/database.php?path=questionnaires/check-lock/") + id,
                          Json{{"password", password}}, amina, remote);
        };
        // Builds the request by hand because the lock password travels in a field of its own,
        // outside the body. It uses the same session and client address as check does by default,
        // so only the route differs.
        auto patch = [&](const char *password) {
            HttpRequest req;
            req.method = "PATCH";
            // Fills path and params from the target as for a request from the network; the route
            // is taken from the path parameter.
            parseTarget("/database.php?path=questionnaires/patch/70", req);
            req.authorization = "Bearer " + amina;
            req.lockPassword = password;
            req.body = R"({"summary":"s"})";
            req.remote = "10.0.0.1";
            HttpResponse res;
            s.api.handle(req, res);
            return res.status;
        };
        for (const char *guess : {"0000", "0001", "0002", "0003", "0004"})
            QCOMPARE(check("70", guess).status, 403);
        // The right one waits too, through every way of proving it.
        Reply r = check("70", "1234");
        QCOMPARE(r.status, 429);
        QCOMPARE(r.retryAfter, std::string("30"));
        QCOMPARE(r.body["error"].get<std::string>(), std::string("Too many wrong passwords. Try again in 30 seconds."));
        // No patch has been tried yet, so this refusal can come only from the wrong guesses made
        // through check-lock.
        QCOMPARE(patch("1234"), 429);
        QCOMPARE(check("71", "x").status, 200); // another questionnaire is not held up
        s.now += 30;
        // Sent exactly when the 30 seconds are over, so the password is looked at again: 403, not
        // 429.
        QCOMPARE(check("70", "1235").status, 403); // the sixth: a minute now
        s.now += 59;
        QCOMPARE(check("70", "1234").status, 429);
        s.now += 1;
        // The right password through a patch also resets the count for check-lock: after one more
        // wrong guess there, the right one passes at once.
        QCOMPARE(patch("1234"), 200); // and clears the count
        QCOMPARE(check("70", "1235").status, 403);
        QCOMPARE(check("70", "1234").status, 200);

        // From one client address: 20 wrong ones, over any questionnaires, hold them all.
        for (const char *id : {"70", "71", "72", "73", "74"})
            for (int i = 0; i < 4; ++i)
                QCOMPARE(check(id, "guess", "10.0.0.7").status, 403);
        // Five questionnaires with four wrong guesses each make 20 for the client address while
        // each questionnaire stays below 5. Even the right password is refused from there. With
        // five guesses each, the questionnaire itself would be held and the next line would fail.
        QCOMPARE(check("71", "x", "10.0.0.7").status, 429);
        QCOMPARE(check("71", "x", "10.0.0.8").status, 200);
    }

    // Sign-ups count per client address within an hour. The numbers 100 to 102 must lie outside
    // the loop's range, so kSignupsPerClient may not grow past 100 without changing them: a
    // repeated mail address could be refused for another reason.
    void signupsPerClientAddress() {
        ClockedServer s;
        auto signUp = [&](int i, const std::string &remote) {
            return s.call("POST", "/auth/signup",
                          Json{{"email", "u" + std::to_string(i) + "@x.org"}, {"password", sha("pw")}}, {}, remote);
        };
        for (int i = 0; i < kSignupsPerClient; ++i)
            QCOMPARE(signUp(i, "10.0.0.5").status, 201);
        const Reply r = signUp(100, "10.0.0.5");
        QCOMPARE(r.status, 429);
        QCOMPARE(r.body["error"].get<std::string>(),
                 std::string("Too many sign-ups from this address. Try again in 60 minutes."));
        QCOMPARE(signUp(101, "10.0.0.6").status, 201);
        // The whole batch was made at one moment, so it leaves the hour together, exactly at 3600
        // seconds.
        s.now += 3600;
        QCOMPARE(signUp(102, "10.0.0.5").status, 201);
    }

    // Reads the stored digest past the server, straight from its database file. A six-character
    // code is short enough to try out in full, so a plain SHA-256 of it would give the code away
    // to anyone holding the file.
    void resetCodesAreKeptAsKeyedDigests() {
        ClockedServer s;
        s.signUp("amina@x.org", "pw");
        QCOMPARE(s.call("POST", "/auth/reset/request", Json{{"email", "amina@x.org"}}).status, 200);
        const std::string code = s.takeCode();
        QCOMPARE(code.size(), 6u);
        sqlite3 *db = nullptr;
        // A second connection to the file the running server has open; read-only, so the test
        // cannot change what it inspects.
        QCOMPARE(sqlite3_open_v2(s.dir.filePath(QStringLiteral("records.db")).toUtf8().constData(), &db,
                                 SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT digest FROM reset_codes", -1, &st, nullptr);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        // Copies the text now: the pointer SQLite returns is valid only until the statement is
        // stepped or finalized.
        const std::string stored(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(db);
        // Trying the million codes against the store alone finds nothing: it holds no plain digest.
        QVERIFY(stored != toHex(sha256(code)));
        // 64 hex digits are 32 bytes, the same length as a plain SHA-256, so the inequality above
        // does not come from a mere difference in format.
        QCOMPARE(stored.size(), 64u);
        QCOMPARE(s.checkCode("amina@x.org", code), 200);
    }

    // Sends listings with many different filter combinations and watches SQLite's own memory
    // count. If the store kept a prepared statement for each combination, memory would grow with
    // the number of requests.
    void listingsWithAnyFiltersKeepMemoryFlat() {
        // Declared before the store, so it is destroyed after it: the database is closed before
        // its directory is removed.
        QTemporaryDir dir;
        SqliteRecordStore store(dir.filePath(QStringLiteral("records.db")).toStdString());
        for (int i = 0; i < 50; ++i)
            store.insert("users", Json{{"id", std::to_string(i + 1)}, {"role", "agent"}});
        // A fixed seed gives the same queries in every run, so a failure can be repeated.
        std::mt19937 random(7);
        auto churn = [&](int requests) {
            for (int i = 0; i < requests; ++i) {
                Query q;
                const int filters = 1 + int(random() % 12);
                for (int f = 0; f < filters; ++f) {
                    const unsigned pick = random() % 6;
                    // Picks 0 and 1 give status and role; 2 to 5, two thirds of the draws, give
                    // one of a thousand names from m0 to m999. With 1 to 12 filters a query,
                    // combinations seldom repeat.
                    q.filters.emplace_back(
                        pick < 2 ? (pick ? "role" : "status") : "m" + std::to_string(random() % 1000), "x");
                }
                if (random() % 2) q.search = "a";
                store.list("users", q);
            }
        };
        // Warms up first, so that memory SQLite takes once, and the statements the store does
        // keep, are already in the starting figure.
        churn(200);
        sqlite3_int64 before = 0, peak = 0;
        // The figure covers all SQLite use in the process, not this store alone. The last argument
        // 0 leaves the recorded peak as it is.
        sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &before, &peak, 0);
        // Ten times the warm-up. The 2 MiB allowed below come to about 1 KB a request.
        churn(2000);
        sqlite3_int64 after = 0;
        sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &after, &peak, 0);
        // Each kind of listing prepares a statement of its own: only the recently used are kept.
        QVERIFY2(after - before < 2 * 1024 * 1024,
                 qPrintable(QStringLiteral("SQLite grew from %1 to %2 bytes").arg(before).arg(after)));
    }

    // Spellings of one address have to end in the same text, or one person could hold several
    // accounts. Invisible formatting characters are dropped, while control characters and inner
    // spaces refuse the whole address.
    void emailAddresses_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("normal"); // "" when refused
        QTest::newRow("plain") << "amina@x.org"
                               << "amina@x.org";
        QTest::newRow("case and spaces") << "  Amina@X.ORG "
                                         << "amina@x.org";
        QTest::newRow("trailing dot") << "amina@x.org."
                                      << "amina@x.org";
        QTest::newRow("full-width letters")
            << QString::fromUtf8("\uff41\uff4d\uff49\uff4e\uff41@x.org") << "amina@x.org";
        QTest::newRow("zero-width space") << QString::fromUtf8("am\u200bina@x.org") << "amina@x.org";
        QTest::newRow("soft hyphen") << QString::fromUtf8("ami\u00adna@x.org") << "amina@x.org";
        // Folding can lengthen the text, one letter becoming two, so the result may not be assumed
        // to fit the typed length.
        QTest::newRow("German sharp s folds") << QString::fromUtf8("Stra\u00dfe@x.org") << "strasse@x.org";
        QTest::newRow("non-Latin kept")
            << QString::fromUtf8("\u0623\u0645\u064a\u0646\u0629@\u0645\u062b\u0627\u0644.com")
            << QString::fromUtf8("\u0623\u0645\u064a\u0646\u0629@\u0645\u062b\u0627\u0644.com");
        // A \x escape takes as many hex digits as follow. It ends here because n is none; a letter
        // from a to f would be swallowed.
        QTest::newRow("control character") << QString::fromUtf8("ami\x07na@x.org") << "";
        QTest::newRow("inner space") << "ami na@x.org"
                                     << "";
        QTest::newRow("right-to-left mark") << QString::fromUtf8("amina\u200f@x.org") << "amina@x.org";
        QTest::newRow("two at signs") << "a@b@x.org"
                                      << "";
        QTest::newRow("nothing") << "   "
                                 << "";
    }

    void emailAddresses() {
        QFETCH(QString, typed);
        QFETCH(QString, normal);
        std::string text = typed.toStdString();
        if (QTest::currentDataTag() == QLatin1String("not UTF-8")) text = "ÿ@x.org";
        const auto got = normalEmail(text);
        QCOMPARE(QString::fromStdString(got.value_or("")), normal);
    }

    // Stands apart from the table because a QString holds UTF-16 and would not carry the broken
    // byte through. The byte 0xFF occurs nowhere in valid UTF-8.
    void bytesThatAreNoUtf8AreNoAddress() { QVERIFY(!normalEmail("\xff@x.org")); }

    // Addresses that look the same but differ in script must share a key. The typed forms pass
    // normalEmail first and still contain Cyrillic letters afterwards, so telling look-alikes is
    // the work of lookalikeKey.
    void lookAlikeAddressesShareAKey() {
        const std::string key = lookalikeKey("paypal@x.org");
        QCOMPARE(lookalikeKey(*normalEmail("p\xd0\xb0ypal@x.org")), key);        // Cyrillic a
        QCOMPARE(lookalikeKey(*normalEmail("\xd1\x80\xd0\xb0ypal@x.org")), key); // Cyrillic p and a
        // One letter's difference is not enough: the key goes by how letters look, not by how
        // close the spelling is.
        QVERIFY(lookalikeKey("amina@x.org") != lookalikeKey("amira@x.org"));
        // Entry 1 has a capital letter and entry 3 Cyrillic ones, so stored addresses need the
        // same treatment as the one searched for.
        const std::vector<std::pair<std::int64_t, std::string>> users{
            {1, "Paypal@x.org"}, {2, "bob@x.org"}, {3, "\xd1\x80\xd0\xb0ypal@x.org"}};
        QCOMPARE(usersLike(users, "paypal@x.org").size(), 2u);
        QCOMPARE(usersLike(users, "paypal@x.org", 1).size(), 1u);
        const auto groups = lookalikeGroups(users);
        // An address that resembles no other forms no group: bob is left out, and the single group
        // holds the other two.
        QCOMPARE(groups.size(), 1u);
        QCOMPARE(groups[0].size(), 2u);
    }

    // Building a SqliteAccountStore on a record store moves passwords out of the records and keeps
    // them as secrets that can only be verified. Doing it again must find nothing to move and
    // leave the secrets usable.
    void passwordsInRecordsAreMovedOnce() {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("records.db")).toStdString();
        {
            // Lives in a block of its own so the file is closed and opened again, as when a server
            // starts on existing data.
            SqliteRecordStore store(path);
            store.insert("users", Json{{"id", "1"}, {"email", "a@x.org"}, {"password", sha("pw")}});
            store.insert("questionnaires", Json{{"id", "2"}, {"password", "sesame"}});
            store.insert("questionnaires", Json{{"id", "3"}, {"password", ""}});
        }
        // Declared outside the next block because it has to outlive both account stores built on
        // it.
        SqliteRecordStore store(path);
        {
            SqliteAccountStore accounts(store);
            // Two of three: the empty password of questionnaire 3 means no lock, so there is
            // nothing to move.
            QCOMPARE(accounts.migrated(), 2);
            // A user's password field disappears altogether, whereas a questionnaire keeps the
            // field with an empty text. Readers of the two tables see different shapes.
            QCOMPARE(QString::fromStdString(*store.find("users", 1)),
                     QStringLiteral(R"({"id":"1","email":"a@x.org"})"));
            QCOMPARE(QString::fromStdString(*store.find("questionnaires", 2)),
                     QStringLiteral(R"({"id":"2","password":""})"));
            // The fallback "x" turns a missing credential into a failed check instead of reading
            // an empty optional.
            QVERIFY(verifySecret(accounts.credential(1).value_or("x"), sha("pw")));
            QVERIFY(verifySecret(accounts.lock(2).value_or("x"), "sesame"));
            QVERIFY(!accounts.lock(3));
        }
        SqliteAccountStore again(store);
        QCOMPARE(again.migrated(), 0);
        QVERIFY(verifySecret(again.credential(1).value_or("x"), sha("pw")));
    }

    // Keys have a fixed width, down to six digits of a second's fraction, so comparing them as
    // text orders them by time. The next column is the midnight after the key's local day, usable
    // as an exclusive end for that day.
    void dateKeys_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");  // empty: not a time stamp
        QTest::addColumn<QString>("next"); // the following midnight
        QTest::newRow("T form") << "2024-03-09T10:15:30.123"
                                << "2024-03-09 10:15:30.123000"
                                << "2024-03-10 00:00:00.000000";
        QTest::newRow("space form, micros") << "2024-03-09 10:15:30.123456"
                                            << "2024-03-09 10:15:30.123456"
                                            << "2024-03-10 00:00:00.000000";
        QTest::newRow("bare date") << "2024-03-31"
                                   << "2024-03-31 00:00:00.000000"
                                   << "2024-04-01 00:00:00.000000";
        QTest::newRow("minutes only") << "2024-12-31T23:59"
                                      << "2024-12-31 23:59:00.000000"
                                      << "2025-01-01 00:00:00.000000";
        QTest::newRow("leap day") << "2024-02-28"
                                  << "2024-02-28 00:00:00.000000"
                                  << "2024-02-29 00:00:00.000000";
        QTest::newRow("no leap day") << "2023-02-29"
                                     << ""
                                     << "";
        QTest::newRow("month 13") << "2024-13-01"
                                  << ""
                                  << "";
        // ISO 8601 has allowed 24:00 for the end of a day; here hours stop at 23.
        QTest::newRow("hour 24") << "2024-01-01T24:00:00"
                                 << ""
                                 << "";
        // With a zone: taken to local time (the suite runs at UTC+3, no daylight saving).
        QTest::newRow("UTC") << "2024-01-01T10:00:00Z"
                             << "2024-01-01 13:00:00.000000"
                             << "2024-01-02 00:00:00.000000";
        // 22:30 UTC plus three hours is 01:30 on 1 April, so the following midnight is that of 2
        // April. Taking the day from the text before converting would be a day short.
        QTest::newRow("UTC evening is the next local day") << "2024-03-31T22:30:00.5Z"
                                                           << "2024-04-01 01:30:00.500000"
                                                           << "2024-04-02 00:00:00.000000";
        QTest::newRow("same offset") << "2024-01-01T10:00+03:00"
                                     << "2024-01-01 10:00:00.000000"
                                     << "2024-01-02 00:00:00.000000";
        // Five hours behind UTC makes 10:00 there 15:00 UTC and 18:00 local. The offset may be
        // written without a colon.
        QTest::newRow("negative offset") << "2024-01-01T10:00:00-0500"
                                         << "2024-01-01 18:00:00.000000"
                                         << "2024-01-02 00:00:00.000000";
        // 10:00 at one hour ahead is 09:00 UTC, which is 12:00 local; minutes may be left out of
        // both the time and the offset.
        QTest::newRow("offset hours only") << "2024-01-01T10+01"
                                           << "2024-01-01 12:00:00.000000"
                                           << "2024-01-02 00:00:00.000000";
        QTest::newRow("hour only") << "2024-05-01T10"
                                   << "2024-05-01 10:00:00.000000"
                                   << "2024-05-02 00:00:00.000000";
        QTest::newRow("hour only, space") << "2024-05-01 10"
                                          << "2024-05-01 10:00:00.000000"
                                          << "2024-05-02 00:00:00.000000";
        QTest::newRow("bad zone") << "2024-01-01T10:00:00+3"
                                  << ""
                                  << "";
        // A zone needs a time to shift; a bare date with one is refused instead of being read as
        // midnight UTC.
        QTest::newRow("zone without time") << "2024-01-01Z"
                                           << ""
                                           << "";
        QTest::newRow("seconds without minutes") << "2024-01-01T10::00"
                                                 << ""
                                                 << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("words") << "yesterday"
                               << ""
                               << "";
    }

    // Both functions have to refuse the same texts: a refused row is empty in both columns.
    void dateKeys() {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, next);
        QCOMPARE(QString::fromStdString(dateKey(text.toStdString()).value_or("")), key);
        QCOMPARE(QString::fromStdString(nextMidnightKey(text.toStdString()).value_or("")), next);
    }

    void ids_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("number"); // -1: no id
        QTest::newRow("plain") << "42" << qint64(42);
        QTest::newRow("leading zeros") << "000042" << qint64(42);
        QTest::newRow("zero") << "0000" << qint64(0);
        // The largest signed 64-bit number. One more, in the next row, must be refused and not
        // wrap to a negative id.
        QTest::newRow("largest") << "9223372036854775807" << qint64(9223372036854775807LL);
        QTest::newRow("too large") << "9223372036854775808" << qint64(-1);
        QTest::newRow("sign") << "-1" << qint64(-1);
        QTest::newRow("blank") << "" << qint64(-1);
        QTest::newRow("letters") << "12a" << qint64(-1);
    }

    void ids() {
        QFETCH(QString, text);
        QFETCH(qint64, number);
        QCOMPARE(idNumber(text.toStdString()).value_or(-1), number);
    }

    // Splitting comes before decoding, so an escaped separator stays part of its value. Pieces
    // that cannot be decoded are kept as written and do not fail the request.
    void requestTargets_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("params"); // name=value, decoded, in order
        QTest::newRow("no query") << "/database.php"
                                  << "/database.php" << QStringList();
        QTest::newRow("order kept") << "/database.php?path=users/get/&status=active&email=a%40b.org"
                                    << "/database.php"
                                    << QStringList{"path=users/get/", "status=active", "email=a@b.org"};
        // In the query both + and %20 become a space; in the path a + is an ordinary character.
        QTest::newRow("plus is a space in the query only") << "/a+b.php?name=Amina+Y%20Z"
                                                           << "/a+b.php" << QStringList{"name=Amina Y Z"};
        // %26 decodes to & only after the query has been split there, so it does not begin a new
        // parameter.
        QTest::newRow("escaped plus and ampersand") << "/d?q=1%2B1%26x"
                                                    << "/d" << QStringList{"q=1+1&x"};
        QTest::newRow("escaped path") << "/data%62ase.php?x=1"
                                      << "/database.php" << QStringList{"x=1"};
        QTest::newRow("malformed escapes kept") << "/d?a=%zz&b=50%&c=%4"
                                                << "/d" << QStringList{"a=%zz", "b=50%", "c=%4"};
        // Only the first equals sign separates name from value.
        QTest::newRow("equals inside a value") << "/d?a=b=c"
                                               << "/d" << QStringList{"a=b=c"};
        QTest::newRow("name without value") << "/d?flag&x="
                                            << "/d" << QStringList{"flag=", "x="};
        QTest::newRow("empty pieces and nameless values skipped") << "/d?&&=v&a=1&"
                                                                  << "/d" << QStringList{"a=1"};
        QTest::newRow("repeated name") << "/d?a=1&a=2"
                                       << "/d" << QStringList{"a=1", "a=2"};
        QTest::newRow("UTF-8") << "/d?name=%C3%89mile"
                               << "/d" << QStringList{"name=\u00c9mile"};
    }

    void requestTargets() {
        QFETCH(QString, target);
        QFETCH(QString, path);
        QFETCH(QStringList, params);
        HttpRequest req;
        parseTarget(target.toStdString(), req);
        QCOMPARE(QString::fromStdString(req.path), path);
        QStringList got;
        // Joins each pair again with an equals sign, so the comparison covers names, values and
        // order at once. A bare flag therefore shows up as "flag=".
        for (const auto &[name, value] : req.params)
            got << QString::fromStdString(name + "=" + value);
        QCOMPARE(got, params);
        // The first of repeated names is the one asked for.
        if (!req.params.empty()) QCOMPARE(*req.param(req.params.front().first), req.params.front().second);
        QVERIFY(!req.param("nothing-of-that-name"));
    }

    void escapesDecodeToAnyByte() {
        // The length 3 is needed: built from the literal alone, the string would end at the zero
        // byte.
        QCOMPARE(decodeUrl("a%00b", true), std::string("a\0b", 3));
        QCOMPARE(decodeUrl("%ff%FE", false), std::string("\xff\xfe"));
    }

    void recordIdsMayBeNumbersToo() {
        QCOMPARE(recordId(Json::parse(R"({"id":"007"})")).value_or(-1), 7);
        QCOMPARE(recordId(Json::parse(R"({"id":7})")).value_or(-1), 7);
        QCOMPARE(recordId(Json::parse(R"({"id":-7})")).value_or(-1), -1);
        // A fraction is refused, not cut down to 7, which could point at someone else's record.
        QCOMPARE(recordId(Json::parse(R"({"id":7.5})")).value_or(-1), -1);
        QCOMPARE(recordId(Json::parse(R"({"name":"x"})")).value_or(-1), -1);
    }

    // SQL cannot bind a table name as a parameter, so it has to be part of the statement text.
    // Hence the narrow set: letters, digits and underscore, with quotes, spaces and semicolons
    // kept out.
    void tableNames() {
        QVERIFY(validTableName("users"));
        QVERIFY(validTableName("Table_2"));
        QVERIFY(!validTableName(""));
        QVERIFY(!validTableName("users;"));
        QVERIFY(!validTableName("us ers"));
        // The letter é is two bytes above 0x7F; a character test that follows the locale might
        // take them for letters.
        QVERIFY(!validTableName("t\xc3\xa9"));
    }

    void recipientsAreOneAddress() {
        QVERIFY(plainAddress("amina@example.org"));
        QVERIFY(plainAddress("a.b+c@sub.example.org"));
        // A line break inside the address would begin a new header line and add a recipient.
        QVERIFY(!plainAddress("a@example.org\r\nBcc: x@y.z"));
        QVERIFY(!plainAddress("a@example.org, b@example.org"));
        QVERIFY(!plainAddress("A <a@example.org>"));
        QVERIFY(!plainAddress("no-at-sign"));
        QVERIFY(!plainAddress("@example.org"));
        QVERIFY(!plainAddress("a@b@c"));
    }

    void messagesAreUtf8WithAnEncodedSubject() {
        const std::string m = composeMessage({"a@example.org", "s@example.org", "caf\xc3\xa9", "line 1\nline 2"});
        // The subject's five UTF-8 bytes, 63 61 66 C3 A9, become Y2Fmw6k= in base64, because a
        // plain mail header carries ASCII only. The line breaks on both sides show it is a whole
        // header line.
        QVERIFY(m.find("\r\nSubject: =?UTF-8?B?Y2Fmw6k=?=\r\n") != std::string::npos);
        QVERIFY(m.find("Content-Type: text/plain; charset=utf-8\r\n") != std::string::npos);
        // An empty line divides headers from text. Line ends inside the text become CRLF, and one
        // is added after the last line.
        QVERIFY(m.ends_with("\r\n\r\nline 1\r\nline 2\r\n"));
    }
};

// Runs the class with a core application, so no display is needed. The moc output is included at
// the end because a class with Q_OBJECT defined in a .cpp file has no header to generate it from.
QTEST_GUILESS_MAIN(TestServerRules)
#include "test_server_rules.moc"
