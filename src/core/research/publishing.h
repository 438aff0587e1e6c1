#pragma once

#include "json/json.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace tolvane {

// The whole number that a record id denotes on the server: the id converted to text and
// parsed as decimal digits (an optional sign allowed). Throws Error when it is not one.
qint64 serverId(const Json &id);

// The id typed into the download dialog: trimmed and parsed; nothing when it is no number.
std::optional<qint64> parseTypedId(const QString &typed);

// Brings a record into the shape publishing needs, in place: `questions` a list; each question
// without `location`, with `summary` {} and `responses`/`options` [] where missing or null; the
// record's `location` "[]", `gpsEnabled` and `locked` "false" where missing or null.
void normaliseForPublishing(Json &record);

// True when the server's reply to the lookup by id means the questionnaire is not published yet
// (null, or an object with `error`). Throws Error when the reply is neither null nor an object.
bool isFirstPublication(const Json &serverReply);

// The server form of a (normalised) record for its first publication: `questions` as JSON text.
Json firstPublicationBody(const Json &record);

// A later publication: the server copy with the local answers merged in. For each local
// question, the first server question with an equal `id` takes the local `responses` and
// `summary`; local questions the server lacks are appended; server questions deleted locally
// stay. `location`, `locked` and `gpsEnabled` come from the local record. Throws Error when
// the server's `questions` is not the JSON text of a list.
Json mergedServerCopy(Json serverCopy, const Json &record);

// The record a download brings, from the server's reply: a non-empty object, or the first
// element of a non-empty list when that is an object, with `questions` turned back into a
// list. Nothing when the reply holds no questionnaire (null, empty, or an `error` object).
std::optional<Json> downloadedRecord(const Json &serverReply);

// Why a model reply cannot be kept as a questionnaire (empty when it can): every screen of
// the research area needs a text `id` of digits and a list of questions.
QString unusableQuestionnaireReason(const Json &reply);

// The list's row texts.
QString questionnaireRowTitle(const Json &record);
QString questionnaireRowSubtitle(const Json &record);

// The generation screen's preview of a response text, line by line; a line that is a lone
// "\x1e" stands for the separator. Throws Error when the text is not JSON or cannot be shown.
QStringList questionnairePreview(const QString &responseText);

} // namespace tolvane
