// A model reply read as a document plan, and the plan carried through the generator's rules:
// the prompts for each task, the generated document put in place, the chat record. Failures
// are the exceptions the screens catch and show; a crash, hang or sanitizer report is a finding.

#include "core/ai/model_replies.h"
#include "core/docgen/doc_generation.h"
#include "core/json/json.h"

#include <QString>
#include <cstdint>
#include <exception>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString reply = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)cleanJson(reply);
    try {
        const Plan plan = parsePlan(reply);
        Json documents = plan.tasks;
        for (qsizetype i = 0; i < qsizetype(documents.size()); ++i) {
            const Json task = documents[size_t(i)];
            const QString title = taskTitle(task);
            (void)taskDescription(task);
            (void)taskStructure(task);
            (void)documentPrompt(task, plan.name);
            placeGeneratedDocument(documents, i, generatedDocument(title, QStringLiteral("**Text** of ") + title));
        }
        (void)dumpCompact(chatRecord(QStringLiteral("1"), plan.name, documents));
        (void)dumpCompact(chatRewrite(plan.name, documents));
    } catch (const std::exception &) {
        // A refused reply: the generator shows the message.
    }
    return 0;
}
