/*
 * Cuts incoming bytes into lines in feed() and gathers their data into events in takeLine(). The
 * members carry a half line, a half event and a trailing CR from one call to the next, so one
 * parser must get the pieces of one stream in order.
 */
#include "core/ai/sse.h"

#include <utility>

namespace tolvane {

QList<QByteArray> SseParser::feed(const QByteArray &bytes) {
    QList<QByteArray> events;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r') continue;
        // If one piece ends in CR and the next starts with LF, that LF would otherwise count as an
        // empty line and end the event too early.
        if (c == '\n' && i == start && m_pending.isEmpty() && m_lastWasCr) {
            // The LF of a CR LF whose CR ended the previous piece or line.
            m_lastWasCr = false;
            start = i + 1;
            continue;
        }
        m_pending.append(bytes.constData() + start, i - start);
        takeLine(std::exchange(m_pending, {}), events);
        m_lastWasCr = c == '\r';
        if (m_lastWasCr && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            ++i;
            m_lastWasCr = false;
        }
        start = i + 1;
    }
    if (start < bytes.size()) {
        m_pending.append(bytes.constData() + start, bytes.size() - start);
        m_lastWasCr = false;
    }
    return events;
}

void SseParser::takeLine(QByteArray line, QList<QByteArray> &events) {
    if (line.isEmpty()) {
        // Blank lines with no data before them give no event, but a bare "data:" line gives an
        // empty one.
        if (m_hasData) events.append(std::exchange(m_data, {}));
        m_hasData = false;
        return;
    }
    if (line.startsWith(':')) return;
    const qsizetype colon = line.indexOf(':');
    const QByteArray field = colon < 0 ? line : line.left(colon);
    if (field != "data") return;
    QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 1);
    if (value.startsWith(' ')) value.remove(0, 1);
    if (m_hasData) m_data.append('\n');
    m_data.append(value);
    m_hasData = true;
}

} // namespace tolvane
