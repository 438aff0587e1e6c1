#pragma once

#include "core/json/json.h"
#include "core/store/serial_queue.h"

#include <QHash>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace tolvane {

class SecretStore;
class StoreFile;

// The local JSON store: one file `database.json` in the cache directory holding tables of
// records. Operations run one at a time in call order; none fails towards its caller (errors
// are printed as "Error in get: " ... and the operation returns normally), except a post
// that a record with the same id refuses.
//
// File work (reading, parsing, writing) runs on a worker thread so that the user interface
// never waits for it; the parsed file is kept in memory and written through, and it is read
// again whenever the file on disk changes under it. The file is replaced atomically.
//
// Protected members (`users.api_key`, `questionnaires.password`) are kept in the secret store
// under "table/id/member" and written as "" in the file; callers always see whole records.
class OFFDB {
public:
    OFFDB(QString cacheDir, SecretStore &secrets);
    ~OFFDB();
    OFFDB(const OFFDB &) = delete;
    OFFDB &operator=(const OFFDB &) = delete;

    // Empty id: the table's array (empty when absent). Otherwise the first record whose `id`
    // text equals `id`, or null. Null on error.
    QCoro::Task<Json> get(QString table, QString id);
    // The same lookup for callers that have to say why nothing came back: when the file
    // cannot be read (or is not a store), throws Error naming the file and saying that it is
    // kept untouched, as every operation leaves it until it can be read again. A protected
    // member whose secret is lost (empty in the file, held neither by the secret store nor
    // in this process, as after a restart without a keychain) is left out of the records, so
    // that a record written on from them cannot pass the empty text on as its value.
    QCoro::Task<Json> read(QString table, QString id);
    // Appends the record at the end of the table. A record whose `id` (as text) is already in
    // the table is refused: nothing is written and the operation throws Error, since every
    // later lookup, write and removal by that id would reach the first one only.
    QCoro::Task<> post(QString table, Json record);
    // Merges `fields` into the first record with that id and moves it to the end.
    QCoro::Task<> update(QString table, QString id, Json fields);
    // Changes the first record with that id in one turn of the store, or adds one at the end
    // when there is none: `change` gets the record (null when absent) and returns what is to
    // be kept there (null: nothing is written). It runs on the store's worker thread.
    QCoro::Task<> change(QString table, QString id, std::function<Json(Json)> change);
    // Removes the first record with that id.
    QCoro::Task<> del(QString table, QString id);

    // Completes when every operation called before it has finished (the program awaits it
    // before it exits, so that writes started without awaiting are not lost).
    QCoro::Task<> flush();

    QString _getFilePath() const;

    // True when `member` of records in `table` is kept in the secret store.
    static bool isProtected(const std::string &table, const std::string &member);
    // True when `member` of records in `table` is never kept on this computer: a user's
    // password (the backend alone keeps the account's credential). Copies written by earlier
    // versions lose it when the file is read, and the file with the next save.
    static bool isDropped(const std::string &table, const std::string &member);
    // The secret store's name for a protected member.
    static QString secretName(const std::string &table, const Json &id, const std::string &member);

private:
    template <typename Fn> auto onWorker(Fn fn);
    QCoro::Task<> _initializeDatabase();
    QCoro::Task<Json> _lookup(QString table, QString id, bool omitLostSecrets);
    QCoro::Task<> _saveDatabase(std::vector<QString> removals);
    // One write in its turn: `edit` runs on a worker over the loaded file and returns the
    // secret slots to clear, or nothing when it changed nothing; then the file is saved. A
    // failure is printed as "Error in WHAT: ..." and the loaded copy dropped, so the next
    // operation reads the file again; a store closed meanwhile ends it quietly.
    QCoro::Task<> _writeInTurn(QString what, std::function<std::optional<std::vector<QString>>(StoreFile &)> edit);

    QString m_cacheDir;
    SecretStore &m_secrets;
    SerialQueue m_queue;
    QThreadPool m_pool;
    std::unique_ptr<StoreFile> m_file;
    QHash<QString, QString> m_knownSecrets;
    std::shared_ptr<bool> m_alive =
        std::make_shared<bool>(true); // name → value, as last read from or written to the store
};

} // namespace tolvane
