#pragma once

#include "core/json/json.h"

#include <QString>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tolvane {

// The store's file and its parsed content, used from one thread at a time (the store's
// operations run one after another). The content is re-read whenever the file's size or
// modification time differs from what was last read or written.
class StoreFile {
public:
    // A protected member of one record, by position.
    struct Slot {
        std::string table;
        std::size_t index;
        std::string member;
        QString name; // the secret store's name
    };

    explicit StoreFile(QString path);

    const QString &path() const { return m_path; }

    // Creates the file with "{}" when missing and (re)reads it when it changed. Returns true
    // when the content was read from disk anew. Throws Error when the file cannot be read or
    // is not a JSON object.
    bool refresh();

    // The content; valid after refresh() succeeded.
    Json &doc() { return *m_doc; }

    // The table's array (created empty in the content when `create` is set and it is absent;
    // otherwise an empty array when absent). Throws Error when it is not an array of objects.
    Json &table(const std::string &name, bool create);

    // The first record of the table whose `id` is the text `id`.
    std::optional<std::size_t> find(const std::string &table, const std::string &id);

    // Record-level changes. They keep the written form of every other record, so that a
    // save writes again only what changed.
    void append(const std::string &table, Json record);
    void moveToEnd(const std::string &table, std::size_t index, Json record);
    void erase(const std::string &table, std::size_t index);

    // Protected members whose text is empty in the content (just read from the file).
    std::vector<Slot> emptyProtectedSlots() const;

    // Every protected member with a non-empty text, by the secret store's name.
    std::vector<std::pair<QString, QString>> protectedValues() const;

    // Writes the content as the whole file (protected members as ""), atomically.
    void save();

    // Forgets the content, so that the next refresh() reads the file.
    void invalidate() {
        m_doc.reset();
        m_texts.clear();
    }

private:
    struct Stamp {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type time{};
        bool operator==(const Stamp &) const = default;
    };
    std::optional<Stamp> stampOnDisk() const;

    QString m_path;
    std::filesystem::path m_fsPath;
    std::optional<Json> m_doc;
    Stamp m_stamp;
    // The written form of each record (protected members as ""), by table; an empty text is
    // one that has to be written anew. A table without an entry is written whole.
    std::unordered_map<std::string, std::vector<std::string>> m_texts;
};

} // namespace tolvane
