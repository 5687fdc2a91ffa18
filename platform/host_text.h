// The host text of a job, taken apart the same way by every internet client:
// "name", "name:port", "[v6]", "[v6]:port", or an IPv6 address without
// brackets (more than one colon); port 21 without one. On POSIX an account
// may come first, "user@" (SplitAccount).
#ifndef FTPMAN_PLATFORM_HOST_TEXT_H
#define FTPMAN_PLATFORM_HOST_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr std::uint16_t kDefaultFtpPort = 21;

// A port of one to five digits, 1 to 65535.
template <typename Char>
bool ParseHostPort(std::basic_string_view<Char> digits, std::uint16_t* port) {
    if (digits.empty() || digits.size() > 5) return false;
    unsigned value = 0;
    for (Char c : digits) {
        if (c < Char('0') || c > Char('9')) return false;
        value = value * 10 + unsigned(c - Char('0'));
    }
    if (value == 0 || value > 65535) return false;
    *port = std::uint16_t(value);
    return true;
}

// False for an empty name or a port that is not a number from 1 to 65535.
template <typename Char>
bool SplitHostText(std::basic_string_view<Char> text, std::basic_string<Char>* name,
                   std::uint16_t* port) {
    using View = std::basic_string_view<Char>;
    *port = kDefaultFtpPort;
    View host = text;
    if (!text.empty() && text.front() == Char('[')) {
        typename View::size_type close = text.find(Char(']'));
        if (close == View::npos) return false;
        host = text.substr(1, close - 1);
        View rest = text.substr(close + 1);
        if (!rest.empty() && (rest.front() != Char(':') || !ParseHostPort(rest.substr(1), port)))
            return false;
    } else if (typename View::size_type colon = text.find(Char(':'));
               colon != View::npos && text.find(Char(':'), colon + 1) == View::npos) {
        host = text.substr(0, colon);
        if (!ParseHostPort(text.substr(colon + 1), port)) return false;
    }
    if (host.empty()) return false;
    name->assign(host);
    return true;
}

// "user@HOST" into the user and HOST; without an "@" the user is empty and
// HOST is the whole text. The user ends at the last "@" (web hosts name
// accounts "me@example.test"). False for an empty user or HOST, and for a
// user with a colon (a password has no place in the host text), a slash, a
// bracket, white space or a control character.
template <typename Char>
bool SplitAccount(std::basic_string_view<Char> text, std::basic_string_view<Char>* user,
                  std::basic_string_view<Char>* host) {
    using View = std::basic_string_view<Char>;
    typename View::size_type at = text.rfind(Char('@'));
    if (at == View::npos) {
        *user = View();
        *host = text;
        return true;
    }
    View name = text.substr(0, at);
    if (name.empty() || at + 1 == text.size()) return false;
    for (Char c : name)
        if (c == Char(':') || c == Char('/') || c == Char('[') || c == Char(']') ||
            c == Char(' ') || std::uint32_t(c) < 0x20 || c == Char(0x7F))
            return false;
    *user = name;
    *host = text.substr(at + 1);
    return true;
}

}  // namespace platform

#endif
