/*
 * Converts between Qt strings, UTF-8 std::string and JSON values, and renders JSON as readable
 * text. The QString versions of dumping and parsing go through the std::string ones, so both share
 * one set of rules. jsonToText walks a value recursively and appends to a single string; serverId
 * uses it to word its error.
 */
#include "core/json/json.h"

#include "common/record_id.h"
#include "core/base/error.h"

#include <charconv>

namespace tolvane {

QString errorText(const std::exception &e) {
    return QString::fromUtf8(e.what());
}

std::string toStd(const QString &s) {
    return s.toUtf8().toStdString();
}

// The explicit length keeps a NUL character inside the text from ending it early.
QString fromStd(const std::string &s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Bytes that are not valid UTF-8 come out as U+FFFD; the library's default handler would throw on
// them.
std::string dumpCompact(const Json &value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

QString dumpText(const Json &value) {
    return fromStd(dumpCompact(value));
}

Json parseJson(const std::string &text) {
    try {
        return Json::parse(text);
    } catch (const Json::exception &e) {
        // Callers need to catch only Error, not the JSON library's own exceptions.
        throw Error(e.what());
    }
}

Json parseJson(const QString &text) {
    return parseJson(toStd(text));
}

namespace {

QString realText(double d) {
    // NaN and infinities are handled first: to_chars writes "nan" and "inf", which would get ".0"
    // added below.
    if (std::isnan(d)) return QStringLiteral("NaN");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buf[64];
    // Gives the shortest digits that read back as the same double: 2.0 comes out as "2" and
    // becomes "2.0", while 0.5 and 1e+30 stay as they are.
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, res.ptr);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return QString::fromStdString(s);
}

// Strings and keys go in without quotes or escapes, so the result is for reading and not for
// parsing: {"a":["x",1.0,null]} gives "{a: [x, 1.0, null]}".
void appendText(QString &out, const Json &value) {
    switch (value.type()) {
    case Json::value_t::string:
        out += fromStd(value.get_ref<const std::string &>());
        break;
    case Json::value_t::null:
        out += QStringLiteral("null");
        break;
    case Json::value_t::boolean:
        out += value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        break;
    case Json::value_t::number_integer:
        out += QString::number(value.get<std::int64_t>());
        break;
    case Json::value_t::number_unsigned:
        out += QString::number(value.get<std::uint64_t>());
        break;
    case Json::value_t::number_float:
        out += realText(value.get<double>());
        break;
    case Json::value_t::array: {
        out += u'[';
        bool first = true;
        for (const auto &item : value) {
            if (!first) out += QStringLiteral(", ");
            first = false;
            appendText(out, item);
        }
        out += u']';
        break;
    }
    case Json::value_t::object: {
        out += u'{';
        bool first = true;
        for (const auto &[key, item] : value.items()) {
            if (!first) out += QStringLiteral(", ");
            first = false;
            out += fromStd(key);
            out += QStringLiteral(": ");
            appendText(out, item);
        }
        out += u'}';
        break;
    }
    // Reached by binary and discarded values, which have no case above.
    default:
        out += fromStd(value.dump());
    }
}

} // namespace

QString jsonToText(const Json &value) {
    QString out;
    appendText(out, value);
    return out;
}

qint64 serverId(const Json &id) {
    if (const auto number = idNumberOf(id)) return *number;
    throw Error(QStringLiteral("Invalid number: \"%1\"").arg(jsonToText(id)));
}

} // namespace tolvane
