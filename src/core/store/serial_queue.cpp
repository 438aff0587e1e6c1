/*
 * Each turn waits on the gate of the turn taken just before it and opens its own gate when
 * destroyed.
 */
#include "core/store/serial_queue.h"

#include <qcoro/qcorosignal.h>

namespace tolvane {

void SerialGate::open() {
    m_open = true;
    emit opened();
}

SerialQueue::Turn::~Turn() {
    // A moved-from turn holds no gate and opens nothing.
    if (m_mine) m_mine->open();
}

QCoro::Task<> SerialQueue::Turn::wait() {
    if (m_previous && !m_previous->isOpen()) co_await qCoro(m_previous.get(), &SerialGate::opened);
    m_previous.reset();
}

SerialQueue::Turn SerialQueue::take() {
    auto mine = std::make_shared<Gate>();
    Turn turn(std::exchange(m_tail, mine), mine);
    return turn;
}

} // namespace tolvane
