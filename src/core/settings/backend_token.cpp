/*
 * Picks the API token, asking the secret store only when the settings carry none.
 */
#include "settings/backend_token.h"

#include "settings/settings.h"
#include "store/secret_store.h"

namespace tolvane {

QCoro::Task<QString> backendToken(const Settings &settings, SecretStore &secrets) {
    if (!settings.apiTokenFromEnv.isEmpty()) co_return settings.apiTokenFromEnv;
    co_return (co_await secrets.read(kBackendTokenName)).value_or(QString());
}

QCoro::Task<> storeBackendToken(SecretStore &secrets, QString token) {
    // Trimmed, so a pasted line break does not become part of the token.
    co_await secrets.write(kBackendTokenName, token.trimmed());
}

} // namespace tolvane
