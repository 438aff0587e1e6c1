#include "core/admin/admin_store.h"

#include "core/base/error.h"
#include "core/base/random_digits.h"
#include "core/net/db.h"
#include "core/session/credentials.h"

namespace tolvane {

QCoro::Task<Json> postWithFreshId(Db &db, QString table, Json record, int digits) {
    constexpr int kAttempts = 5;
    for (int attempt = 1;; ++attempt) {
        auto send = db.post(table, record);
        const Json reply = co_await std::move(send);
        const Json &error = member(reply, "error");
        // The record as the backend kept it (a user's id is the backend's to draw).
        if (error.is_null()) co_return reply.is_object() && reply.contains("id") ? reply : record;
        // Refused: was it the id? Only then is another one worth a try.
        GetArgs lookup;
        lookup.id = jsonToText(record["id"]).toLongLong();
        auto check = db.get(table, lookup);
        const Json existing = co_await std::move(check);
        if (!existing.is_object() || attempt == kAttempts) requireAccepted(reply);
        record["id"] = toStd(randomDigits(digits));
    }
}

} // namespace tolvane
