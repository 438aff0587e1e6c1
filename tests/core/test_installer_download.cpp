// The installer download and its verification, against loopback peers that answer with
// exact bytes (whole, cut short, without a length, refused).

#include "bounded_await.h"
#include "core/base/error.h"
#include "core/session/installer_download.h"
#include "fault_proxy.h"
#include "raw_http_server.h"
#include "test_util.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;
using tolvane::test::RawHttpServer;

namespace {

QByteArray payload(int size) {
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char('a' + i % 26);
    return out;
}

QByteArray sha256Hex(const QByteArray &bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

struct Fixture {
    QTemporaryDir dir;
    RawHttpServer server;
    QNetworkAccessManager network;
    QList<QPair<qint64, qint64>> reports;
    QString path() const { return dir.filePath(QStringLiteral("setup.bin")); }
    QUrl url(const char *p) const { return QUrl(server.baseUrl() + QLatin1String(p)); }
    // Runs the download; returns the error text, empty on success.
    QString download(const char *p) {
        DownloadProgressFn progress = [this](qint64 r, qint64 t) { reports.append({r, t}); };
        try {
            test::await(downloadToFile(network, url(p), path(), std::move(progress)));
            return {};
        } catch (const Error &e) {
            return e.message();
        }
    }
    QString verify(const char *digestPath) {
        try {
            test::await(verifyInstaller(network, url(digestPath), path()));
            return {};
        } catch (const Error &e) {
            return e.message();
        }
    }
};

} // namespace

class TestInstallerDownload : public QObject {
    Q_OBJECT
private slots:
    void wholeFileWithItsSize() {
        Fixture f;
        const QByteArray body = payload(2000);
        f.server.setReply("/setup.bin", RawHttpServer::ok(body));
        test::writeFile(f.path(), "an earlier download, longer than this one ...................................");
        QCOMPARE(f.download("/setup.bin"), QString());
        QCOMPARE(test::readFile(f.path()), body); // replaced, not appended to
        QVERIFY(!f.reports.isEmpty());
        QCOMPARE(f.reports.last(), (QPair<qint64, qint64>(2000, 2000)));
        for (const auto &r : f.reports)
            QCOMPARE(r.second, qint64(2000));
    }

    void sizeUnknown() {
        Fixture f;
        const QByteArray body = payload(5000);
        f.server.setReply("/setup.bin", RawHttpServer::ok(body, -2));
        QCOMPARE(f.download("/setup.bin"), QString());
        QCOMPARE(test::readFile(f.path()), body);
        // The bar stays at 0 until the end (Qt may report the size it then knows).
        QVERIFY(!f.reports.isEmpty());
        for (qsizetype i = 0; i + 1 < f.reports.size(); ++i)
            QVERIFY(f.reports[i].second < 1);
        QVERIFY(f.reports.last().second < 1 || f.reports.last().first == f.reports.last().second);
    }

    // The peer announces 2,000 bytes, sends 993 and closes: a failure, and no file is left.
    void cutHalfWay() {
        Fixture f;
        f.server.setReply("/setup.bin", RawHttpServer::ok(payload(993), 2000));
        const QString error = f.download("/setup.bin");
        QVERIFY2(!error.isEmpty(), "a cut download reported success");
        QVERIFY(!QFile::exists(f.path()));
        QVERIFY(!f.reports.isEmpty());
        QCOMPARE(f.reports.last().second, qint64(2000));
        QVERIFY(f.reports.last().first <= 993);
    }

    void refusals_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("not found") << QByteArray(
            "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnope");
        QTest::newRow("server error") << QByteArray(
            "HTTP/1.1 500 Oops\r\nContent-Length: 4\r\nConnection: close\r\n\r\noops");
        QTest::newRow("no reply at all") << QByteArray();
    }
    void refusals() {
        QFETCH(QByteArray, reply);
        Fixture f;
        f.server.setReply("/setup.bin", reply);
        QVERIFY(!f.download("/setup.bin").isEmpty());
        QVERIFY(!QFile::exists(f.path()));
    }

    void unreachableAndUnsafeAddresses() {
        Fixture f;
        QNetworkAccessManager network;
        for (const QString &address :
             {QStringLiteral("http://127.0.0.1:9/setup.bin"), QStringLiteral("http://downloads.example.org/setup.bin"),
              QStringLiteral("file:///etc/passwd")}) {
            QVERIFY_THROWS_EXCEPTION(Error, test::await(downloadToFile(network, QUrl(address), f.path(), {})));
            QVERIFY(!QFile::exists(f.path()));
        }
    }

    void unwritableFile() {
        Fixture f;
        f.server.setReply("/setup.bin", RawHttpServer::ok(payload(10)));
        QNetworkAccessManager network;
        const QString path = f.dir.filePath(QStringLiteral("missing-dir/setup.bin"));
        QVERIFY_THROWS_EXCEPTION(Error, test::await(downloadToFile(network, f.url("/setup.bin"), path, {})));
    }

    void verification_data() {
        QTest::addColumn<QByteArray>("digestReply"); // empty: the digest file is missing (404)
        QTest::addColumn<bool>("accepted");
        const QByteArray body = payload(3000);
        QTest::newRow("matching, sha256sum form") << RawHttpServer::ok(sha256Hex(body) + "  setup.bin\n") << true;
        QTest::newRow("matching, upper case") << RawHttpServer::ok(sha256Hex(body).toUpper()) << true;
        QTest::newRow("another file's digest") << RawHttpServer::ok(sha256Hex("other")) << false;
        QTest::newRow("digest missing") << QByteArray() << false;
        QTest::newRow("digest file empty") << RawHttpServer::ok("") << false;
        QTest::newRow("digest cut short") << RawHttpServer::ok(sha256Hex(body).left(10), 64) << false;
    }
    void verification() {
        QFETCH(QByteArray, digestReply);
        QFETCH(bool, accepted);
        Fixture f;
        f.server.setReply("/setup.bin", RawHttpServer::ok(payload(3000)));
        if (!digestReply.isEmpty()) f.server.setReply("/setup.bin.sha256", digestReply);
        QCOMPARE(f.download("/setup.bin"), QString());
        const QString error = f.verify("/setup.bin.sha256");
        QCOMPARE(error.isEmpty(), accepted);
        QCOMPARE(QFile::exists(f.path()), accepted); // a file that fails is deleted
    }

    void fileDigest() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x"));
        test::writeFile(path, "abc");
        QCOMPARE(fileSha256(path), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QVERIFY_THROWS_EXCEPTION(Error, fileSha256(dir.filePath(QStringLiteral("absent"))));
    }

    // A server that stops sending fails the download after the stall time-out and leaves no
    // partial file; a slow download that keeps moving is never cut. The digest's request is
    // watched the same way.
    void aStalledDownloadFails_data() {
        QTest::addColumn<bool>("stallInstaller");
        QTest::addColumn<bool>("stallDigest");
        QTest::addColumn<bool>("trickle");
        QTest::newRow("installer stops half-way") << true << false << false;
        QTest::newRow("digest never answers") << false << true << false;
        QTest::newRow("slow but steady") << false << false << true;
    }
    void aStalledDownloadFails() {
        QFETCH(bool, stallInstaller);
        QFETCH(bool, stallDigest);
        QFETCH(bool, trickle);
        constexpr int stallMs = 1000;
        Fixture f;
        const QByteArray body = payload(3000);
        f.server.setReply("/setup.bin", RawHttpServer::ok(body));
        f.server.setReply("/setup.bin.sha256", RawHttpServer::ok(sha256Hex(body)));
        test::FaultProxy proxy(quint16(QUrl(f.server.baseUrl()).port()));
        if (stallInstaller) proxy.spoil("/setup.bin ", test::Fault::stall(1500));
        if (stallDigest) proxy.spoil("/setup.bin.sha256", test::Fault::stall(-1));
        if (trickle) proxy.spoil("/setup.bin ", test::Fault::trickle(200, 150)); // 16 pieces, 2.4 s
        const QUrl url(proxy.baseUrl() + QStringLiteral("/setup.bin"));
        const QUrl digest(proxy.baseUrl() + QStringLiteral("/setup.bin.sha256"));
        const QString stalled = QStringLiteral("The server sent nothing for 1 seconds; the request was stopped.");

        test::Ended end = test::endsWithin(downloadToFile(f.network, url, f.path(), {}, stallMs), 30000);
        QVERIFY2(end.finished, "the download hung");
        if (stallInstaller) {
            QCOMPARE(end.error, stalled);
            QVERIFY(!QFile::exists(f.path()));
            return;
        }
        QCOMPARE(end.error, QString());
        QCOMPARE(test::readFile(f.path()), body);
        end = test::endsWithin(verifyInstaller(f.network, digest, f.path(), stallMs), 30000);
        QVERIFY2(end.finished, "the digest request hung");
        if (stallDigest) {
            QCOMPARE(end.error, QStringLiteral("The installer's published digest could not be read: ") + stalled);
            QVERIFY(!QFile::exists(f.path()));
        } else {
            QCOMPARE(end.error, QString());
        }
    }
};

QTEST_MAIN(TestInstallerDownload)
#include "test_installer_download.moc"
