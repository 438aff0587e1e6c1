#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tolvane {

// Protected storage for secrets of the operating-system user, addressed by name.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The value stored under `name`, or nothing when there is none.
    virtual QCoro::Task<std::optional<QString>> read(QString name) = 0;
    virtual QCoro::Task<> write(QString name, QString value) = 0;
    virtual QCoro::Task<> remove(QString name) = 0;
};

// Secrets held by this process only: for tests, and the fallback when the operating
// system offers no protected storage.
class MemorySecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<> write(QString name, QString value) override;
    QCoro::Task<> remove(QString name) override;
    const QHash<QString, QString> &entries() const { return m_entries; }

private:
    QHash<QString, QString> m_entries;
};

// The operating system's credential store (Secret Service on Linux, Credential Manager on
// Windows). When the service cannot be reached it says so once through `onUnavailable` and
// keeps secrets for the running process only; they are never written anywhere in clear.
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(QString service, std::function<void(const QString &)> onUnavailable = {});
    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<> write(QString name, QString value) override;
    QCoro::Task<> remove(QString name) override;
    bool available() const { return !m_fallenBack; }

private:
    void fallBack(const QString &reason);

    QString m_service;
    std::function<void(const QString &)> m_onUnavailable;
    bool m_fallenBack = false;
    MemorySecretStore m_memory;
};

} // namespace tolvane
