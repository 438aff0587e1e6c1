/*
 * Builds plain-text mail messages and delivers them, either to an SMTP relay through libcurl or as
 * files in an outbox folder. Mailer::send composes the message first, so both ways carry the same
 * bytes, and an empty relay URL selects the outbox. Delivery happens in the caller's thread and
 * send returns once it is over; a failure is thrown as a runtime_error.
 */
#include "server/mail/mailer.h"

#include "server/base/token.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace tolvane::server {

namespace {

std::string base64(const std::string &s) {
    // Four characters for each started group of three bytes: 4 bytes need 4 * (6 / 3) = 8.
    // EVP_EncodeBlock also writes a NUL after them, which falls on the string's own terminator.
    std::string out(4 * ((s.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(s.data()), int(s.size()));
    out.resize(size_t(n));
    return out;
}

std::string headerText(const std::string &s) {
    // The bytes are read as unsigned because with a signed char no byte would reach 0x80. One byte
    // beyond ASCII puts the whole text into an encoded word: "é" becomes =?UTF-8?B?w6k=?=.
    for (unsigned char c : s)
        if (c >= 0x80) return "=?UTF-8?B?" + base64(s) + "?=";
    return s;
}

std::string crlf(const std::string &body) {
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\r') {
            out += "\r\n";
            // Skips the line feed of a pair already written, so CRLF input is not doubled; a lone
            // CR or LF becomes a full CRLF as well.
            if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
        } else if (body[i] == '\n') {
            out += "\r\n";
        } else {
            out += body[i];
        }
    }
    return out;
}

std::string randomHex(int bytes) {
    // Sets the limit for `bytes`: at most 16. The callers here ask for 12 and 4.
    unsigned char b[16];
    RAND_bytes(b, bytes);
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < bytes; ++i) {
        s += hex[b[i] >> 4];
        s += hex[b[i] & 15];
    }
    return s;
}

bool loopbackRelay(const std::string &url) {
    const auto p = url.find("://");
    const std::string rest = p == std::string::npos ? url : url.substr(p + 3);
    return rest.rfind("127.", 0) == 0 || rest.rfind("localhost", 0) == 0 || rest.rfind("[::1]", 0) == 0;
}

// The position of one transfer in its message. The text is only pointed to, so it must outlive the
// transfer.
struct Upload {
    const std::string *text;
    size_t pos = 0;
};

size_t readChunk(char *buffer, size_t size, size_t count, void *user) {
    auto *u = static_cast<Upload *>(user);
    // Hands over what fits and remembers the rest. With 100 bytes and a buffer of 60, the calls
    // return 60, 40 and then 0, which tells libcurl that the message is complete.
    const size_t n = std::min(size * count, u->text->size() - u->pos);
    std::copy_n(u->text->data() + u->pos, n, buffer);
    u->pos += n;
    return n;
}

} // namespace

bool plainAddress(const std::string &a) {
    if (a.empty() || a.size() > 254) return false;
    const auto at = a.find('@');
    // Needs exactly one @ with something on both sides of it.
    if (at == 0 || at == std::string::npos || at + 1 == a.size() || a.find('@', at + 1) != std::string::npos)
        return false;
    for (unsigned char c : a)
        if (c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' || c == '(' || c == ')')
            return false;
    return true;
}

std::string composeMessage(const Mail &mail) {
    char date[64];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Day and month names follow LC_TIME. The server sets only LC_CTYPE, so they stay in the
    // English form that mail headers require.
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S %z", &tm);
    const auto at = mail.from.find('@');
    const std::string domain = at == std::string::npos ? "localhost" : mail.from.substr(at + 1);
    std::string m;
    m += "Date: " + std::string(date) + "\r\n";
    m += "From: " + mail.from + "\r\n";
    m += "To: " + mail.to + "\r\n";
    m += "Subject: " + headerText(mail.subject) + "\r\n";
    m += "Message-ID: <" + randomHex(12) + "@" + domain + ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=utf-8\r\n";
    m += "Content-Transfer-Encoding: 8bit\r\n\r\n";
    m += crlf(mail.body);
    // The message must end with a line break; one is added only when the body did not bring its
    // own.
    if (m.size() < 2 || m.compare(m.size() - 2, 2, "\r\n") != 0) m += "\r\n";
    return m;
}

Mailer::Mailer(MailConfig config) : m_config(std::move(config)) {}

void Mailer::send(const Mail &mail) {
    const std::string message = composeMessage(mail);
    if (m_config.relayUrl.empty()) {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::create_directories(m_config.outboxDir, ec);
        ::chmod(m_config.outboxDir.c_str(), 0700);
        char stamp[32];
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
        // The random part keeps apart messages written within the same second.
        const std::string name = std::string(stamp) + "-" + randomHex(4) + ".eml";
        // Written under a hidden name and renamed when complete, so whoever looks for .eml files
        // does not meet half a message. Both names are in one folder, which keeps the rename
        // within one file system.
        const fs::path tmp = fs::path(m_config.outboxDir) / ("." + name + ".part");
        {
            // Reset codes are in these files: readable by their owner only.
            std::FILE *f = std::fopen(tmp.c_str(), "wb");
            if (!f) throw std::runtime_error("cannot write into the outbox " + m_config.outboxDir);
            ::fchmod(fileno(f), 0600);
            const bool ok = std::fwrite(message.data(), 1, message.size(), f) == message.size();
            // fclose comes first in the condition so that the file is closed even after a short
            // write; it also reports errors that appear only when the buffer is flushed.
            if (std::fclose(f) != 0 || !ok)
                throw std::runtime_error("cannot write into the outbox " + m_config.outboxDir);
        }
        fs::rename(tmp, fs::path(m_config.outboxDir) / name, ec);
        if (ec) throw std::runtime_error("cannot write into the outbox: " + ec.message());
        return;
    }

    CURL *curl = curl_easy_init();
    if (!curl) throw std::runtime_error("mail relay unavailable");
    Upload upload{&message};
    curl_slist *rcpt = curl_slist_append(nullptr, ("<" + mail.to + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_URL, m_config.relayUrl.c_str());
    // CURLUSESSL_ALL makes the transfer fail when the relay offers no TLS, whereas CURLUSESSL_TRY
    // goes on without it.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(loopbackRelay(m_config.relayUrl) ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    if (!m_config.relayUser.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, m_config.relayUser.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, m_config.relayPassword.c_str());
    }
    // libcurl copies string options, so this temporary may go at once. The recipient list is not
    // copied and must live until the transfer is over.
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + mail.from + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readChunk);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    // Keeps libcurl from using signals for its timeouts, which would not suit a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) throw std::runtime_error(std::string("mail relay: ") + curl_easy_strerror(rc));
}

} // namespace tolvane::server
