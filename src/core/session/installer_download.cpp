/*
 * Fetches an installer over the network into a file and checks it against a published SHA-256
 * digest. Both coroutines refuse a disallowed address first, then start a GET with a stall watch,
 * suspend until the reply ends, and judge it by the same status rules. The download writes chunks
 * as they arrive, while the verification reads the digest text and hashes the finished file on a
 * background thread. Either one deletes the file when it fails after that file was opened or
 * handed over, so a caller must finish the download before verifying.
 */
#include "core/session/installer_download.h"

#include "core/base/error.h"
#include "core/net/transfer_faults.h"
#include "core/session/account_rules.h"
#include "core/workflow/background_pool.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

namespace tolvane {

namespace {

// Deletion is left to the event loop because the awaiting coroutine can be resumed from one of the
// reply's own signals, where deleting it directly would destroy an object still in use.
struct LaterDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

void requireAllowed(const QUrl &url) {
    if (!downloadAddressAllowed(url))
        throw Error(QStringLiteral("Refusing to download from %1: the address must start with https://")
                        .arg(url.toDisplayString()));
}

// The reason a finished reply failed, or nothing when it succeeded.
std::optional<QString> replyFailure(QNetworkReply &reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An HTTP status such as 404 also sets the reply's error. Only an error without a status is a
    // pure transport failure, so its text is reported here, while a 404 falls through to the
    // status message below.
    if (reply.error() != QNetworkReply::NoError && !status.isValid()) return reply.errorString();
    if (!status.isValid()) return QStringLiteral("No reply from the server");
    const int code = status.toInt();
    if (code < 200 || code > 299) return QStringLiteral("The server answered with status %1").arg(code);
    // A good status with an error means that the transfer broke after the headers, for example in
    // the middle of the body.
    if (reply.error() != QNetworkReply::NoError) return reply.errorString();
    return std::nullopt;
}

} // namespace

// The address and path are taken by value because the coroutine suspends and a caller's
// temporaries could be gone by then. `network` is a reference and must outlive the task.
QCoro::Task<> downloadToFile(QNetworkAccessManager &network, QUrl url, QString path, DownloadProgressFn progress,
                             int stallTimeoutMs) {
    // Checked before the file is opened, since opening truncates: a refused address leaves an
    // earlier file at `path` untouched.
    requireAllowed(url);
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, file->errorString()));

    QNetworkRequest request(url);
    // Redirects are followed only to addresses as safe as the first (never https → http).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(network.get(request));
    QNetworkReply *raw = reply.get();
    watchForStall(raw, stallTimeoutMs);

    // These values are shared with the signal handlers through shared pointers, because the reply,
    // and with it the handlers, can live on after this coroutine's frame until its deferred
    // deletion.
    auto writeFailure = std::make_shared<QString>();
    auto received = std::make_shared<qint64>(0);
    auto total = std::make_shared<qint64>(-1);
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, file, writeFailure] {
        const QByteArray chunk = raw->readAll();
        // After a failed write, further data is still drained from the reply but dropped, and the
        // first message is kept.
        if (!writeFailure->isEmpty()) return;
        if (file->write(chunk) != chunk.size()) {
            *writeFailure = QStringLiteral("Cannot write %1: %2").arg(file->fileName(), file->errorString());
            // Aborting finishes the reply and so wakes the coroutine. The message is stored
            // beforehand, so it is already there when the coroutine looks for it.
            raw->abort();
        }
    });
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                     [progress, received, total](qint64 bytes, qint64 size) {
                         *received = bytes;
                         *total = size;
                         if (progress) progress(bytes, size);
                     });

    co_await raw;

    std::optional<QString> failure;
    // The order of these checks picks the message. An abort leaves the reply with a general
    // "cancelled" error, so the specific causes, a failed write and then a stall, are asked about
    // before the reply itself.
    if (!writeFailure->isEmpty()) failure = *writeFailure;
    if (!failure && stalledOut(raw)) failure = stallMessage(QStringLiteral("The server"), stallTimeoutMs);
    if (!failure) failure = replyFailure(*raw);
    if (!failure) {
        // Takes bytes that are still buffered in the reply and were not consumed by the readyRead
        // handler.
        const QByteArray rest = raw->readAll();
        if (!rest.isEmpty() && file->write(rest) != rest.size())
            failure = QStringLiteral("Cannot write %1: %2").arg(path, file->errorString());
    }
    // Compressed transfers report no total; a known total that was not reached is a cut.
    if (!failure && *total > 0 && *received < *total)
        failure = QStringLiteral("The connection closed after %1 of %2 bytes").arg(*received).arg(*total);
    // QFile buffers its writes, so a full disk may show only at this flush.
    if (!failure && !file->flush()) failure = QStringLiteral("Cannot write %1: %2").arg(path, file->errorString());
    file->close();
    if (failure) {
        file->remove();
        throw Error(*failure);
    }
}

// The 64 digits must be followed by white space or the end of the text, so a run of 65 is refused
// rather than cut. Lower case matters because the result is compared with toHex() output, which is
// lower case.
std::optional<QString> parseDigestText(const QByteArray &text) {
    static const QRegularExpression digest(QStringLiteral("^\\s*([0-9A-Fa-f]{64})(\\s|$)"));
    const auto match = digest.match(QString::fromLatin1(text));
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toLower();
}

QString fileSha256(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The file is streamed through the hash, so its size does not decide how much memory this
    // takes.
    if (!hash.addData(&file)) throw Error(QStringLiteral("Cannot read %1").arg(path));
    return QString::fromLatin1(hash.result().toHex());
}

QCoro::Task<> verifyInstaller(QNetworkAccessManager &network, QUrl digestUrl, QString path, int stallTimeoutMs) {
    try {
        // Inside the try block on purpose: a refused digest address also deletes the installer.
        requireAllowed(digestUrl);
        QNetworkRequest request(digestUrl);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        std::unique_ptr<QNetworkReply, LaterDeleter> reply(network.get(request));
        watchForStall(reply.get(), stallTimeoutMs);
        co_await reply.get();
        if (stalledOut(reply.get()))
            throw Error(QStringLiteral("The installer's published digest could not be read: ") +
                        stallMessage(QStringLiteral("The server"), stallTimeoutMs));
        if (auto failure = replyFailure(*reply))
            throw Error(QStringLiteral("The installer's published digest could not be read: ") + *failure);
        // Only the first 4096 bytes are looked at, which is enough because the digest has to lead
        // the text.
        const std::optional<QString> expected = parseDigestText(reply->read(4096));
        if (!expected) throw Error(QStringLiteral("The installer's published digest is missing or malformed"));

        // Hashing a large installer takes a moment: it runs off the user-interface thread.
        auto hashing = [path] {
            // A read failure becomes an empty string, which cannot be mistaken for a digest of 64
            // digits; the coroutine turns it back into an Error below.
            try {
                return fileSha256(path);
            } catch (const std::exception &) {
                return QString();
            }
        };
        QFuture<QString> hashed = QtConcurrent::run(&backgroundPool(), std::move(hashing));
        const QString actual = co_await hashed;
        if (actual.isEmpty()) throw Error(QStringLiteral("Cannot read %1").arg(path));
        if (actual != *expected)
            throw Error(QStringLiteral("The downloaded file does not match the publisher's digest"));
    } catch (...) {
        // Reached by every failure above, so a file that was not verified does not stay on disk.
        // Rethrowing keeps the original error for the caller.
        QFile::remove(path);
        throw;
    }
}

} // namespace tolvane
