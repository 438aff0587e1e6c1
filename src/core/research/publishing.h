#pragma once

#include "core/json/json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// The id typed into the download dialog: trimmed and parsed; nothing when it is no number.
std::optional<qint64> parseTypedId(const QString &typed);

// Brings a record into the shape publishing needs, in place: `questions` a list; each question
// without `location`, with `summary` {} and `responses`/`options` [] where missing or null; the
// record's `location` "[]", `gpsEnabled` and `locked` "false" where missing or null.
void normaliseForPublishing(Json &record);

// True when the server's reply to the lookup by id means the questionnaire is not published yet
// (null, or an object with `error`). Throws Error when the reply is neither null nor an object.
bool isFirstPublication(const Json &serverReply);

// Members a questionnaire record holds on this computer only, never sent to the backend: the
// ids of the submissions made here that the backend does not hold yet (a list), and "true"
// while a publication waits for the backend to answer again.
inline constexpr const char *kWaitingSubmissions = "pendingSubmissions";
inline constexpr const char *kPublicationQueued = "publishQueued";
// The questionnaire's identity beyond its id: a UUID made when it is first saved here, kept by
// the backend's copy and every download of it. Two records of one id and different identities
// are different questionnaires. Old records have none.
inline constexpr const char *kCreationId = "creationId";
// A change of the lock (set, new password, removed) that the backend does not hold yet: "true"
// while it waits, with `lockProof` the password the backend's lock has ("" for none), kept in
// the secret store like `password`.
inline constexpr const char *kLockPending = "lockPending";
inline constexpr const char *kLockProof = "lockProof";

// A questionnaire id drawn here: seven random digits (the model's own is not trusted: models
// repeat their "random" numbers).
QString drawQuestionnaireId();
// Gives a questionnaire made here its identity: a drawn id and a new creation identity.
void giveNewIdentity(Json &record);
// True when the backend's copy is another questionnaire under the same id: the local record
// has a creation identity and the copy has another one (or none).
bool otherQuestionnaire(const Json &local, const Json &serverCopy);

// Records a lock change made here, in place: `locked`/`password` become the new state; the
// password the backend holds stays the proof until the change reaches it. `knownPassword` is
// the current password when this computer learnt it only now (one typed to open a questionnaire
// downloaded locked).
void changeLock(Json &record, const QString &newPassword, const QString &knownPassword = {});
bool lockPending(const Json &record);
// True when the record's `locked` is "true" (the stored form is a text).
bool isLocked(const Json &record);

// How many submissions of the record wait to be published.
int waitingCount(const Json &record);
// True when a publication of the record waits for the backend.
bool publicationQueued(const Json &record);
// Takes the submissions `published` out of the record's waiting ones.
void markPublished(Json &record, const std::vector<std::string> &published);

// The server form of a (normalised) record for its first publication, without its answers
// (they follow as submissions): `questions` as JSON text with empty `responses` and
// `responseIds`, `location` "[]", and no member of this computer's own.
Json firstPublicationBody(const Json &record);

// What a publication sends besides its submissions: the question entries without their
// answers, `locked` and `gpsEnabled` as texts.
Json publicationBody(const Json &record, Json submissions);

// A download of a questionnaire this computer holds already, merged into the local record:
// the server's questions it lacks are appended, and the server's submissions it lacks are
// added (both records named by submissions::giveSubmissionIds first). A questionnaire locked
// on the server is locked here too. Returns how many submissions were added.
int mergeDownload(Json &local, Json downloaded);

// The record a download brings, from the server's reply: a non-empty object, or the first
// element of a non-empty list when that is an object, with `questions` turned back into a
// list. Nothing when the reply holds no questionnaire (null, empty, or an `error` object).
std::optional<Json> downloadedRecord(const Json &serverReply);

// Why a model reply cannot be kept as a questionnaire (empty when it can): every screen of
// the research area needs a text `id` of digits and a list of questions.
QString unusableQuestionnaireReason(const Json &reply);

// The list's row texts. The second line ends with "  |  N waiting to be published" when
// submissions wait.
QString questionnaireRowTitle(const Json &record);
QString questionnaireRowSubtitle(const Json &record);

// The generation screen's preview of a response text, line by line; a line that is a lone
// "\x1e" stands for the separator. Throws Error when the text is not JSON or cannot be shown.
QStringList questionnairePreview(const QString &responseText);

} // namespace tolvane
