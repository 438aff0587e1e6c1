/*
 * Fetches, creates and closes a questionnaire's share links, and turns one link into an address, a
 * picture and a line of words. The three workflow methods ask the backend, reject a refused reply,
 * and end with a list that has passed through withCodes, which adds the codes held in the
 * preferences. Such a code becomes an address in shareUrl, whose text qrCode can draw and
 * saveQrCode can write to disk. linkState and currentLink work on the link objects alone and need
 * neither the backend nor the preferences.
 */
#include "core/research/share_links.h"

#include "core/app_context.h"
#include "core/base/error.h"
#include "core/export/safe_name.h"
#include "core/net/db.h"
#include "core/session/preferences.h"
#include "core/settings/settings.h"

#include <QDir>
#include <QLocale>
#include <QPainter>
#include <QUrl>
#include <qrencode.h>

#include <memory>

namespace tolvane {

namespace {

// Light modules on each side of the symbol; scanners need this margin to find its edges.
constexpr int kQuietModules = 4;

// The list with each link's code, where this computer keeps it.
Json withCodes(Json links, Preferences &prefs, const QString &id) {
    // A reply that is not a list becomes an empty one, so callers can iterate the result without a
    // check.
    if (!links.is_array()) return Json::array();
    for (Json &link : links) {
        // Codes are looked up by questionnaire and link id together. A link without a numeric id
        // is looked up as -1, and when no code is found the link stays in the list without a
        // "code".
        const QString code = prefs.shareCode(id, member(link, "id").is_number() ? link["id"].get<qint64>() : -1);
        if (!code.isEmpty()) link["code"] = toStd(code);
    }
    return links;
}

// The list as it stands after a change. Both callers have already passed requireShared for the
// same questionnaire, so the plain check is enough here.
QCoro::Task<Json> listed(AppContext &ctx, qint64 id) {
    auto asking = ctx.db().shareLinks(id);
    const Json links = co_await std::move(asking);
    requireAccepted(links);
    co_return withCodes(links, ctx.preferences(), QString::number(id));
}

// The backend's refusal, in words for someone sharing a questionnaire.
void requireShared(const Json &reply) {
    // This one refusal is matched by its exact text and must be tested before requireAccepted,
    // which would otherwise handle it like any other refusal.
    if (member(reply, "error") == Json("no such questionnaire"))
        throw Notice(QStringLiteral("Publish the questionnaire before sharing it."));
    requireAccepted(reply);
}

} // namespace

QString publicBase(const Settings &settings) {
    QString base = settings.publicUrl.trimmed();
    if (base.isEmpty()) {
        // User info is removed along with path, query and fragment, so a name or password in the
        // database address does not end up in a link handed to respondents. Scheme, host and port
        // remain.
        const QUrl db(settings.databaseUrl);
        base =
            db.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
    }
    // Takes off every trailing slash, not just one, because shareUrl adds its own before "q".
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

// The code is appended as it stands, without percent-encoding.
QString shareUrl(const Settings &settings, const QString &code) {
    return publicBase(settings) + QStringLiteral("/q/") + code;
}

QImage qrCode(const QString &text, int moduleSize) {
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that holds the bytes. The symbol is
    // allocated by the library, so the pointer releases it with QRcode_free on every way out,
    // including the early return.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        QRcode_free);
    if (!code) return {};
    // The margin counts on both sides: a symbol 21 modules wide gives 21 + 8 = 29 modules, which
    // at 8 pixels each is an image of 232 by 232.
    const int modules = code->width + 2 * kQuietModules;
    QImage image(modules * moduleSize, modules * moduleSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The data holds one byte per module, row by row, and its lowest bit is set for a dark one;
    // the other bits carry symbol details and must be masked off. Light modules need no drawing
    // because the image was filled white.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                painter.fillRect((x + kQuietModules) * moduleSize, (y + kQuietModules) * moduleSize, moduleSize,
                                 moduleSize, Qt::black);
    return image;
}

QString saveQrCode(const QString &folder, const Json &record, const QImage &image) {
    QString name = jsonToText(member(record, "name")).trimmed();
    // A name that is empty or only spaces still gives a telling file name.
    if (name.isEmpty()) name = QStringLiteral("questionnaire");
    QDir dir(folder);
    // Creates the folder itself with any missing parents, and succeeds when it already exists.
    if (!dir.mkpath(QStringLiteral("."))) throw Error(QStringLiteral("Cannot create the folder ") + folder);
    const QString path = dir.filePath(safeFileName(name + QStringLiteral(" link QR code"), QStringLiteral(".png")));
    // A null image, which qrCode returns for text it cannot encode, is reported as a failed write
    // too. The folder has been created by then.
    if (image.isNull() || !image.save(path, "PNG")) throw Error(QStringLiteral("Cannot write ") + path);
    return path;
}

QString linkState(const Json &link, const QLocale &locale) {
    QStringList parts;
    // Compared with true exactly, so a missing member or one of another type counts as false.
    const bool open = member(link, "open") == Json(true);
    const bool takes = member(link, "takesAnswers") == Json(true);
    // Taking answers is tested first. A link that is open but takes none, for instance with open
    // true and takesAnswers false, reads "No longer taking answers"; "Closed" needs both to be
    // false.
    parts << (takes  ? QStringLiteral("Open")
              : open ? QStringLiteral("No longer taking answers")
                     : QStringLiteral("Closed"));
    const Json &answers = member(link, "answers");
    // A missing count is shown as 0 answers.
    const qint64 count = answers.is_number_integer() ? answers.get<qint64>() : 0;
    parts << (count == 1 ? QStringLiteral("1 answer through the web")
                         : QStringLiteral("%1 answers through the web").arg(locale.toString(count)));
    const Json &closes = member(link, "closes");
    // The closing time is in seconds since the epoch, the unit create sends, and is shown in local
    // time. Without an integer here the part is left out.
    if (closes.is_number_integer())
        parts << QStringLiteral("closes ") +
                     locale.toString(QDateTime::fromSecsSinceEpoch(closes.get<qint64>()), QLocale::ShortFormat);
    const Json &most = member(link, "maxAnswers");
    if (most.is_number_integer()) parts << QStringLiteral("at most ") + locale.toString(most.get<qint64>());
    return parts.join(QStringLiteral(" · "));
}

Json currentLink(const Json &links) {
    if (!links.is_array() || links.empty()) return Json();
    // Searches from the end, so the list must run from oldest to newest. Of three links where just
    // the second takes answers, the second is returned; where none does, the third is.
    for (auto it = links.rbegin(); it != links.rend(); ++it)
        if (member(*it, "takesAnswers") == Json(true)) return *it;
    return links.back();
}

ShareLinksWorkflow::ShareLinksWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool ShareLinksWorkflow::load(qint64 id) {
    AppContext &ctx = context();
    return launch(
        [&ctx, id](WorkflowRun) -> QCoro::Task<Json> {
            auto asking = ctx.db().shareLinks(id);
            const Json links = co_await std::move(asking);
            // Uses requireShared rather than listed, because this may be the first request for a
            // questionnaire that was never published.
            requireShared(links);
            co_return withCodes(links, ctx.preferences(), QString::number(id));
        },
        [this](Json links) { emit finished(links); });
}

bool ShareLinksWorkflow::create(qint64 id, std::optional<QDateTime> closes, std::optional<qint64> maxAnswers) {
    AppContext &ctx = context();
    // Only limits that were given become members, so the backend can tell "no limit" from a value.
    Json settings = Json::object();
    if (closes) settings["closes"] = closes->toSecsSinceEpoch();
    if (maxAnswers) settings["maxAnswers"] = *maxAnswers;
    return launch(
        [&ctx, id, settings](WorkflowRun) -> QCoro::Task<Json> {
            auto making = ctx.db().share(id, settings);
            const Json link = co_await std::move(making);
            requireShared(link);
            // The code must be stored before the list is fetched: withCodes reads it back from the
            // preferences, and the new link would otherwise arrive without its code.
            ctx.preferences().setShareCode(QString::number(id), link["id"].get<qint64>(), jsonToText(link["code"]));
            auto listing = listed(ctx, id);
            co_return co_await std::move(listing);
        },
        [this](Json links) { emit finished(links); });
}

bool ShareLinksWorkflow::close(qint64 id, qint64 link) {
    AppContext &ctx = context();
    return launch(
        [&ctx, id, link](WorkflowRun) -> QCoro::Task<Json> {
            auto closing = ctx.db().closeLink(id, link);
            // The reply to closing is only checked; the list passed to finished comes from a fresh
            // request, so it shows the link's new state.
            requireShared(co_await std::move(closing));
            auto listing = listed(ctx, id);
            co_return co_await std::move(listing);
        },
        [this](Json links) { emit finished(links); });
}

} // namespace tolvane
