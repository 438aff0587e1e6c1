#pragma once

#include "core/platform/permissions.h"
#include "core/settings/settings.h"
#include "core/store/secret_store.h"

#include <QString>

class QNetworkAccessManager;
#include <functional>
#include <memory>

namespace tolvane {

class DesktopServices;
class ModelClient;
class Db;
class OFFDB;
class Preferences;
class PublicationQueue;
class QuestionnaireRecords;
class Session;
class SessionToken;

// Everything a screen may use, built once by `main` (and by tests, with test settings):
// screens never open files, settings or network managers themselves.
class AppContext {
public:
    // Builds the stores from the settings. `secrets` and `permissions` default to the
    // operating system's; tests pass their own.
    explicit AppContext(Settings settings, std::unique_ptr<SecretStore> secrets = nullptr,
                        std::unique_ptr<PermissionService> permissions = nullptr);
    ~AppContext();

    const Settings &settings() const { return m_settings; }
    SecretStore &secrets() { return *m_secrets; }
    PermissionService &permissions() { return *m_permissions; }
    Preferences &preferences() { return *m_prefs; }
    OFFDB &offdb() { return *m_offdb; }
    // The remote data client, sending the session of whoever is logged in.
    Db &db() { return *m_db; }
    Session &session() { return *m_session; }
    SessionToken &sessionToken() { return *m_sessionToken; }
    // Every model call of every screen, to the provider this computer chose.
    ModelClient &model() { return *m_model; }
    // The questionnaire records the screens hold, one object per id.
    QuestionnaireRecords &questionnaires() { return *m_questionnaires; }
    // Publications waiting for the backend to answer again.
    PublicationQueue &publications() { return *m_publications; }

    // Opens addresses in the default browser and files with their application (the
    // system's by default; tests record instead).
    DesktopServices &desktop() { return *m_desktop; }
    void setDesktopServices(std::unique_ptr<DesktopServices> desktop);
    // A network manager for plain downloads (the installer), made on first use.
    QNetworkAccessManager &network();

    // Called once when protected storage turns out to be unavailable.
    void setOnSecretStoreUnavailable(std::function<void(const QString &)> fn) { m_onUnavailable = std::move(fn); }

private:
    Settings m_settings;
    std::function<void(const QString &)> m_onUnavailable;
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<PermissionService> m_permissions;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<OFFDB> m_offdb;
    std::unique_ptr<SessionToken> m_sessionToken;
    std::unique_ptr<Db> m_db;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<ModelClient> m_model;
    std::unique_ptr<QuestionnaireRecords> m_questionnaires;
    std::unique_ptr<PublicationQueue> m_publications;
    std::unique_ptr<DesktopServices> m_desktop;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace tolvane
