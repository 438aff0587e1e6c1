#pragma once

#include "json/json.h"

#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tolvane {

class MyApp;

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

    QCoro::Task<> fetchQuestionnaires();
    // Publishes the record (in memory) to the server: first publication or merge.
    QCoro::Task<> _uploadQuestionnaire(Record record);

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
    QCoro::Task<> reloadUser();
    QCoro::Task<> publish(Record record);
    QCoro::Task<> deleteRecord(Record record);
    void render();

    MyApp &m_app;
    bool m_loading = true;
    std::vector<Record> m_records;
    QVBoxLayout *m_rows;
    QWidget *m_rowsBox;
};

} // namespace tolvane
