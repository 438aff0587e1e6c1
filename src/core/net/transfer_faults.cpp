/*
 * Guards a network reply against silence: a single-shot timer, started anew by each sign of
 * traffic, aborts the reply when it runs out and leaves a mark on it as a dynamic property, which
 * can be read back once the reply has finished.
 */
#include "core/net/transfer_faults.h"

#include <QNetworkReply>
#include <QTimer>

namespace tolvane {

namespace {

const char *const kStalledProperty = "tolvaneStalled";

} // namespace

void watchForStall(QNetworkReply *reply, int timeoutMs) {
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer); // never before the period is over
    timer->setInterval(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, reply, [reply] {
        // abort() makes the reply finish, so the mark goes on first for code that then asks
        // stalledOut.
        reply->setProperty(kStalledProperty, true);
        reply->abort();
    });
    auto restart = [timer] { timer->start(); };
    // Any sign of life starts the period anew: headers, body bytes, or the request going out.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, restart);
    QObject::connect(reply, &QNetworkReply::readyRead, timer, restart);
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, restart);
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, restart);
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start();
}

bool stalledOut(const QNetworkReply *reply) {
    return reply->property(kStalledProperty).toBool();
}

bool isTransportError(QNetworkReply::NetworkError error) {
    const int code = int(error);
    // Qt numbers connection and proxy errors below 200 and HTTP status errors from 201: a refused
    // connection (1) gives true, a 404 (203) false. The two protocol errors lie higher and are
    // named singly.
    return (code >= 1 && code <= 199) || error == QNetworkReply::ProtocolUnknownError ||
           error == QNetworkReply::ProtocolFailure;
}

QString stallMessage(const QString &who, int timeoutMs) {
    // Whole seconds print without decimals: 30000 gives "30", 1500 gives "1.5".
    return QStringLiteral("%1 sent nothing for %2 seconds; the request was stopped.")
        .arg(who, QString::number(timeoutMs / 1000.0, 'g', 6));
}

} // namespace tolvane
