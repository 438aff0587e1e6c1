/*
 * Assembles the services that screens share and owns them for the life of the context. The
 * constructor settles the secret store first, because Preferences, OFFDB, ModelClient and
 * SessionToken are each given a reference to it; the rest follow in the order their arguments
 * need. Teardown respects the same dependencies, since members are destroyed in reverse order of
 * their declaration in the class and m_secrets is declared ahead of its users.
 */
#include "core/app_context.h"

#include "core/ai/model_client.h"
#include "core/base/console.h"
#include "core/net/db.h"
#include "core/platform/desktop_services.h"
#include "core/platform/permissions.h"
#include "core/research/publication_queue.h"
#include "core/research/questionnaire_records.h"
#include "core/session/preferences.h"
#include "core/session/session.h"
#include "core/session/session_token.h"
#include "core/store/offdb.h"
#include "core/store/secret_store.h"

#include <QNetworkAccessManager>

namespace tolvane {

AppContext::AppContext(Settings settings, std::unique_ptr<SecretStore> secrets,
                       std::unique_ptr<PermissionService> permissions)
    : m_settings(std::move(settings)), m_secrets(std::move(secrets)), m_permissions(std::move(permissions)) {
    if (!m_secrets) {
        if (m_settings.secretStore == QLatin1String("memory")) {
            m_secrets = std::make_unique<MemorySecretStore>();
        } else {
            // The callback looks up m_onUnavailable when it runs, so a handler set after
            // construction is still reached; until then only the console gets the text.
            m_secrets = std::make_unique<KeychainSecretStore>(QStringLiteral("Tolvane"), [this](const QString &text) {
                consoleLine(text);
                if (m_onUnavailable) m_onUnavailable(text);
            });
        }
    }
    if (!m_permissions) m_permissions = std::make_unique<DesktopPermissionService>();
    m_prefs =
        std::make_unique<Preferences>(m_settings.effectiveConfigDir() + QStringLiteral("/preferences.ini"), *m_secrets);
    m_offdb = std::make_unique<OFFDB>(m_settings.effectiveCacheDir(), *m_secrets);
    m_session = std::make_unique<Session>(*m_prefs, *m_offdb);
    m_model = std::make_unique<ModelClient>(m_settings, *m_session, *m_prefs, *m_secrets, *m_offdb);
    m_sessionToken = std::make_unique<SessionToken>(*m_secrets);
    // Db receives a function instead of a token value, so a token changed after construction can
    // still be picked up.
    m_db = std::make_unique<Db>(m_settings, [this] { return m_sessionToken->read(); });
    m_desktop = std::make_unique<SystemDesktopServices>();
    m_questionnaires = std::make_unique<QuestionnaireRecords>();
    // Takes the whole context, so it comes after the services above.
    m_publications = std::make_unique<PublicationQueue>(*this);
}

void AppContext::setDesktopServices(std::unique_ptr<DesktopServices> desktop) {
    if (desktop) m_desktop = std::move(desktop);
}

QNetworkAccessManager &AppContext::network() {
    if (!m_network) m_network = std::make_unique<QNetworkAccessManager>();
    return *m_network;
}

AppContext::~AppContext() = default;

} // namespace tolvane
