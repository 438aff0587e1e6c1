#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tolvane {

// Everything the system can be told from outside: service addresses, publisher details,
// the fixed pauses and where files live. Built-in defaults hold only non-address values;
// the settings file supplies the addresses; TOLVANE_* environment variables override both
// (the key "section/name" is read from TOLVANE_SECTION_NAME).
struct Settings {
    // Addresses.
    QString databaseUrl;        // backend/database_url
    QString authUrl;            // backend/auth_url (sign-up, log-in, sessions, password reset)
    QString publicUrl;          // backend/public_url (where respondents reach the server; empty:
                                // the database address's scheme, host and port)
    QString modelBaseUrl;       // model/base_url (Gemini's service)
    QString modelKeyPageUrl;    // links/model_key_page
    QString installerUrl;       // update/installer_url
    QString installerDigestUrl; // update/digest_url (empty: the installer URL + ".sha256")
    QString privacyUrl;         // links/privacy_policy
    QString messagingBaseUrl;   // links/messaging_base

    // Publisher and mail.
    QString senderAddress;    // mail/sender (the backend's; `run` hands it to the server)
    QString publisherName;    // publisher/name
    QString publisherContact; // publisher/contact (telephone and e-mail)
    QString publisherAddress; // publisher/address (postal address)

    // The model: which kind of service answers ("gemini" or "openai"), the address and model
    // of an OpenAI-compatible service, the language documents are written in (empty: the
    // request's), and prices per million tokens (decimal text; empty: no cost is shown). My
    // Account's choices, kept in the preferences, stand over the first four.
    QString modelProvider = QStringLiteral("gemini"); // model/provider
    QString openAiBaseUrl;                            // model/openai_base_url
    QString openAiModel;                              // model/openai_model
    QString outputLanguage;                           // model/output_language
    QString priceInputPerMillion;                     // model/price_input_per_million
    QString priceOutputPerMillion;                    // model/price_output_per_million

    // Timing, in milliseconds.
    int docPauseMs = 2000;             // timing/document_pause_ms
    int summaryPauseMs = 5000;         // timing/summary_pause_ms
    int imagePauseMs = 50;             // timing/image_pause_ms
    int publishRetryMs = 30000;        // timing/publish_retry_ms (a publication waiting for the backend)
    int stallTimeoutMs = 120000;       // model/stall_timeout_ms
    int networkStallTimeoutMs = 30000; // network/stall_timeout_ms (backend and installer download)

    // Where files live; empty means the platform's standard place.
    QString cacheDir;     // paths/cache_dir (the local store)
    QString configDir;    // paths/config_dir (the preferences)
    QString documentsDir; // paths/documents_dir (exports)

    // Secret store: "keychain" (the operating system's) or "memory" (this process only).
    QString secretStore = QStringLiteral("keychain"); // secrets/store

    // Problems met while loading, each naming its key; the values stay at their defaults.
    QStringList problems;

    // Defaults, then `file` (when not empty), then `env`.
    static Settings load(const QString &file, const QProcessEnvironment &env);

    // The settings file to use: `explicitPath`, else TOLVANE_CONFIG, else config/tolvane.ini
    // beside the executable.
    static QString locateFile(const QString &explicitPath, const QProcessEnvironment &env);

    // Every key the settings file may hold, as "section/name".
    static QStringList knownKeys();

    // Effective directories (the setting, or the platform's standard place).
    QString effectiveCacheDir() const;
    QString effectiveConfigDir() const;
    QString effectiveDocumentsDir() const;
    QString effectiveDigestUrl() const;
};

} // namespace tolvane
