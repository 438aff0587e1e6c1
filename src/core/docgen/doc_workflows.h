#pragma once

#include "core/json/json.h"
#include "core/workflow/workflow.h"

namespace tolvane {

// The document generator's workflows: the plan and its documents, one document again, the
// exports and the saved chats' edits. Retry notices ("Retrying... (2 left)") and export steps
// come as `progress`.

// Asks the model for a plan for `request`, then for each of its documents in turn (each call
// tried up to three times, the document pause from the settings between them), and stores the
// run as chat `chatId` once its last document is written.
class DocumentGenerationWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit DocumentGenerationWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(QString request, QString chatId);

signals:
    void planned(const QString &name, const tolvane::Json &tasks);
    // Document `position` is being written; its text so far as it arrives (a failed attempt
    // starts again from nothing); then the list with it written.
    void writing(qsizetype position);
    void streaming(qsizetype position, const QString &textSoFar);
    void written(qsizetype position, const tolvane::Json &documents);
    void finished(const tolvane::Json &documents);
};

// Writes document `position` of a run again. When it is the run's last document, the stored
// chat is rewritten with the whole list.
class DocumentRewriteWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit DocumentRewriteWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(QString chatId, QString title, Json documents, qsizetype position);

signals:
    // The document's text so far, as it arrives.
    void streaming(qsizetype position, const QString &textSoFar);
    void finished(const tolvane::Json &documents);
};

// Exports documents into the documents folder: all of them as one PDF or one Word file, each
// as its own PDF, or the files of a code chat as one ZIP. Each written file is told with
// `toast` (the writer's own words, then the path); a file that failed among several with
// `toast(false, ...)`, and a failure that ends the export with `failed`.
class ExportWorkflow : public Workflow {
    Q_OBJECT
public:
    enum class Kind { OnePdf, OneWord, EachPdf, Zip };

    explicit ExportWorkflow(AppContext &context, QObject *parent = nullptr);
    // `name` names the one file (PDF, Word, ZIP); empty: the first document's file name
    // (the saved chats' way), and "document" when there are no documents.
    bool start(Kind kind, QString name, Json documents);

signals:
    void toast(bool ok, const QString &text);
    void finished();
};

// Stores the edited documents of a saved chat (the whole record, as it stands).
class ChatSaveWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit ChatSaveWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(Json record);

signals:
    void finished();
};

// The saved chats, as the local store holds them. Fails with "Failed to load chats".
class ChatListWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit ChatListWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start();

signals:
    void finished(const tolvane::Json &chats);
};

// Removes one saved chat from the local store (the list screen makes one per deletion, so
// that several may be under way at once).
class ChatDeleteWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit ChatDeleteWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(QString id);

signals:
    void finished(const QString &id);
};

} // namespace tolvane
