#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace tolvane {

class SecretStore;
struct Settings;

// The backend's API token: TOLVANE_API_TOKEN when set, else the one kept in the secret store
// (`tolvane --set-backend-token`). Empty when neither has one. Never written in clear.
QCoro::Task<QString> backendToken(const Settings &settings, SecretStore &secrets);
QCoro::Task<> storeBackendToken(SecretStore &secrets, QString token);

inline const QString kBackendTokenName = QStringLiteral("backend/token");

} // namespace tolvane
