#include "store/store_file.h"

#include "error.h"
#include "store/offdb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tolvane {

namespace {
Json &emptyArray() {
    thread_local Json empty;
    empty = Json::array();
    return empty;
}
} // namespace

StoreFile::StoreFile(QString path) : m_path(std::move(path)), m_fsPath(m_path.toStdU16String()) {}

std::optional<StoreFile::Stamp> StoreFile::stampOnDisk() const {
    std::error_code ec;
    Stamp s;
    s.size = std::filesystem::file_size(m_fsPath, ec);
    if (ec) return std::nullopt;
    s.time = std::filesystem::last_write_time(m_fsPath, ec);
    if (ec) return std::nullopt;
    return s;
}

bool StoreFile::refresh() {
    auto stamp = stampOnDisk();
    if (!stamp) {
        if (QFileInfo::exists(m_path)) throw Error(QStringLiteral("Cannot read %1").arg(m_path));
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        QSaveFile out(m_path);
        if (!out.open(QIODevice::WriteOnly) || out.write("{}", 2) != 2 || !out.commit()) {
            throw Error(QStringLiteral("Cannot create %1: %2").arg(m_path, out.errorString()));
        }
        stamp = stampOnDisk();
        if (!stamp) throw Error(QStringLiteral("Cannot read %1").arg(m_path));
    }
    if (m_doc && *stamp == m_stamp) return false;

    m_doc.reset();
    QFile in(m_path);
    if (!in.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("Cannot open %1: %2").arg(m_path, in.errorString()));
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) throw Error(QStringLiteral("Cannot read %1: %2").arg(m_path, in.errorString()));
    Json parsed;
    try {
        parsed = Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception &e) {
        throw Error(e.what());
    }
    if (!parsed.is_object()) throw Error(QStringLiteral("The store's top level is not a JSON object"));
    m_doc = std::move(parsed);
    m_stamp = *stamp;
    return true;
}

Json &StoreFile::table(const std::string &name, bool create) {
    auto it = m_doc->find(name);
    if (it == m_doc->end()) {
        if (!create) return emptyArray();
        it = m_doc->emplace(name, Json::array()).first;
    }
    if (!it->is_array()) throw Error(QStringLiteral("Table %1 is not a JSON array").arg(fromStd(name)));
    for (const auto &record : *it) {
        if (!record.is_object()) throw Error(QStringLiteral("Table %1 holds an element that is not an object").arg(fromStd(name)));
    }
    return *it;
}

std::vector<StoreFile::Slot> StoreFile::emptyProtectedSlots() const {
    std::vector<Slot> pending;
    for (const auto &[tableName, records] : m_doc->items()) {
        if (!records.is_array()) continue;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const Json &record = records[i];
            if (!record.is_object()) continue;
            for (const auto &[key, value] : record.items()) {
                if (value.is_string() && value.get_ref<const std::string &>().empty() &&
                    OFFDB::isProtected(tableName, key)) {
                    pending.push_back({tableName, i, key, OFFDB::secretName(tableName, member(record, "id"), key)});
                }
            }
        }
    }
    return pending;
}

std::vector<std::pair<QString, QString>> StoreFile::protectedValues() const {
    std::vector<std::pair<QString, QString>> values;
    for (const auto &[tableName, records] : m_doc->items()) {
        if (!records.is_array()) continue;
        for (const auto &record : records) {
            if (!record.is_object()) continue;
            for (const auto &[key, value] : record.items()) {
                if (value.is_string() && !value.get_ref<const std::string &>().empty() &&
                    OFFDB::isProtected(tableName, key)) {
                    values.emplace_back(OFFDB::secretName(tableName, member(record, "id"), key),
                                        fromStd(value.get<std::string>()));
                }
            }
        }
    }
    return values;
}

void StoreFile::save() {
    // Protected members go into the file as "": swap their values out while writing.
    std::vector<std::pair<Json *, std::string>> hidden;
    for (auto &[tableName, records] : m_doc->items()) {
        if (!records.is_array()) continue;
        for (auto &record : records) {
            if (!record.is_object()) continue;
            for (auto &[key, value] : record.items()) {
                if (value.is_string() && !value.get_ref<const std::string &>().empty() &&
                    OFFDB::isProtected(tableName, key)) {
                    hidden.emplace_back(&value, std::move(value.get_ref<std::string &>()));
                    value = "";
                }
            }
        }
    }
    std::string text;
    try {
        text = dumpCompact(*m_doc);
    } catch (...) {
        for (auto &[value, secret] : hidden) *value = std::move(secret);
        throw;
    }
    for (auto &[value, secret] : hidden) *value = std::move(secret);

    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
        !out.commit()) {
        const QString reason = out.errorString();
        m_doc.reset();
        throw Error(QStringLiteral("Cannot write %1: %2").arg(m_path, reason));
    }
    if (auto stamp = stampOnDisk()) m_stamp = *stamp;
    else m_doc.reset();
}

} // namespace tolvane
