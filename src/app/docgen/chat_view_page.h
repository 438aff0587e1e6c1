#pragma once

#include "core/json/json.h"

#include <QStackedWidget>
#include <QToolButton>
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

namespace tolvane {

class AppBar;
class DocumentPanes;
class ChatSaveWorkflow;
class ExportWorkflow;
class MyApp;
class FloatingButton;

// One saved chat: its documents to read, edit, save back and export. The record is the one
// the list holds, so edits show there at once; saveChatChanges makes them durable.
class ChatViewPage : public QWidget {
    Q_OBJECT
public:
    ChatViewPage(MyApp &app, std::shared_ptr<Json> record, QWidget *parent = nullptr);

    void toggleEditing();
    void selectDocument(int index);
    void saveChatChanges();

    // The export actions: the three of the document kind, and "Save Code".
    void saveAsOnePdf();
    void saveAllAsPdf();
    void saveWord();
    void saveCode();

    const Json &record() const { return *m_record; }
    const Json &documents() const;
    int currentIndex() const { return m_currentIndex; }
    bool isEditing() const { return m_isEditing; }
    DocumentPanes *panes() const { return m_panes; }
    FloatingButton *exportMenu() const { return m_dial; }
    bool showsNoDocuments() const { return m_body->currentIndex() == 0; }

private:
    Json &docs();
    void render();

    void exportAs(int kind, const QString &name);

    MyApp &m_app;
    ChatSaveWorkflow *m_save;
    ExportWorkflow *m_export;
    std::shared_ptr<Json> m_record;
    Json m_none = Json::array();
    int m_currentIndex = 0;
    bool m_isEditing = false;
    AppBar *m_bar;
    QToolButton *m_editToggle;
    QStackedWidget *m_body;
    DocumentPanes *m_panes;
    FloatingButton *m_dial;
};

} // namespace tolvane
