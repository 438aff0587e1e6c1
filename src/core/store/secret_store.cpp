/*
 * Secrets go to the operating system's credential store through one job per call, with an
 * in-memory store standing behind it. A job error other than a missing entry switches the object
 * to memory for the rest of its life, and the call that met the error is then answered from there,
 * so callers see an ordinary result instead of a failure.
 */
#include "core/store/secret_store.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace tolvane {

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString name) {
    auto it = m_entries.constFind(name);
    if (it == m_entries.constEnd()) co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> MemorySecretStore::write(QString name, QString value) {
    m_entries.insert(name, value);
    co_return;
}

QCoro::Task<> MemorySecretStore::remove(QString name) {
    m_entries.remove(name);
    co_return;
}

KeychainSecretStore::KeychainSecretStore(QString service, std::function<void(const QString &)> onUnavailable)
    : m_service(std::move(service)), m_onUnavailable(std::move(onUnavailable)) {}

void KeychainSecretStore::fallBack(const QString &reason) {
    // The flag is set before the callback runs, so the message goes out once even when several
    // calls fail in a row.
    if (m_fallenBack) return;
    m_fallenBack = true;
    if (m_onUnavailable) {
        m_onUnavailable(QStringLiteral("The system's secure password storage is not available (%1). "
                                       "Keys and passwords are kept only until the program closes.")
                            .arg(reason));
    }
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString name) {
    if (!m_fallenBack) {
        QKeychain::ReadPasswordJob job(m_service);
        // The job is a local of the coroutine frame, so it must not delete itself when it
        // finishes.
        job.setAutoDelete(false);
        job.setKey(name);
        job.start();
        co_await qCoro(&job, &QKeychain::Job::finished);
        if (job.error() == QKeychain::NoError) co_return job.textData();
        // A missing entry is a normal answer and leaves the credential store in use.
        if (job.error() == QKeychain::EntryNotFound) co_return std::nullopt;
        fallBack(job.errorString());
    }
    co_return co_await m_memory.read(name);
}

QCoro::Task<> KeychainSecretStore::write(QString name, QString value) {
    if (!m_fallenBack) {
        QKeychain::WritePasswordJob job(m_service);
        job.setAutoDelete(false);
        job.setKey(name);
        job.setTextData(value);
        job.start();
        co_await qCoro(&job, &QKeychain::Job::finished);
        if (job.error() == QKeychain::NoError) co_return;
        // Execution goes on to the memory write below, so the value that was refused here stays
        // available to this process.
        fallBack(job.errorString());
    }
    co_await m_memory.write(name, value);
}

QCoro::Task<> KeychainSecretStore::remove(QString name) {
    if (!m_fallenBack) {
        QKeychain::DeletePasswordJob job(m_service);
        job.setAutoDelete(false);
        job.setKey(name);
        job.start();
        co_await qCoro(&job, &QKeychain::Job::finished);
        // Removing an entry that does not exist counts as done, so a removal can be repeated.
        if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound) co_return;
        fallBack(job.errorString());
    }
    co_await m_memory.remove(name);
}

} // namespace tolvane
