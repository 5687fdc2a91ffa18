// The netrc reader: which entry gives the password, and what it skips.
#include <gtest/gtest.h>

#include <string>

#include "platform/portable/netrc.h"

namespace {

// Runs each row through ftp::FindNetrcPassword with a whole file as text and one machine and login
// to look up. Some rows differ in one detail: after a macro's blank line, a new machine keyword
// starts a new entry, while a bare password still belongs to the entry before the macro.
TEST(Netrc, WhichEntryGivesThePassword) {
    struct Case {
        const char* label;
        const char* text;
        const char* machine;
        const char* login;
        const char* password;  // null: none found
    };
    // Where a row has two candidate entries, they carry different passwords, so the result names
    // the entry that won: the row for the first matching machine expects first and would show
    // second if the search kept going.
    const Case cases[] = {
        {"one line", "machine h login u password p", "h", "u", "p"},
        {"entries over lines", "machine h\n\tlogin u\n\tpassword p\n", "h", "u", "p"},
        {"machine names in any case", "machine FTP.Example.TEST login u password p",
         "ftp.example.test", "u", "p"},
        {"the first matching machine wins",
         "machine h login u password first\nmachine h login u password second", "h", "u", "first"},
        {"another login is passed over",
         "machine h login v password theirs\nmachine h login u password mine", "h", "u", "mine"},
        {"logins are exact", "machine h login U password p", "h", "u", nullptr},
        {"an entry without a login fits any", "machine h password p", "h", "u", "p"},
        {"default is the last resort",
         "default login u password fallback\nmachine h login u password p", "h", "u", "p"},
        {"default when no machine fits",
         "machine other login u password no\ndefault login u password fallback", "h", "u",
         "fallback"},
        {"a default for another login", "default login v password p", "h", "u", nullptr},
        {"an entry without a password", "machine h login u\nmachine h login u password late", "h",
         "u", "late"},
        {"no entry", "machine other login u password p", "h", "u", nullptr},
        {"an empty file", "", "h", "u", nullptr},
        {"a macro's body is skipped",
         "macdef init\nmachine h login u password macro\n\nmachine h login u password p", "h", "u",
         "p"},
        {"a password in a macro's body is not the entry's",
         "machine h login u\nmacdef m\npassword x\n\nmachine h login u password p", "h", "u", "p"},
        {"a macro with a name and a body, then the machine",
         "machine other login u password theirs\nmacdef init\ncd /pub\nbinary\n\n"
         "machine h login u password p",
         "h", "u", "p"},
        {"a macro without a name, its body empty",
         "macdef\n\nmachine h login u password p", "h", "u", "p"},
        {"the entry goes on after a macro",
         "machine h login u\nmacdef init\ncd /pub\n\npassword p", "h", "u", "p"},
        {"quoted tokens", "machine h login \"u\" password \"two words \\\"q\\\" \\\\\"", "h", "u",
         "two words \"q\" \\"},
        {"comments where a keyword is due",
         "# machine h login u password comment\nmachine h login u password #notacomment", "h",
         "u", "#notacomment"},
        {"account and port are read past",
         "machine h account acct port 2121 login u password p", "h", "u", "p"},
        {"a keyword at the end", "machine h login u password", "h", "u", nullptr},
        {"a quote never closed", "machine h login u password \"open", "h", "u", "open"},
    };
    for (const Case& c : cases) {
        // A new object for each row, so a password found by an earlier row cannot pass for this
        // one's.
        ftp::SecretText password;
        bool found = ftp::FindNetrcPassword(c.text, c.machine, c.login, &password);
        EXPECT_EQ(found, c.password != nullptr) << c.label;
        // Both tests are needed: a row that expects nothing has a null password, which must not
        // reach the comparison even when the search wrongly finds something.
        if (found && c.password) {
            EXPECT_EQ(password.text, c.password) << c.label;
        }
    }
}

// "cleartext yes" holds for the one machine entry that gives the password,
// never for another entry or a default one, which would hold for any host.
TEST(Netrc, ClearTextIsTheMatchingMachineEntrysOwnWord) {
    struct Case {
        const char* label;
        const char* text;
        bool clearText;
    };
    const Case cases[] = {
        {"said on the entry", "machine h login u password p cleartext yes", true},
        {"before the password", "machine h cleartext yes login u password p", true},
        {"any other word is no", "machine h login u password p cleartext no", false},
        {"not said", "machine h login u password p", false},
        {"said on another machine's entry",
         "machine other login u password x cleartext yes\nmachine h login u password p", false},
        {"said on another login's entry",
         "machine h login v password x cleartext yes\nmachine h login u password p", false},
        {"a default entry's is never taken", "default login u password p cleartext yes", false},
        {"the keyword's value as a password is no opt-in",
         "machine h login u password cleartext", false},
    };
    for (const Case& c : cases) {
        ftp::SecretText password;
        bool clearText = !c.clearText;
        ASSERT_TRUE(ftp::FindNetrcPassword(c.text, "h", "u", &password, &clearText)) << c.label;
        EXPECT_EQ(clearText, c.clearText) << c.label;
    }
}

// Round trip: a token written by AppendNetrcToken must come back from FindNetrcPassword byte for
// byte, whatever spaces, quotes, backslashes or leading hash it holds.
TEST(Netrc, WrittenTokensReadBack) {
    for (const char* password : {"plain", "two words", "q\"uo\"te", "back\\slash", "#hash", ""}) {
        std::string text = "machine h login u password ";
        // The token is appended to the text as it stands, so the blank after the password keyword
        // has to be there already.
        ftp::AppendNetrcToken(password, &text);
        ftp::SecretText read;
        ASSERT_TRUE(ftp::FindNetrcPassword(text, "h", "u", &read)) << password;
        EXPECT_EQ(read.text, password);
    }
}

}  // namespace
