#pragma once

#include <QPointer>
#include <QWidget>

class QStackedWidget;
class QTabBar;
class QToolButton;

namespace tolvane {

class FormDialog;
class MyApp;
class PromptPage;
class QuestionnaireDownloadWorkflow;
class QuestionnairesPage;

// The research area behind the home screen's "Research" tab: the title "Questionnaire", the
// tabs "Prompt" and "Questionnaires", and the "download" action, which copies a published
// questionnaire from the server into the local store by its id.
class QuestionnairePage : public QWidget {
    Q_OBJECT
public:
    explicit QuestionnairePage(MyApp &app, QWidget *parent = nullptr);

    QTabBar *tabBar() const { return m_tabs; }
    PromptPage *promptPage() const { return m_prompt; }
    // The list tab's screen, when it has been shown.
    QuestionnairesPage *questionnairesPage() const;
    QToolButton *downloadAction() const { return m_download; }
    QuestionnaireDownloadWorkflow *downloading() const { return m_downloading; }

    // Opens the download dialog.
    void openDownloadDialog();

signals:
    void downloadFinished();

private:
    void showTab(int index);
    void download();

    MyApp &m_app;
    QTabBar *m_tabs;
    QToolButton *m_download;
    QStackedWidget *m_stack;
    PromptPage *m_prompt;
    QPointer<QuestionnairesPage> m_list;
    QPointer<FormDialog> m_dialog;
    QuestionnaireDownloadWorkflow *m_downloading;
};

} // namespace tolvane
