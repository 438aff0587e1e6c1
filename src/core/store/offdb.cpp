#include "core/store/offdb.h"

#include "core/base/console.h"
#include "core/base/error.h"
#include "core/store/secret_store.h"
#include "core/store/store_file.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace tolvane {

namespace {

// The secrets a record holds, by name (empty values included: they clear the secret).
std::vector<std::pair<QString, QString>> secretsOf(const std::string &table, const Json &record) {
    std::vector<std::pair<QString, QString>> out;
    if (!record.is_object()) return out;
    for (const auto &[key, value] : record.items()) {
        if (value.is_string() && OFFDB::isProtected(table, key)) {
            out.emplace_back(OFFDB::secretName(table, member(record, "id"), key), fromStd(value.get<std::string>()));
        }
    }
    return out;
}

// Names of the protected members that a record holds with the empty text: their secrets go.
std::vector<QString> clearedSecrets(const std::string &table, const Json &record) {
    std::vector<QString> out;
    for (const auto &[name, value] : secretsOf(table, record))
        if (value.isEmpty()) out.push_back(name);
    return out;
}

// Thrown inside an operation that resumes after its store was destroyed.
struct Closed {};

void checkOpen(const std::shared_ptr<bool> &alive) {
    if (!*alive) throw Closed{};
}

} // namespace

OFFDB::OFFDB(QString cacheDir, SecretStore &secrets)
    : m_cacheDir(std::move(cacheDir)), m_secrets(secrets),
      m_file(std::make_unique<StoreFile>(QDir(m_cacheDir).filePath(QStringLiteral("database.json")))) {
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

OFFDB::~OFFDB() {
    // Operations still under way resume after this; they see the flag and end without
    // touching the store.
    *m_alive = false;
    m_pool.waitForDone();
}

QString OFFDB::_getFilePath() const {
    return m_cacheDir + QStringLiteral("/database.json");
}

bool OFFDB::isProtected(const std::string &table, const std::string &member) {
    return (table == "users" && member == "api_key") ||
           (table == "questionnaires" && (member == "password" || member == "lockProof"));
}

bool OFFDB::isDropped(const std::string &table, const std::string &member) {
    return table == "users" && member == "password";
}

QString OFFDB::secretName(const std::string &table, const Json &id, const std::string &member) {
    return fromStd(table) + u'/' + jsonToText(id) + u'/' + fromStd(member);
}

// Runs `fn` on the store's worker thread and resumes with its result; an exception thrown
// there is rethrown here.
template <typename Fn> auto OFFDB::onWorker(Fn fn) {
    using R = std::invoke_result_t<Fn>;
    struct Outcome {
        std::shared_ptr<R> value; // shared so that handing it over never copies a large result
        std::exception_ptr error;
    };
    return [](QThreadPool *pool, Fn fn) -> QCoro::Task<R> {
        auto future = QtConcurrent::run(pool, [fn = std::move(fn)]() mutable {
            Outcome out;
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                } else {
                    out.value = std::make_shared<R>(fn());
                }
            } catch (...) {
                out.error = std::current_exception();
            }
            return out;
        });
        Outcome out = co_await future;
        if (out.error) std::rethrow_exception(out.error);
        if constexpr (!std::is_void_v<R>) co_return std::move(*out.value);
    }(&m_pool, std::move(fn));
}

QCoro::Task<> OFFDB::_initializeDatabase() {
    const auto alive = m_alive;
    StoreFile *file = m_file.get();
    auto reload = [file] { return file->refresh() ? file->emptyProtectedSlots() : std::vector<StoreFile::Slot>{}; };
    auto pending = co_await onWorker(std::move(reload));
    checkOpen(alive);
    // Put the kept secrets back into the content just read (the worker is idle meanwhile).
    for (const auto &slot : pending) {
        std::optional<QString> value;
        if (auto it = m_knownSecrets.constFind(slot.name); it != m_knownSecrets.constEnd()) {
            value = *it;
        } else {
            value = co_await m_secrets.read(slot.name);
            checkOpen(alive);
            if (value) m_knownSecrets.insert(slot.name, *value);
        }
        if (value && !value->isEmpty()) {
            m_file->doc()[slot.table][slot.index][slot.member] = toStd(*value);
        }
    }
}

QCoro::Task<> OFFDB::_saveDatabase(std::vector<QString> removals) {
    const auto alive = m_alive;
    // Secrets first, so that a record in the file never lacks its secret: every protected
    // value that the secret store does not hold yet goes there before the file is written.
    StoreFile *file = m_file.get();
    auto collect = [file] { return file->protectedValues(); };
    auto present = co_await onWorker(std::move(collect));
    checkOpen(alive);
    for (const auto &[name, value] : present) {
        auto known = m_knownSecrets.constFind(name);
        if (known != m_knownSecrets.constEnd() && *known == value) continue;
        co_await m_secrets.write(name, value);
        checkOpen(alive);
        m_knownSecrets.insert(name, value);
    }
    auto write = [file] { file->save(); };
    co_await onWorker(std::move(write));
    checkOpen(alive);
    // Then the secrets that no record holds any more.
    for (const auto &name : removals) {
        if (std::any_of(present.begin(), present.end(), [&](const auto &p) { return p.first == name; })) continue;
        co_await m_secrets.remove(name);
        checkOpen(alive);
        m_knownSecrets.remove(name);
    }
}

QCoro::Task<> OFFDB::flush() {
    auto turn = m_queue.take();
    co_await turn.wait();
}

// One lookup in its turn; throws what reading the file throws. With `omitLostSecrets`, a
// protected member that is empty in the file and whose secret neither the secret store nor
// this process holds is left out of the result: its value is unknown here, not empty.
QCoro::Task<Json> OFFDB::_lookup(QString table, QString id, bool omitLostSecrets) {
    const auto alive = m_alive;
    auto turn = m_queue.take();
    co_await turn.wait();
    if (!*alive) co_return Json();
    try {
        co_await _initializeDatabase();
        checkOpen(alive);
        StoreFile *file = m_file.get();
        auto lookup = [file, table = toStd(table), id = toStd(id)]() -> Json {
            const Json &array = file->table(table, false);
            if (id.empty()) return array;
            const auto index = file->find(table, id);
            return index ? array[*index] : Json();
        };
        Json found = co_await onWorker(std::move(lookup));
        checkOpen(alive);
        if (omitLostSecrets) {
            const std::string name = toStd(table);
            auto omit = [&](Json &record) {
                if (!record.is_object()) return;
                for (auto it = record.begin(); it != record.end();) {
                    const bool lost = it->is_string() && it->get_ref<const std::string &>().empty() &&
                                      isProtected(name, it.key()) &&
                                      !m_knownSecrets.contains(secretName(name, member(record, "id"), it.key()));
                    it = lost ? record.erase(it) : std::next(it);
                }
            };
            if (found.is_object()) omit(found);
            if (found.is_array())
                for (Json &record : found)
                    omit(record);
        }
        co_return found;
    } catch (const Closed &) {
        co_return Json();
    }
}

QCoro::Task<Json> OFFDB::get(QString table, QString id) {
    try {
        co_return co_await _lookup(std::move(table), std::move(id), false);
    } catch (const std::exception &e) {
        consoleLine(QStringLiteral("Error in get: ") + errorText(e));
    }
    co_return Json();
}

QCoro::Task<Json> OFFDB::read(QString table, QString id) {
    const QString path = _getFilePath();
    try {
        co_return co_await _lookup(std::move(table), std::move(id), true);
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("The data file on this computer cannot be read: %1 (%2). "
                                   "It is kept untouched until it can be read.")
                        .arg(QDir::toNativeSeparators(path), errorText(e)));
    }
}

QCoro::Task<> OFFDB::post(QString table, Json record) {
    const auto alive = m_alive;
    auto turn = m_queue.take();
    co_await turn.wait();
    if (!*alive) co_return;
    QString refused;
    try {
        co_await _initializeDatabase();
        checkOpen(alive);
        const std::string name = toStd(table);
        const Json &id = member(record, "id");
        if (!id.is_null() && m_file->find(name, toStd(jsonToText(id)))) {
            // An id names one record: a second one would take the first one's writes.
            refused = QStringLiteral("A record with the id %1 is already in %2").arg(jsonToText(id), table);
        }
    } catch (const Closed &) {
        co_return;
    } catch (const std::exception &e) {
        m_file->invalidate();
        consoleLine(QStringLiteral("Error in post: ") + errorText(e));
        co_return;
    }
    if (!refused.isEmpty()) throw Error(refused);
    try {
        const std::string name = toStd(table);
        auto cleared = clearedSecrets(name, record);
        m_file->append(name, std::move(record));
        co_await _saveDatabase(std::move(cleared));
        checkOpen(alive);
    } catch (const Closed &) {
        // The store was closed meanwhile: nothing of it may be touched any more.
    } catch (const std::exception &e) {
        m_file->invalidate();
        consoleLine(QStringLiteral("Error in post: ") + errorText(e));
    }
}

QCoro::Task<> OFFDB::_writeInTurn(QString what, std::function<std::optional<std::vector<QString>>(StoreFile &)> edit) {
    const auto alive = m_alive;
    auto turn = m_queue.take();
    co_await turn.wait();
    if (!*alive) co_return;
    try {
        co_await _initializeDatabase();
        checkOpen(alive);
        StoreFile *file = m_file.get();
        // Merging, editing and moving a record of a large table is worker work.
        auto work = [file, edit = std::move(edit)] { return edit(*file); };
        auto writes = co_await onWorker(std::move(work));
        checkOpen(alive);
        if (writes) co_await _saveDatabase(std::move(*writes));
    } catch (const Closed &) {
        // The store was closed meanwhile: nothing of it may be touched any more.
    } catch (const std::exception &e) {
        m_file->invalidate();
        consoleLine(QStringLiteral("Error in ") + what + QStringLiteral(": ") + errorText(e));
    }
}

QCoro::Task<> OFFDB::update(QString table, QString id, Json fields) {
    auto merge = [name = toStd(table), id = toStd(id),
                  fields = std::move(fields)](StoreFile &file) mutable -> std::optional<std::vector<QString>> {
        const auto index = file.find(name, id);
        if (!index) return std::nullopt;
        if (!fields.is_object() && !fields.is_null()) {
            throw Error(QStringLiteral("The fields of an update must be a JSON object"));
        }
        Json merged = file.table(name, false)[*index];
        if (fields.is_object()) {
            for (auto &[key, value] : fields.items())
                merged[key] = std::move(value);
        }
        auto cleared = clearedSecrets(name, merged);
        file.moveToEnd(name, *index, std::move(merged));
        return cleared;
    };
    auto write = _writeInTurn(QStringLiteral("update"), std::move(merge));
    co_await std::move(write);
}

QCoro::Task<> OFFDB::change(QString table, QString id, std::function<Json(Json)> change) {
    auto edit = [name = toStd(table), id = toStd(id),
                 change = std::move(change)](StoreFile &file) -> std::optional<std::vector<QString>> {
        const auto index = file.find(name, id);
        Json changed = change(index ? file.table(name, false)[*index] : Json());
        if (changed.is_null()) return std::nullopt;
        auto cleared = clearedSecrets(name, changed);
        if (index)
            file.moveToEnd(name, *index, std::move(changed));
        else
            file.append(name, std::move(changed));
        return cleared;
    };
    auto write = _writeInTurn(QStringLiteral("change"), std::move(edit));
    co_await std::move(write);
}

QCoro::Task<> OFFDB::del(QString table, QString id) {
    auto removeFirst = [name = toStd(table), id = toStd(id)](StoreFile &file) -> std::optional<std::vector<QString>> {
        const auto index = file.find(name, id);
        if (!index) return std::nullopt;
        Json removed = file.table(name, false)[*index];
        file.erase(name, *index);
        // Its secrets go with it, unless another record of the table still holds them.
        std::vector<QString> gone;
        for (const auto &[secret, value] : secretsOf(name, removed))
            gone.push_back(secret);
        return gone;
    };
    auto write = _writeInTurn(QStringLiteral("delete"), std::move(removeFirst));
    co_await std::move(write);
}

} // namespace tolvane
