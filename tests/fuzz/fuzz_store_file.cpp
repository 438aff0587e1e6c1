// The local store's file with arbitrary content: reading it either fails with the store's
// error or gives a document that, written back and read again, is the same document (with
// protected members blank in the file). A crash, hang, sanitizer report or a round trip that
// changes the content is a finding.

#include "core/json/json.h"
#include "core/store/store_file.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <unistd.h>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const QString path = QDir::tempPath() + QStringLiteral("/tolvane-fuzz-store-%1.json").arg(getpid());
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    StoreFile file(path);
    try {
        file.refresh();
    } catch (const std::exception &) {
        return 0; // refused: the store reports it and starts from an empty content
    }
    Json before;
    try {
        (void)file.table("users", false);
        (void)file.emptyProtectedSlots();
        for (const auto &[name, value] : file.protectedValues())
            (void)name, (void)value;
        file.save();
        before = file.doc();
    } catch (const std::exception &) {
        return 0;
    }
    StoreFile again(path);
    again.refresh();
    // The written file holds protected members blank; compare with them blanked.
    for (const auto &slot : again.emptyProtectedSlots())
        before[slot.table][slot.index][slot.member] = "";
    if (again.doc() != before) {
        std::fprintf(stderr, "the content changed on a round trip:\n%s\n%s\n", dumpCompact(before).c_str(),
                     dumpCompact(again.doc()).c_str());
        std::abort();
    }
    return 0;
}
