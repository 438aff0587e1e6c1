#pragma once

#include <QNetworkReply>
#include <QString>

namespace tolvane {

// Stops a request whose peer goes quiet: when no byte is received or sent for `timeoutMs`,
// the reply is aborted and marked as stalled. A slow transfer that keeps moving is never cut,
// however long it takes. The watch lives on the reply (a child timer) and goes with it.
void watchForStall(QNetworkReply *reply, int timeoutMs);

// Whether the watch of `watchForStall` stopped this reply.
bool stalledOut(const QNetworkReply *reply);

// "… sent nothing for N seconds; the request was stopped." for a peer described by `who`
// ("The server", "The model service").
QString stallMessage(const QString &who, int timeoutMs);

// Whether a finished reply failed in the transfer itself (connection refused, reset or closed
// before the reply was complete, a broken HTTP exchange) rather than with an HTTP status: Qt
// reports error statuses as errors too (404 as ContentNotFoundError, ...), and for those the
// status and body are the answer. A reply cut after its status line is a transfer failure.
bool isTransportError(QNetworkReply::NetworkError error);

} // namespace tolvane
