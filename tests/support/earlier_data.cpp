/*
 * Puts one fixed chat into a store and later checks, through the store and in its file, that it is
 * still there. Both steps use the same constant, so the check is an exact comparison.
 */
#include "earlier_data.h"

#include "core/store/offdb.h"
#include "test_util.h"

#include <exception>

namespace tolvane::test {

const Json &earlierChat() {
    static const Json chat = j("{'id': '1111111111', 'title': 'Earlier run', 'generatedDocs': "
                               "[{'fileName': 'A', 'title': 'A', 'content': 'kept'}]}");
    return chat;
}

void storeEarlierData(OFFDB &store) {
    await(store.post(QStringLiteral("chats"), earlierChat()));
    await(store.flush());
}

QString earlierDataLost(OFFDB &store, const QString &storeFile) {
    await(store.flush());
    const Json chats = await(store.get(QStringLiteral("chats"), QString()));
    if (!chats.is_array() || chats.empty()) return QStringLiteral("the earlier run is gone");
    // Only the first record is compared, so chats added after it do no harm, but one placed before
    // it counts as a change.
    if (chats[0] != earlierChat())
        return QStringLiteral("the earlier run changed: ") + QString::fromStdString(chats[0].dump());
    try {
        if (!parseJson(QString::fromUtf8(readFile(storeFile))).is_object())
            return QStringLiteral("the store file holds no object");
    } catch (const std::exception &e) {
        return QStringLiteral("the store file no longer reads: ") + QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace tolvane::test
