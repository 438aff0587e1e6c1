#pragma once

#include "core/json/json.h"

#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;

namespace tolvane {

class AppBar;
class DocumentPanes;
class CurrentUserWorkflow;
class DocumentGenerationWorkflow;
class DocumentRewriteWorkflow;
class ExportWorkflow;
class MyApp;
class FloatingButton;

// The "Document" tab: one request becomes a plan of documents, each written by the model in
// turn, shown, edited, regenerated and exported; every completed run is kept as a chat
// record in the local store's `chats` table. One run or regeneration at a time: a press of
// generate or "retry" while one is under way does nothing.
class BusinessDocGen : public QWidget {
    Q_OBJECT
public:
    explicit BusinessDocGen(MyApp &app, QWidget *parent = nullptr);

    // Starts a run from the prompt field (not waited for).
    void generate();
    // Regenerates the selected document (not waited for).
    void regenerate();
    void selectDocument(int index);
    void togglePrompt();
    void toggleEditing();
    void openChats();

    // The export actions.
    void saveAsOnePdf();
    void saveAllAsPdf();
    void saveWord();

    // Shows a finished run without generating it (screenshots).
    void showRun(const QString &title, const Json &documents);

    // State, for tests.
    const Json &documents() const { return m_documents; }
    qsizetype currentIndex() const { return m_currentIndex; }
    QString chatId() const { return m_chatId; }
    QString chatTitle() const { return m_chatTitle; }
    bool isBusy() const { return m_isGen || m_isGenDoc || m_isRetrying; }
    bool isGenerating() const { return m_isGen || m_isGenDoc; }
    bool isRetrying() const { return m_isRetrying; }
    bool isEditing() const { return m_isEditing; }
    bool showsPrompt() const { return m_showPrompt; }
    QLineEdit *promptField() const { return m_prompt; }
    DocumentPanes *panes() const { return m_panes; }
    FloatingButton *exportMenu() const { return m_dial; }
    // What the main area shows: "progress", "empty" or "documents".
    QString mainArea() const;

signals:
    // A run or a regeneration has ended (successfully or not).
    void workFinished();

private:
    void render();
    void wireWorkflows();
    void exportAs(int kind);

    MyApp &m_app;
    DocumentGenerationWorkflow *m_generation;
    DocumentRewriteWorkflow *m_rewrite;
    ExportWorkflow *m_export;
    CurrentUserWorkflow *m_userLoad;
    Json m_documents = Json::array();
    qsizetype m_currentIndex = 0;
    QString m_chatId;
    QString m_chatTitle;
    bool m_isGen = false;
    bool m_isGenDoc = false;
    bool m_isRetrying = false;
    bool m_isEditing = false;
    bool m_showPrompt = true;

    AppBar *m_bar;
    QToolButton *m_promptToggle;
    QToolButton *m_editToggle;
    QWidget *m_promptRow;
    QLineEdit *m_prompt;
    QToolButton *m_generate;
    QStackedWidget *m_main;
    DocumentPanes *m_panes;
    FloatingButton *m_dial;
};

} // namespace tolvane
