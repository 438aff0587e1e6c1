#pragma once

#include "core/json/json.h"

#include <QHash>
#include <QString>
#include <memory>

namespace tolvane {

// The questionnaire records that screens hold, one object per id: the list, the editor and
// the questionnaire screen share it and change it in place, and work that runs on its own (a
// publication waiting for the backend) finds the same object, so that no copy writes an older
// state over a newer one. Holds them weakly: a record nobody holds any more is forgotten.
class QuestionnaireRecords {
public:
    // The object held for the record's id when there is one (the record given is then
    // dropped: the held one is as new or newer), else a new shared one for it.
    std::shared_ptr<Json> share(Json record);
    // The object held for `id`, or null.
    std::shared_ptr<Json> live(const QString &id) const;
    // Lets go of the object for `id`: the next share() takes the record it is given (a
    // download wrote a merged record over the one the screens held).
    void forget(const QString &id);
    // The object held for `from` is now the record of id `to` (a questionnaire renumbered).
    void rename(const QString &from, const QString &to);

private:
    QHash<QString, std::weak_ptr<Json>> m_records;
};

} // namespace tolvane
