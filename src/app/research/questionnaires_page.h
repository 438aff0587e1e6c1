#pragma once

#include "core/json/json.h"

#include <QWidget>
#include <memory>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tolvane {

class CurrentUserWorkflow;
class MyApp;
class QuestionnaireDeleteWorkflow;
class QuestionnaireListWorkflow;
class QuestionnairePublishWorkflow;

// The research area's "Questionnaires" tab: the local questionnaire records, each with edit,
// delete and upload (publishing to the server). The record objects are shared with the
// editor and the questionnaire screen, which change them in place.
class QuestionnairesPage : public QWidget {
    Q_OBJECT
public:
    using Record = std::shared_ptr<Json>;

    explicit QuestionnairesPage(MyApp &app, QWidget *parent = nullptr);

    bool loading() const { return m_loading; }
    const std::vector<Record> &records() const { return m_records; }

    // Reads the local records again.
    void fetchQuestionnaires();
    QuestionnairePublishWorkflow *publishing() const { return m_publish; }
    QuestionnaireDeleteWorkflow *deleting() const { return m_delete; }

    // The row actions, as their buttons run them.
    void openRecord(int row);
    void editRecord(int row);
    void confirmDelete(int row);
    void upload(int row);

signals:
    void loaded();
    void uploadFinished();

protected:
    // Back from the editor or the questionnaire screen: the rows show the shared records'
    // present state.
    void showEvent(QShowEvent *event) override;

private:
    void publish(const Record &record, const QString &lockPassword = {});
    void deleteRecord(const Record &record);
    void render();

    MyApp &m_app;
    bool m_loading = true;
    std::vector<Record> m_records;
    // The record whose removal runs.
    Record m_removing;
    CurrentUserWorkflow *m_user;
    QuestionnaireListWorkflow *m_list;
    QuestionnaireDeleteWorkflow *m_delete;
    QuestionnairePublishWorkflow *m_publish;
    QVBoxLayout *m_rows;
    QWidget *m_rowsBox;
};

} // namespace tolvane
