// The local store under SIGKILL: a writer process is killed at random moments, hundreds of
// times, and after every kill the file must parse and hold the content of one complete write
// (no acknowledged write missing), and every record in it must still have its secret in the
// keychain.

#include "core/store/offdb.h"
#include "core/store/secret_store.h"
#include "store_crash_records.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <random>

using namespace tolvane;

namespace {

// What a killed writer said: the users it found when it started and the last one acknowledged.
struct ChildReport {
    int ready = -1;
    int acked = -1;
};

ChildReport readReport(const QByteArray &out) {
    ChildReport r;
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith("ready "))
            r.ready = line.mid(6).toInt();
        else if (!line.isEmpty())
            r.acked = line.toInt();
    }
    return r;
}

Json inFile(int n) {
    Json r = crashtest::userRecord(n);
    if (crashtest::hasKey(n)) r["api_key"] = "";
    return r;
}

} // namespace

class TestStoreCrash : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) QSKIP("no D-Bus session (run through ./test)");
    }

    void killedWritersLeaveOneWholeWrite() {
        const int rounds = qEnvironmentVariableIsSet("TOLVANE_CRASH_ROUNDS")
                               ? qEnvironmentVariableIntValue("TOLVANE_CRASH_ROUNDS")
                               : 500;
        const quint32 seed = std::random_device{}();
        qInfo("seed %u, %d rounds", seed, rounds);
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> pause(0, 60);

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("database.json"));
        const QString service = QStringLiteral("tolvane-crash-%1").arg(QCoreApplication::applicationPid());
        KeychainSecretStore secrets(service);
        // Other records that every write carries along: about 100 KB, so that writing the file
        // takes long enough for many kills to land in the middle of it.
        Json bulk = Json::array();
        for (int i = 0; i < 500; ++i)
            bulk.push_back(Json{{"id", std::to_string(i)}, {"text", std::string(200, char('a' + i % 26))}});
        {
            Json start = Json::object();
            start["notes"] = bulk;
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(QByteArray::fromStdString(start.dump()));
        }

        int inFileBefore = 0;   // users in the file after the previous kill
        int unacknowledged = 0; // kills after a write reached the file but before it was acknowledged
        for (int round = 0; round < rounds; ++round) {
            QProcess child;
            child.start(QStringLiteral(STORE_CRASH_CHILD), {dir.path(), service});
            QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
            // Kill at a random moment once it writes; now and then right at start-up.
            QByteArray out;
            if (round % 10 != 0) {
                while (!out.contains('\n') && child.state() == QProcess::Running) {
                    child.waitForReadyRead(20000);
                    out += child.readAllStandardOutput();
                }
                QThread::msleep(pause(rng));
            }
            child.kill();
            QVERIFY(child.waitForFinished(20000));
            out += child.readAllStandardOutput();
            const ChildReport report = readReport(out);
            if (report.ready >= 0) QCOMPARE(report.ready, inFileBefore); // it saw what the last one left

            // The file parses and holds users 1..m exactly, m covering every acknowledged write.
            const QByteArray bytes = test::readFile(file);
            Json doc;
            try {
                doc = parseJson(bytes);
            } catch (const std::exception &e) {
                QFAIL(qPrintable(QStringLiteral("round %1: the file does not parse: %2")
                                     .arg(round)
                                     .arg(QString::fromUtf8(e.what()))));
            }
            QVERIFY2(doc.is_object() && doc.value("notes", Json()) == bulk,
                     qPrintable(QStringLiteral("round %1: the other records changed").arg(round)));
            const Json users = doc.value("users", Json::array());
            QVERIFY2(users.is_array(), qPrintable(QStringLiteral("round %1").arg(round)));
            const int m = int(users.size());
            for (int i = 0; i < m; ++i) {
                if (users[i] != inFile(i + 1))
                    QFAIL(qPrintable(
                        QStringLiteral("round %1: user %2 reads %3").arg(round).arg(i + 1).arg(jsonToText(users[i]))));
            }
            QVERIFY2(
                m >= inFileBefore,
                qPrintable(QStringLiteral("round %1: %2 users before, %3 now").arg(round).arg(inFileBefore).arg(m)));
            if (report.acked >= 0) {
                QVERIFY2(m >= report.acked && m <= report.acked + 1,
                         qPrintable(QStringLiteral("round %1: acknowledged %2, file holds %3")
                                        .arg(round)
                                        .arg(report.acked)
                                        .arg(m)));
                if (m == report.acked + 1) ++unacknowledged;
            }
            // The newest record's secret was stored before the record reached the file.
            const int keyed = m - m % 4;
            if (keyed > inFileBefore - inFileBefore % 4) {
                const QString name = OFFDB::secretName("users", Json(std::to_string(keyed)), "api_key");
                QCOMPARE(test::await(secrets.read(name)),
                         std::optional<QString>(QStringLiteral("AIza-crash-%1").arg(keyed)));
            }
            inFileBefore = m;
        }

        // Every record in the final file has its secret, read back through the store.
        KeychainSecretStore fresh(service);
        OFFDB db(dir.path(), fresh);
        const Json users = test::await(db.get(QStringLiteral("users"), QString()));
        QCOMPARE(int(users.size()), inFileBefore);
        for (int n = 4; n <= inFileBefore; n += 4)
            QCOMPARE(jsonToText(users[n - 1]["api_key"]), QStringLiteral("AIza-crash-%1").arg(n));
        qInfo("%d users written across %d kills; %d kills fell between a write reaching the file and its "
              "acknowledgement",
              inFileBefore, rounds, unacknowledged);
    }
};

QTEST_GUILESS_MAIN(TestStoreCrash)
#include "test_store_crash.moc"
