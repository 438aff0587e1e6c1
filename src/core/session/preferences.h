#pragma once

#include "core/json/json.h"
#include "core/settings/model_choice.h"

#include <QSettings>
#include <QString>
#include <memory>
#include <optional>

namespace tolvane {

class SecretStore;
struct Settings;

// The two session preferences, `loggedIn` and `userData`, and the codes of the share links
// made here, in a small settings file. A value
// written is visible to the next read at once; the file is written right after.
// The user record's `api_key` never stands in the file: it goes to the secret store and the
// file holds the record with "" in its place.
class Preferences {
public:
    Preferences(const QString &filePath, SecretStore &secrets);

    std::optional<QString> loggedIn() const;
    void setLoggedIn(const QString &value);

    // The `userData` text as stored (api_key blanked), or nothing when absent.
    std::optional<QString> userDataText() const;
    // Writes the JSON text of `value`; an object's `api_key` goes to the secret store.
    void setUserData(const Json &value);

    // The model choices: `defaults`' (the settings), with those saved here over them.
    ModelChoice modelChoice(const Settings &defaults) const;
    void setModelChoice(const ModelChoice &choice);

    // The code of share link `linkId` of questionnaire `questionnaireId`, as the backend gave it
    // once when the link was made on this computer; empty when it was made elsewhere.
    QString shareCode(const QString &questionnaireId, qint64 linkId) const;
    void setShareCode(const QString &questionnaireId, qint64 linkId, const QString &code);

    QString filePath() const { return m_settings->fileName(); }

    static const QString kUserDataKeyName; // the secret store's name for the preference's key

private:
    std::unique_ptr<QSettings> m_settings;
    SecretStore &m_secrets;
};

} // namespace tolvane
