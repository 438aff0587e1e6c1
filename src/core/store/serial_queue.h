#pragma once

#include <QObject>
#include <memory>
#include <qcoro/qcorotask.h>

namespace tolvane {

// Runs asynchronous operations one at a time, in the order in which they took their turn.
// An operation takes its turn synchronously when it is called (before its first suspension),
// so operations that callers start without awaiting still run in call order.
// Opens once, when the operation that holds it has finished.
class SerialGate : public QObject {
    Q_OBJECT
public:
    bool isOpen() const { return m_open; }
    void open();
signals:
    void opened();

private:
    bool m_open = false;
};

class SerialQueue {
public:
    using Gate = SerialGate;

    // Held by an operation for its whole run; releasing it lets the next operation start.
    class Turn {
    public:
        Turn(std::shared_ptr<Gate> previous, std::shared_ptr<Gate> mine)
            : m_previous(std::move(previous)), m_mine(std::move(mine)) {}
        Turn(Turn &&) = default;
        Turn(const Turn &) = delete;
        ~Turn();
        // Completes when every earlier operation has finished.
        QCoro::Task<> wait();

    private:
        std::shared_ptr<Gate> m_previous;
        std::shared_ptr<Gate> m_mine;
    };

    Turn take();

private:
    std::shared_ptr<Gate> m_tail;
};

} // namespace tolvane
