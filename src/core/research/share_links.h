#pragma once

// Links through which respondents answer a published questionnaire on the web: the address a
// link's code makes, its QR code, and the words that describe a link's state.

#include "core/json/json.h"
#include "core/workflow/workflow.h"

#include <QDateTime>
#include <QImage>
#include <QString>

namespace tolvane {

struct Settings;

// Where respondents reach the server: the public address setting, else the scheme, host and
// port of the database address; without a trailing slash.
QString publicBase(const Settings &settings);
// The page of the link with `code`: publicBase + "/q/" + code.
QString shareUrl(const Settings &settings, const QString &code);

// The QR code of `text` (error correction M), black on white, each module `moduleSize`
// pixels, with the four-module quiet border the standard asks for; a null image when the
// text is too long for a QR code.
QImage qrCode(const QString &text, int moduleSize = 8);

// Writes `image` as "<name> link QR code.png" into `folder` (made when missing); the file's
// path. Throws Error with the reason when it cannot be written.
QString saveQrCode(const QString &folder, const Json &record, const QImage &image);

// One line on a link (a backend link object: open, takesAnswers, closes, maxAnswers,
// answers): "Open · 3 answers through the web · closes 31 Jan 2027 18:00 · at most 100".
QString linkState(const Json &link, const QLocale &locale = QLocale());

// The link a Share screen shows: the newest that takes answers, else the newest; null when
// the list is empty.
Json currentLink(const Json &links);

// The share links of questionnaire `id` on the backend: `load` lists them; `create` makes one
// (closing time and maximum optional) and keeps its code in the preferences; `close` closes
// one. Each ends with `finished` and the list as it then stands (the links whose code this
// computer keeps carry it as "code"). Fails with the backend's reason; a questionnaire the
// backend does not hold fails with "Publish the questionnaire before sharing it."
class ShareLinksWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit ShareLinksWorkflow(AppContext &context, QObject *parent = nullptr);
    bool load(qint64 id);
    bool create(qint64 id, std::optional<QDateTime> closes, std::optional<qint64> maxAnswers);
    bool close(qint64 id, qint64 link);

signals:
    void finished(const tolvane::Json &links);
};

} // namespace tolvane
