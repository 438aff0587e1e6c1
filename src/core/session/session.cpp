/*
 * Resolves the current user in two steps: the preferences give an id, and the store's `users`
 * table gives the record for it. Login and logout write only the preferences. Reads of the store
 * suspend, so the current user can change before they resume.
 */
#include "core/session/session.h"

#include "core/base/error.h"
#include "core/session/preferences.h"
#include "core/store/offdb.h"

namespace tolvane {

QCoro::Task<Json> Session::userData() {
    const auto text = m_prefs.userDataText();
    if (!text) throw Error(QStringLiteral("No user is logged in"));
    Json cached;
    try {
        cached = parseJson(*text);
    } catch (const Error &) {
        // Replaces the parser's message with one that makes sense to a user.
        throw Error(QStringLiteral("The saved session is not readable"));
    }
    if (cached.is_null()) cached = Json::object();
    const Json &id = member(cached, "id");
    if (!id.is_string()) throw Error(QStringLiteral("No user is logged in"));
    // An unreadable store file is an error of its own, which names the file.
    Json record = co_await m_store.read(QStringLiteral("users"), fromStd(id.get<std::string>()));
    if (!record.is_object()) throw Error(QStringLiteral("The current user is not stored on this computer"));
    co_return record;
}

QString Session::currentUserId() const {
    const auto text = m_prefs.userDataText();
    if (!text) return QString();
    try {
        const Json cached = parseJson(*text);
        const Json &id = member(cached, "id");
        return id.is_string() ? fromStd(id.get<std::string>()) : QString();
    } catch (const std::exception &) {
        // Unreadable text counts as no user. loadCurrentUser() can then compare ids without
        // handling errors.
        return QString();
    }
}

bool Session::check() const {
    const auto value = m_prefs.loggedIn();
    // Only the exact text "true" counts; an absent value, "false" or "True" gives false.
    return value && !value->isEmpty() && *value == QLatin1String("true");
}

QCoro::Task<Json> Session::loadCurrentUser() {
    Json user = co_await userData();
    Json again = co_await m_store.read(QStringLiteral("users"), jsonToText(member(user, "id")));
    if (!again.is_object()) throw Error(QStringLiteral("The current user is not stored on this computer"));
    // A login of someone else while the store was read wins: only the same user is refreshed.
    if (currentUserId() == jsonToText(member(again, "id"))) m_prefs.setUserData(again);
    // The fresh record is returned even when the preference was left alone because someone else
    // had logged in.
    co_return again;
}

void Session::logout() {
    m_prefs.setLoggedIn(QStringLiteral("false"));
    // The record is overwritten with an empty JSON string, which holds no id.
    m_prefs.setUserData(Json(""));
}

void Session::setLoggedIn(const Json &user) {
    m_prefs.setLoggedIn(QStringLiteral("true"));
    m_prefs.setUserData(user);
}

} // namespace tolvane
