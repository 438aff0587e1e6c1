#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace tolvane {

// Bytes received so far and the total size (below 1 when unknown).
using DownloadProgressFn = std::function<void(qint64 received, qint64 total)>;

// The time without any byte moving after which a download fails, unless told otherwise.
inline constexpr int kDefaultStallTimeoutMs = 30000;

// Downloads `url` into `path` (an earlier file there is replaced), reporting progress. Fails
// with tolvane::Error on a refused address (only https, or http to this computer), a network
// error, a status outside 200..299, a reply that ends before its announced size, a server
// that sends nothing for `stallTimeoutMs` (a slow download that keeps moving is never cut),
// or a file that cannot be written; a partly written file is deleted.
QCoro::Task<> downloadToFile(QNetworkAccessManager &network, QUrl url, QString path, DownloadProgressFn progress,
                             int stallTimeoutMs = kDefaultStallTimeoutMs);

// Checks that the SHA-256 of the file at `path` equals the digest published at `digestUrl`
// (a text whose first word is 64 hexadecimal digits, as sha256sum writes it). Any failure,
// a missing or unreadable digest included, deletes the file and throws tolvane::Error.
QCoro::Task<> verifyInstaller(QNetworkAccessManager &network, QUrl digestUrl, QString path,
                              int stallTimeoutMs = kDefaultStallTimeoutMs);

// The digest a published digest text names, in lower case, or nothing when it names none.
std::optional<QString> parseDigestText(const QByteArray &text);

// The SHA-256 of a file, 64 lower-case hexadecimal digits; throws Error when unreadable.
QString fileSha256(const QString &path);

} // namespace tolvane
