#include "session/preferences.h"

#include "store/secret_store.h"

namespace tolvane {

const QString Preferences::kUserDataKeyName = QStringLiteral("preferences/userData/api_key");

Preferences::Preferences(const QString &filePath, SecretStore &secrets)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat)), m_secrets(secrets) {}

std::optional<QString> Preferences::loggedIn() const {
    const QVariant v = m_settings->value(QStringLiteral("loggedIn"));
    if (!v.isValid()) return std::nullopt;
    return v.toString();
}

void Preferences::setLoggedIn(const QString &value) {
    m_settings->setValue(QStringLiteral("loggedIn"), value);
    m_settings->sync();
}

std::optional<QString> Preferences::userDataText() const {
    const QVariant v = m_settings->value(QStringLiteral("userData"));
    if (!v.isValid()) return std::nullopt;
    return v.toString();
}

void Preferences::setUserData(const Json &value) {
    Json stored = value;
    if (stored.is_object()) {
        auto it = stored.find("api_key");
        if (it != stored.end() && it->is_string()) {
            const QString key = fromStd(it->get<std::string>());
            *it = "";
            // Fire and forget: the secret store keeps the order of its own writes.
            if (key.isEmpty()) {
                m_secrets.remove(kUserDataKeyName);
            } else {
                m_secrets.write(kUserDataKeyName, key);
            }
        }
    }
    m_settings->setValue(QStringLiteral("userData"), dumpText(stored));
    m_settings->sync();
}

} // namespace tolvane
