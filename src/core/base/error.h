#pragma once

#include <QString>
#include <stdexcept>

namespace tolvane {

// The one failure type of the system: an exception that carries a message for the user.
class Error : public std::runtime_error {
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()) {}
    explicit Error(const std::string &message) : std::runtime_error(message) {}
    explicit Error(const char *message) : std::runtime_error(message) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A failure whose message is a whole sentence for the user, shown without a workflow's
// failure prefix ("Incorrect email or password").
class Notice : public Error {
public:
    using Error::Error;
};

// The message of any exception, for toasts and console lines.
QString errorText(const std::exception &e);

} // namespace tolvane
