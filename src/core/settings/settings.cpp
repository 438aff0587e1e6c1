/*
 * Builds the program's settings from defaults, an INI file and environment variables, in rising
 * order of precedence. One table ties each key to a member of Settings, and the list of known
 * keys, the file pass and the environment pass all work from it. Both passes store values through
 * the same checking function, and a value that does not fit becomes a problem text while the field
 * keeps what it had. Loading therefore returns a usable object even when the input is faulty, and
 * the caller finds the complaints in `problems`.
 */
#include "core/settings/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <variant>

namespace tolvane {

namespace {

using Field = std::variant<QString Settings::*, int Settings::*>;

// The limits are inclusive and apply to whole-number fields only. Such a row needs its own limits,
// because the defaults of 0 and 0 would accept nothing but 0.
struct Key {
    const char *name;
    Field field;
    int min = 0;
    int max = 0;
};

// Built on first use and then shared. A new setting needs a row here to be read from the file or
// the environment; without one, its key in the file is reported as unknown.
const std::vector<Key> &keys() {
    static const std::vector<Key> table = {
        {"backend/database_url", &Settings::databaseUrl},
        {"backend/auth_url", &Settings::authUrl},
        {"backend/public_url", &Settings::publicUrl},
        {"model/base_url", &Settings::modelBaseUrl},
        {"model/provider", &Settings::modelProvider},
        {"model/openai_base_url", &Settings::openAiBaseUrl},
        {"model/openai_model", &Settings::openAiModel},
        {"model/output_language", &Settings::outputLanguage},
        {"model/price_input_per_million", &Settings::priceInputPerMillion},
        {"model/price_output_per_million", &Settings::priceOutputPerMillion},
        {"model/stall_timeout_ms", &Settings::stallTimeoutMs, 1, 24 * 3600 * 1000},
        {"network/stall_timeout_ms", &Settings::networkStallTimeoutMs, 1, 24 * 3600 * 1000},
        {"links/model_key_page", &Settings::modelKeyPageUrl},
        {"links/privacy_policy", &Settings::privacyUrl},
        {"links/messaging_base", &Settings::messagingBaseUrl},
        {"update/installer_url", &Settings::installerUrl},
        {"update/digest_url", &Settings::installerDigestUrl},
        {"mail/sender", &Settings::senderAddress},
        {"publisher/name", &Settings::publisherName},
        {"publisher/contact", &Settings::publisherContact},
        {"publisher/address", &Settings::publisherAddress},
        {"timing/document_pause_ms", &Settings::docPauseMs, 0, 600000},
        {"timing/summary_pause_ms", &Settings::summaryPauseMs, 0, 600000},
        {"timing/image_pause_ms", &Settings::imagePauseMs, 0, 600000},
        {"timing/publish_retry_ms", &Settings::publishRetryMs, 10, 24 * 3600 * 1000},
        {"paths/cache_dir", &Settings::cacheDir},
        {"paths/config_dir", &Settings::configDir},
        {"paths/documents_dir", &Settings::documentsDir},
        {"secrets/store", &Settings::secretStore},
    };
    return table;
}

// For example, "model/stall_timeout_ms" becomes "TOLVANE_MODEL_STALL_TIMEOUT_MS".
QString envName(const char *key) {
    QString name = QString::fromLatin1(key).toUpper();
    name.replace(u'/', u'_');
    return QStringLiteral("TOLVANE_") + name;
}

// Stores `text` into the field; returns a problem text when it does not fit.
QString assign(Settings &s, const Key &key, const QString &text, const QString &origin) {
    // The type of member pointer held in the variant decides how the text is treated: text fields
    // are handled in this branch, whole numbers below it.
    if (auto *str = std::get_if<QString Settings::*>(&key.field)) {
        if (QString::fromLatin1(key.name) == QLatin1String("secrets/store") && text != QLatin1String("keychain") &&
            text != QLatin1String("memory")) {
            return QStringLiteral("%1: key '%2' must be \"keychain\" or \"memory\", not \"%3\"")
                .arg(origin, QLatin1String(key.name), text);
        }
        const QString name = QString::fromLatin1(key.name);
        // The comparison is exact, so "Gemini" is refused here although parseProvider() would
        // accept it.
        if (name == QLatin1String("model/provider") && text != QLatin1String("gemini") &&
            text != QLatin1String("openai")) {
            return QStringLiteral("%1: key '%2' must be \"gemini\" or \"openai\", not \"%3\"")
                .arg(origin, QLatin1String(key.name), text);
        }
        // A price stays text in the field; the number is parsed only to check it. Blank is
        // allowed, while "0,15" is refused because the conversion expects a decimal point.
        if (name.startsWith(QLatin1String("model/price_")) && !text.trimmed().isEmpty()) {
            bool ok = false;
            const double price = text.trimmed().toDouble(&ok);
            if (!ok || price < 0)
                return QStringLiteral("%1: key '%2' needs a price of 0 or more (such as 0.15), not \"%3\"")
                    .arg(origin, QLatin1String(key.name), text);
        }
        s.*(*str) = text;
        return {};
    }
    bool ok = false;
    // The conversion also fails on fractions and on numbers too large for an int. For
    // "model/stall_timeout_ms" the range is 1 to 86400000, so "0" parses but is then refused by
    // the minimum.
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < key.min || value > key.max) {
        return QStringLiteral("%1: key '%2' needs a whole number from %3 to %4, not \"%5\"")
            .arg(origin, QLatin1String(key.name))
            .arg(key.min)
            .arg(key.max)
            .arg(text);
    }
    // The text case has returned by now, so the variant must hold an int member and std::get
    // cannot throw.
    s.*std::get<int Settings::*>(key.field) = value;
    return {};
}

} // namespace

QStringList Settings::knownKeys() {
    QStringList names;
    for (const auto &k : keys())
        names << QString::fromLatin1(k.name);
    return names;
}

Settings Settings::load(const QString &file, const QProcessEnvironment &env) {
    Settings s;
    if (!file.isEmpty()) {
        if (!QFileInfo::exists(file)) {
            // A missing file is only noted; the environment pass below still runs on top of the
            // defaults.
            s.problems << QStringLiteral("Settings file %1 does not exist").arg(file);
        } else {
            QSettings ini(file, QSettings::IniFormat);
            if (ini.status() != QSettings::NoError) {
                s.problems << QStringLiteral("Settings file %1 could not be read (format error)").arg(file);
            } else {
                const QStringList known = knownKeys();
                for (const QString &name : ini.allKeys()) {
                    if (!known.contains(name)) {
                        s.problems << QStringLiteral("%1: unknown key '%2'").arg(file, name);
                        continue;
                    }
                    const QVariant v = ini.value(name);
                    // A value with a comma reads as a list; join it back into the text as written.
                    const QString text = v.typeId() == QMetaType::QStringList
                                             ? v.toStringList().join(QStringLiteral(", "))
                                             : v.toString();
                    // The search cannot fail, because names missing from the table were skipped
                    // above. Without that check this could dereference the end iterator.
                    const Key &key = *std::find_if(keys().begin(), keys().end(),
                                                   [&](const Key &k) { return name == QLatin1String(k.name); });
                    if (QString p = assign(s, key, text, file); !p.isEmpty()) s.problems << p;
                }
            }
        }
    }
    // Runs after the file so that the environment wins. A variable that is set but empty still
    // counts: it clears an ordinary text field, but is a problem for a whole number. A refused
    // value leaves the one from the file in place.
    for (const auto &key : keys()) {
        const QString name = envName(key.name);
        if (env.contains(name)) {
            if (QString p = assign(s, key, env.value(name), name); !p.isEmpty()) s.problems << p;
        }
    }
    return s;
}

// The explicit path comes first, then TOLVANE_CONFIG, then the file beside the program. The first
// two are returned without checking that they exist, so load() can report a wrong path; the last
// is optional and gives an empty path when absent, which load() takes as no file.
QString Settings::locateFile(const QString &explicitPath, const QProcessEnvironment &env) {
    if (!explicitPath.isEmpty()) return explicitPath;
    if (env.contains(QStringLiteral("TOLVANE_CONFIG"))) return env.value(QStringLiteral("TOLVANE_CONFIG"));
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/config/tolvane.ini");
    return QFileInfo::exists(beside) ? beside : QString();
}

// The standard location depends on the application's name, so that has to be set before this is
// called without a configured directory.
QString Settings::effectiveCacheDir() const {
    return cacheDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) : cacheDir;
}

QString Settings::effectiveConfigDir() const {
    return configDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) : configDir;
}

QString Settings::effectiveDocumentsDir() const {
    return documentsDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : documentsDir;
}

// Without a configured address the digest is expected next to the installer: an address ending in
// "setup.exe" gives one ending in "setup.exe.sha256".
QString Settings::effectiveDigestUrl() const {
    return installerDigestUrl.isEmpty() ? installerUrl + QStringLiteral(".sha256") : installerDigestUrl;
}

} // namespace tolvane
