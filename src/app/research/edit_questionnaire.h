#pragma once

#include "core/json/json.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QToolButton;
class QVBoxLayout;

namespace tolvane {

class FloatingButton;
class MyApp;
class LockChangeWorkflow;
class LockCheckWorkflow;
class QuestionnaireWriteWorkflow;

// The questionnaire editor: add, edit and delete questions, lock and unlock with a password,
// save. Works on the record object the list holds, in place.
class EditQuestionnaire : public QWidget {
    Q_OBJECT
public:
    EditQuestionnaire(MyApp &app, std::shared_ptr<Json> record, QWidget *parent = nullptr);

    const Json &record() const { return *m_record; }
    const Json &questions() const { return m_questions; }
    bool locked() const;
    // Sends the lock change just made to the backend (it waits there when the backend is away).
    void sendLock();
    bool publicationWaiting() const;
    QToolButton *lockAction() const { return m_lock; }
    FloatingButton *fab() const { return m_fab; }

    // The question dialog (no `existing`: a new question). Returns the open dialog.
    QDialog *_addOrEditQuestion(std::optional<Json> existing, int index);
    QDialog *_deleteQuestion(int index);
    void _lockQuestionnaire();
    void _unlockQuestionnaire();
    void _updateQuestionnaire();
    QuestionnaireWriteWorkflow *writes() const { return m_writes; }

signals:
    // Every change made so far is in the local store.
    void written();

private:
    // Runs `opened` when `typed` is the lock's password (checked here, or by the backend for a
    // questionnaire downloaded locked); otherwise says "Wrong password!".
    void withLockPassword(const QString &typed, std::function<void()> opened);
    // Writes the record as it stands now.
    void write();
    void render();

    MyApp &m_app;
    std::shared_ptr<Json> m_record;
    Json m_questions = Json::array();
    QToolButton *m_lock;
    QVBoxLayout *m_cards;
    QWidget *m_cardsBox;
    FloatingButton *m_fab;
    QuestionnaireWriteWorkflow *m_writes;
    // A lock whose password this computer does not hold is checked by the backend; what the
    // right password opens waits here meanwhile.
    LockCheckWorkflow *m_lockCheck;
    LockChangeWorkflow *m_lockChange;
    std::function<void()> m_opened;
    // The lock password that last opened the questionnaire (the proof a lock change needs when
    // this computer did not know the password before).
    QString m_openedWith;
};

} // namespace tolvane
