#pragma once

#include <string>

namespace tolvane::server {

struct MailConfig {
    std::string outboxDir; // where messages go when no relay is configured
    std::string relayUrl;  // smtp://host:587 or smtps://host:465; empty: the outbox
    std::string relayUser;
    std::string relayPassword;
};

struct Mail {
    std::string to, from, subject, body;
};

// Sends plain-text mail through an SMTP relay (TLS required unless the relay is on this
// machine), or writes each message as an .eml file into the outbox folder.
class Mailer {
public:
    explicit Mailer(MailConfig config);
    // Throws std::runtime_error with a reason (never the message's body) when it fails.
    void send(const Mail &mail);
    bool usesRelay() const { return !m_config.relayUrl.empty(); }
    const std::string &outboxDir() const { return m_config.outboxDir; }

private:
    MailConfig m_config;
};

// The whole RFC 5322 message with CRLF line ends.
std::string composeMessage(const Mail &mail);
// A single address without spaces, angle brackets, commas or line breaks.
bool plainAddress(const std::string &address);

} // namespace tolvane::server
