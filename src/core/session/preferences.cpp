/*
 * Keeps session state, model choices and share codes in an INI file, and moves the user's API key
 * out to the secret store. Each setter changes the QSettings object and then syncs it, so later
 * getters on this object see the new value.
 */
#include "core/session/preferences.h"

#include "core/settings/settings.h"
#include "core/store/secret_store.h"

namespace tolvane {

const QString Preferences::kUserDataKeyName = QStringLiteral("preferences/userData/api_key");

Preferences::Preferences(const QString &filePath, SecretStore &secrets)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat)), m_secrets(secrets) {}

std::optional<QString> Preferences::loggedIn() const {
    // An invalid value means that the key is absent, which callers can tell apart from a stored
    // empty text.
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
    // Works on a copy, so the caller's record keeps its key.
    Json stored = value;
    if (stored.is_object()) {
        auto it = stored.find("api_key");
        if (it != stored.end() && it->is_string()) {
            // The key must be copied out before the field is blanked, because `it` points into the
            // same record.
            const QString key = fromStd(it->get<std::string>());
            *it = "";
            // Fire and forget: the secret store keeps the order of its own writes.
            if (key.isEmpty()) {
                // An empty key removes the stored secret. A record with no `api_key` member does
                // not get here and leaves the secret as it was.
                m_secrets.remove(kUserDataKeyName);
            } else {
                m_secrets.write(kUserDataKeyName, key);
            }
        }
    }
    m_settings->setValue(QStringLiteral("userData"), dumpText(stored));
    m_settings->sync();
}

ModelChoice Preferences::modelChoice(const Settings &defaults) const {
    ModelChoice choice;
    // The result is ignored on purpose: an unknown name leaves `choice.provider` at its default,
    // Gemini.
    parseProvider(m_settings->value(QStringLiteral("model/provider"), defaults.modelProvider).toString(),
                  choice.provider);
    choice.openAiBaseUrl =
        m_settings->value(QStringLiteral("model/openai_base_url"), defaults.openAiBaseUrl).toString();
    choice.openAiModel = m_settings->value(QStringLiteral("model/openai_model"), defaults.openAiModel).toString();
    choice.outputLanguage =
        m_settings->value(QStringLiteral("model/output_language"), defaults.outputLanguage).toString();
    return choice;
}

void Preferences::setModelChoice(const ModelChoice &choice) {
    m_settings->setValue(QStringLiteral("model/provider"), providerName(choice.provider));
    // Trimmed on saving, so modelChoice() can return saved values without cleaning them. A saved
    // empty text still overrides the default, because the key then exists.
    m_settings->setValue(QStringLiteral("model/openai_base_url"), choice.openAiBaseUrl.trimmed());
    m_settings->setValue(QStringLiteral("model/openai_model"), choice.openAiModel.trimmed());
    m_settings->setValue(QStringLiteral("model/output_language"), choice.outputLanguage.trimmed());
    m_settings->sync();
}

QString Preferences::shareCode(const QString &questionnaireId, qint64 linkId) const {
    // Questionnaire "q7" with link 3 gives the key "share/q7-3". setShareCode() must build the
    // same key.
    return m_settings->value(QStringLiteral("share/%1-%2").arg(questionnaireId).arg(linkId)).toString();
}

void Preferences::setShareCode(const QString &questionnaireId, qint64 linkId, const QString &code) {
    m_settings->setValue(QStringLiteral("share/%1-%2").arg(questionnaireId).arg(linkId), code);
    m_settings->sync();
}

} // namespace tolvane
