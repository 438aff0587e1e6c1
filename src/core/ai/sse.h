#pragma once

#include <QByteArray>
#include <QList>

namespace tolvane {

// Reads a stream of server-sent events as its bytes arrive, in pieces of any size. An event
// ends at an empty line; its `data:` lines are joined with line feeds. Lines end with LF, CR
// LF or CR; comment lines (starting with ':') and other fields are skipped. Bytes are kept
// until their line is complete, so a piece that ends inside a UTF-8 sequence is never decoded
// half. An event the stream ends in before its empty line is incomplete and never told.
class SseParser {
public:
    // The data of every event completed by `bytes`, in order.
    QList<QByteArray> feed(const QByteArray &bytes);

private:
    void takeLine(QByteArray line, QList<QByteArray> &events);

    QByteArray m_pending;
    QByteArray m_data;
    bool m_hasData = false;
    bool m_lastWasCr = false;
};

} // namespace tolvane
