#include "platform/portable/netrc.h"

#include <optional>

namespace ftp {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

class Tokens {
public:
    explicit Tokens(std::string_view text) : text_(text) {}

    // The next token into `token`; false at the end of the text. With
    // `keyword`, a "#" starts a comment instead of a token.
    bool Next(SecretText* token, bool keyword) {
        token->text.clear();
        for (;;) {
            while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
            if (at_ >= text_.size()) return false;
            if (!keyword || text_[at_] != '#') break;
            size_t end = text_.find('\n', at_);
            at_ = end == std::string_view::npos ? text_.size() : end;
        }
        // Reserved whole first: a token never grows into a new buffer and
        // leaves a copy behind in the old one.
        size_t end = at_;
        while (end < text_.size() && !IsSpace(text_[end])) ++end;
        token->text.reserve(text_[at_] == '"' ? text_.size() - at_ : end - at_);
        if (text_[at_] != '"') {
            token->text.assign(text_.substr(at_, end - at_));
            at_ = end;
            return true;
        }
        ++at_;
        while (at_ < text_.size() && text_[at_] != '"') {
            if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
            token->text.push_back(text_[at_++]);
        }
        if (at_ < text_.size()) ++at_;  // the closing quote
        return true;
    }

    // A macro: its name, if any, on the rest of the "macdef" line, then its
    // body, to the first empty line.
    void SkipMacro() {
        size_t line = text_.find('\n', at_);
        while (line != std::string_view::npos) {
            size_t next = line + 1;
            if (next < text_.size() && text_[next] == '\r') ++next;
            if (next >= text_.size() || text_[next] == '\n') {
                at_ = next;
                return;
            }
            line = text_.find('\n', next);
        }
        at_ = text_.size();
    }

private:
    std::string_view text_;
    size_t at_ = 0;
};

struct Entry {
    bool open = false;
    bool isDefault = false;
    bool named = false;  // the machine's name is the one asked for
    std::optional<bool> loginMatches;  // unset: the entry names no login
    bool hasPassword = false;
    bool clearText = false;  // "cleartext yes"
    SecretText password;

    bool Matches() const { return open && hasPassword && loginMatches.value_or(true); }
};

}  // namespace

void WipeText(std::string& text) {
    volatile char* bytes = text.data();
    for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
    text.clear();
}

bool FindNetrcPassword(std::string_view text, std::string_view machine, std::string_view login,
                       SecretText* password, bool* clearText) {
    if (clearText) *clearText = false;
    Tokens tokens(text);
    Entry entry;
    bool defaultFound = false;
    SecretText token;
    // Ends the entry read so far: a named match wins at once, the first
    // default that matches is kept for the end.
    auto close = [&]() {
        if (entry.Matches() && (entry.named || (entry.isDefault && !defaultFound))) {
            WipeText(password->text);
            password->text.assign(entry.password.text);
            if (entry.named) {
                if (clearText) *clearText = entry.clearText;
                return true;
            }
            defaultFound = true;
        }
        entry.open = entry.isDefault = entry.named = entry.hasPassword = entry.clearText = false;
        entry.loginMatches.reset();
        WipeText(entry.password.text);
        return false;
    };
    while (tokens.Next(&token, /*keyword=*/true)) {
        std::string_view word = token.text;
        if (word == "machine" || word == "default") {
            if (close()) return true;
            entry.open = true;
            entry.isDefault = word == "default";
            if (!entry.isDefault) {
                if (!tokens.Next(&token, false)) break;
                entry.named = EqualsIgnoreCase(token.text, machine);
            }
        } else if (word == "login" || word == "password" || word == "account" || word == "port") {
            bool isLogin = word == "login", isPassword = word == "password";
            if (!tokens.Next(&token, false)) break;
            if (isLogin) entry.loginMatches = token.text == login;
            if (isPassword) {
                WipeText(entry.password.text);
                entry.password.text.assign(token.text);
                entry.hasPassword = true;
            }
        } else if (word == "cleartext") {
            if (!tokens.Next(&token, false)) break;
            entry.clearText = token.text == "yes";
        } else if (word == "macdef") {
            // The entry goes on after the macro: the tokens that follow are its own.
            tokens.SkipMacro();
        }
        // Anything else is a word of a form this reader does not know: passed over.
    }
    return close() || defaultFound;
}

void AppendNetrcToken(std::string_view token, std::string* text) {
    // Room for the worst case first: the text never moves and leaves no copy.
    text->reserve(text->size() + 2 * token.size() + 2);
    text->push_back('"');
    for (char c : token) {
        if (c == '"' || c == '\\') text->push_back('\\');
        text->push_back(c);
    }
    text->push_back('"');
}

}  // namespace ftp
