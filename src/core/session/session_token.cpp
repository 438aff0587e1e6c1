#include "core/session/session_token.h"

#include "core/store/secret_store.h"

namespace tolvane {

QCoro::Task<QString> SessionToken::read() {
    if (!m_token) {
        auto lookup = m_secrets.read(secretName());
        const std::optional<QString> stored = co_await std::move(lookup);
        // Set or cleared meanwhile: that value wins over what the store held before.
        if (!m_token) m_token = stored.value_or(QString());
    }
    // A copy: returning the member itself would move it out.
    QString token = *m_token;
    co_return token;
}

QCoro::Task<> SessionToken::set(QString token) {
    m_token = token;
    auto write = m_secrets.write(secretName(), token);
    co_await std::move(write);
}

QCoro::Task<> SessionToken::clear() {
    m_token = QString();
    auto removal = m_secrets.remove(secretName());
    co_await std::move(removal);
}

} // namespace tolvane
