// The password of an account, as a netrc file gives it ("machine NAME login
// USER password SECRET", "default ...", "macdef" bodies skipped; the
// token "cleartext yes" of ftpman's own, see below). Tokens are
// separated by white space; a token in double quotes may hold white space,
// with \" and \\ inside. A "#" where a keyword is due starts a comment that
// runs to the end of the line.
#ifndef FTPMAN_PLATFORM_PORTABLE_NETRC_H
#define FTPMAN_PLATFORM_PORTABLE_NETRC_H

#include <string>
#include <string_view>

namespace ftp {

// Overwrites the bytes of `text` (in a way the compiler keeps), then empties it.
void WipeText(std::string& text);

// A string that is wiped when it goes: for passwords and the text around them.
class SecretText {
public:
    SecretText() = default;
    ~SecretText() { WipeText(text); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    std::string text;
};

// The password the netrc `text` gives `login` at `machine`: the first
// "machine" entry of that name (letter case aside) whose login is `login`
// or not given, else the first such "default" entry. False when none
// matches or the one that does names no password. `*clearText`, when
// given, tells whether that entry is a "machine" one holding "cleartext
// yes": the person's word that this one device may have the password in
// clear text (never a "default" entry's, which would hold for any host).
bool FindNetrcPassword(std::string_view text, std::string_view machine, std::string_view login,
                       SecretText* password, bool* clearText = nullptr);

// `token` written so that the parser above reads it back unchanged.
void AppendNetrcToken(std::string_view token, std::string* text);

}  // namespace ftp

#endif
