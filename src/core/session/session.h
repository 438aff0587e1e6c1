#pragma once

#include "core/json/json.h"

#include <qcoro/qcorotask.h>

namespace tolvane {

class OFFDB;
class Preferences;

// Who is logged in on this computer: the preferences name the current user, the local
// store's `users` table holds the record.
class Session {
public:
    Session(Preferences &prefs, OFFDB &store) : m_prefs(prefs), m_store(store) {}

    // The current user record from the local store. Throws Error when nobody is logged in,
    // the store lacks the record the preference names, or the store's file cannot be read
    // (then the error names the file and says that it is kept untouched).
    QCoro::Task<Json> userData();

    // The login screen's automatic test: true when the home screen should replace it.
    bool check() const;

    // The common opening step of a screen: reads the current user again from the store and
    // writes it to the `userData` preference. Throws Error like userData().
    QCoro::Task<Json> loadCurrentUser();

    // Writes the logged-out preferences; the local tables keep their contents.
    void logout();

    // Writes the logged-in preferences for `user`.
    void setLoggedIn(const Json &user);

    Preferences &preferences() { return m_prefs; }

private:
    // The id the user preference names; empty when none.
    QString currentUserId() const;

    Preferences &m_prefs;
    OFFDB &m_store;
};

} // namespace tolvane
