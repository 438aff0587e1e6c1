/*
 * Keeps the parsed store file in memory, edits it there and writes it back whole. A refresh has to
 * succeed before tables are looked up, edited or saved, because those steps use the loaded
 * document without checking for it. Beside the document runs a cache of each record's written
 * text, matched by table and index; every edit shifts both alike, and saving renders just the
 * entries left empty. Size and modification time tell whether the file on disk still matches the
 * memory copy.
 */
#include "core/store/store_file.h"

#include "core/base/error.h"
#include "core/store/offdb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tolvane {

namespace {
// Stands in for a table that does not exist. It is reset on each call, so nothing put into it by
// one caller reaches the next, and each thread has its own; the reference is good until the next
// call on the same thread.
Json &emptyArray() {
    thread_local Json empty;
    empty = Json::array();
    return empty;
}
} // namespace

StoreFile::StoreFile(QString path) : m_path(std::move(path)), m_fsPath(m_path.toStdU16String()) {}

std::optional<StoreFile::Stamp> StoreFile::stampOnDisk() const {
    // The error_code overloads turn a missing or unreachable file into an empty result instead of
    // an exception.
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
        // A file that exists but yields no stamp must not be replaced by a new empty store, so
        // this throws before the creation below.
        if (QFileInfo::exists(m_path)) throw Error(QStringLiteral("Cannot read %1").arg(m_path));
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        QSaveFile out(m_path);
        if (!out.open(QIODevice::WriteOnly) || out.write("{}", 2) != 2 || !out.commit()) {
            throw Error(QStringLiteral("Cannot create %1: %2").arg(m_path, out.errorString()));
        }
        // The stamp is taken again because the file has just come into being; the new "{}" is then
        // read and parsed like any other content.
        stamp = stampOnDisk();
        if (!stamp) throw Error(QStringLiteral("Cannot read %1").arg(m_path));
    }
    // False tells the caller that the memory copy stands, with its secrets already filled in.
    // After true, the protected members are as the file has them and need filling again.
    if (m_doc && *stamp == m_stamp) return false;

    // The old copy goes first, so a failed read or parse leaves no outdated content behind. The
    // stamp was taken before reading, so a change of size or time during the read shows as a
    // mismatch at the next refresh.
    invalidate();
    QFile in(m_path);
    if (!in.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("Cannot open %1: %2").arg(m_path, in.errorString()));
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot read %1: %2").arg(m_path, in.errorString()));
    Json parsed;
    try {
        parsed = Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception &e) {
        throw Error(e.what());
    }
    if (!parsed.is_object()) throw Error(QStringLiteral("The store's top level is not a JSON object"));
    // Members this computer no longer keeps (copies written by earlier versions) leave the
    // content here, and the file with the next save.
    for (auto &[tableName, records] : parsed.items()) {
        // Other values are passed over here, so one odd table does not block the rest; table()
        // refuses it when it is asked for.
        if (!records.is_array()) continue;
        for (Json &record : records) {
            if (!record.is_object()) continue;
            for (auto it = record.begin(); it != record.end();) {
                if (OFFDB::isDropped(tableName, it.key()))
                    it = record.erase(it);
                else
                    ++it;
            }
        }
    }
    // Set only after reading, parsing and the shape check have all succeeded.
    m_doc = std::move(parsed);
    m_stamp = *stamp;
    return true;
}

// Without `create`, an absent table reads as an empty array and the document stays unchanged. The
// loop over the elements lets callers treat every record as an object.
Json &StoreFile::table(const std::string &name, bool create) {
    auto it = m_doc->find(name);
    if (it == m_doc->end()) {
        if (!create) return emptyArray();
        it = m_doc->emplace(name, Json::array()).first;
    }
    if (!it->is_array()) throw Error(QStringLiteral("Table %1 is not a JSON array").arg(fromStd(name)));
    for (const auto &record : *it) {
        if (!record.is_object())
            throw Error(QStringLiteral("Table %1 holds an element that is not an object").arg(fromStd(name)));
    }
    return *it;
}

// Lists the places whose secret has to be fetched after a load. The slots address records by
// index, so they must be used before any record is moved or erased.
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

// The counterpart for saving: the non-empty protected values, which have to reach the secret store
// before save() blanks them in the file.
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

// Returns the first match; the index holds only until a record of that table is moved or erased.
std::optional<std::size_t> StoreFile::find(const std::string &tableName, const std::string &id) {
    const Json &records = table(tableName, false);
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto it = records[i].find("id");
        if (it != records[i].end() && it->is_string() && it->get_ref<const std::string &>() == id) return i;
    }
    return std::nullopt;
}

void StoreFile::append(const std::string &tableName, Json record) {
    table(tableName, true).push_back(std::move(record));
    // An empty text means "not rendered yet". A table without a cache entry needs nothing here,
    // since save() creates one of the right size.
    if (auto it = m_texts.find(tableName); it != m_texts.end()) it->second.emplace_back();
}

// With records A, B, C and index 0, the table becomes B, C, A' and the texts become b, c, empty,
// so the next save renders A' alone. Erasing from one list without the other would write texts
// under the wrong records.
void StoreFile::moveToEnd(const std::string &tableName, std::size_t index, Json record) {
    Json &records = table(tableName, false);
    records.erase(records.begin() + std::ptrdiff_t(index));
    records.push_back(std::move(record));
    if (auto it = m_texts.find(tableName); it != m_texts.end()) {
        it->second.erase(it->second.begin() + std::ptrdiff_t(index));
        it->second.emplace_back();
    }
}

void StoreFile::erase(const std::string &tableName, std::size_t index) {
    Json &records = table(tableName, false);
    records.erase(records.begin() + std::ptrdiff_t(index));
    // The texts after the erased one move down together with their records.
    if (auto it = m_texts.find(tableName); it != m_texts.end())
        it->second.erase(it->second.begin() + std::ptrdiff_t(index));
}

namespace {

// A record's written form: compact, with its protected members as "" and without the members
// that are never kept.
std::string recordText(const std::string &tableName, const Json &record) {
    bool hasSecret = false;
    for (const auto &[key, value] : record.items()) {
        if ((value.is_string() && !value.get_ref<const std::string &>().empty() &&
             OFFDB::isProtected(tableName, key)) ||
            OFFDB::isDropped(tableName, key)) {
            hasSecret = true;
            break;
        }
    }
    // Records with nothing to hide are written directly, without building a copy.
    if (!hasSecret) return dumpCompact(record);
    // The blanking is done on a copy, because the loaded record must keep its real values for
    // callers.
    Json blanked = Json::object();
    for (const auto &[key, value] : record.items()) {
        if (OFFDB::isDropped(tableName, key)) continue;
        // The member stays present as "", which is what emptyProtectedSlots() looks for after the
        // next load.
        blanked[key] = value.is_string() && OFFDB::isProtected(tableName, key) ? Json("") : value;
    }
    return dumpCompact(blanked);
}

} // namespace

void StoreFile::save() {
    std::string text = "{";
    bool firstTable = true;
    for (const auto &[tableName, records] : m_doc->items()) {
        if (!firstTable) text += ',';
        firstTable = false;
        // Dumping the name as JSON adds the quotes and escapes it.
        text += dumpCompact(Json(tableName));
        text += ':';
        const bool recordsOnly = records.is_array() && std::all_of(records.begin(), records.end(),
                                                                   [](const Json &r) { return r.is_object(); });
        if (!recordsOnly) {
            text += dumpCompact(records);
            continue;
        }
        auto &texts = m_texts[tableName];
        // A new cache entry gets one empty text per record; one kept in step by the edits already
        // has this size.
        texts.resize(records.size());
        text += '[';
        for (std::size_t i = 0; i < records.size(); ++i) {
            // A rendered record is at least "{}", so empty cannot be mistaken for a finished text.
            // Filling a secret into the loaded record leaves its cached text valid, as the text
            // shows "" either way.
            if (texts[i].empty()) texts[i] = recordText(tableName, records[i]);
            if (i) text += ',';
            text += texts[i];
        }
        text += ']';
    }
    text += '}';

    QSaveFile out(m_path);
    // A short write stops before commit(), so the previous file stays in place.
    if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
        !out.commit()) {
        const QString reason = out.errorString();
        // The memory copy now holds edits that the file lacks, so it is dropped and the next
        // refresh reads the file again.
        invalidate();
        throw Error(QStringLiteral("Cannot write %1: %2").arg(m_path, reason));
    }
    // Taking the new stamp keeps the next refresh from treating this write as an outside change.
    if (auto stamp = stampOnDisk())
        m_stamp = *stamp;
    else
        invalidate();
}

} // namespace tolvane
