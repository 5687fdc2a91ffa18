// The command-line host's file report: JSON text that any reader takes, and
// the words and lines a person reads in a dry run.
#include <gtest/gtest.h>

#include "cli/file_report.h"

namespace {

TEST(CliFileReport, JsonStringsEscapeWhatJsonCannotCarry) {
    struct Case {
        const char* label;
        std::u16string text;
        std::string json;
    };
    const Case cases[] = {
        {"plain", u"/scans/a.pdf", "\"/scans/a.pdf\""},
        {"a quote and a backslash", u"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"control characters and DEL", u"\n\r\t\x01\x1b\x7f", "\"\\n\\r\\t\\u0001\\u001b\\u007f\""},
        {"C1 controls and line separators", u"a\u009b\u2028b\u2029",
         "\"a\\u009b\\u2028b\\u2029\""},
        {"letters beyond ASCII as UTF-8", u"caf\u00e9 \u2713", "\"caf\xc3\xa9 \xe2\x9c\x93\""},
        {"a character beyond the first plane", u"\U0001F600", "\"\xf0\x9f\x98\x80\""},
        {"a byte that is not UTF-8", u"caf" + std::u16string(1, char16_t(0xDCE9)),
         "\"caf\\udce9\""},
        {"a lone high surrogate", std::u16string(1, char16_t(0xD800)) + u"a", "\"\\ud800a\""},
        {"a low surrogate first", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
         "\"\\udc00\\ud800\""},
        {"empty", u"", "\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(cli::JsonString(c.text), c.json);
    }
}

TEST(CliFileReport, LinesOfEachOutcome) {
    struct Case {
        std::uint32_t outcome;
        const char* word;
        std::string dryRunLine;  // for the FileWould* outcomes
    };
    const Case cases[] = {
        {FileCopied, "copied", ""},
        {UncopiedNotFetched, "not_fetched", ""},
        {UncopiedNotPlaced, "not_placed", ""},
        {UncopiedKept, "kept", ""},
        {UncopiedNotReached, "not_reached", ""},
        {FileWouldFetch, "would_fetch", "would fetch /a\\x1b.pdf to /d/a\\x1b.pdf (1 byte)"},
        {FileWouldReplace, "would_replace", "would replace /d/a\\x1b.pdf with /a\\x1b.pdf (1 byte)"},
        {FileWouldAsk, "would_ask",
         "would ask before replacing /d/a\\x1b.pdf with /a\\x1b.pdf (1 byte)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const FileReport file{c.outcome, -23,    u"/a\x1b.pdf", u"/d/a\x1b.pdf",
                              1,         u"why", u"SHA-256"};
        EXPECT_STREQ(cli::OutcomeWord(c.outcome), c.word);
        // Only a copied file says what it was checked by.
        EXPECT_EQ(cli::ReportLine(file),
                  std::string("{\"type\":\"file\",\"remote\":\"/a\\u001b.pdf\",\"local\":\"/d/a"
                              "\\u001b.pdf\",\"bytes\":1,\"outcome\":\"") +
                      c.word + "\",\"code\":-23,\"reason\":\"why\"" +
                      (c.outcome == FileCopied ? ",\"verified\":\"SHA-256\"" : "") + "}");
        if (!c.dryRunLine.empty()) {
            EXPECT_EQ(cli::DryRunLine(file), c.dryRunLine);
        }
    }
}

TEST(CliFileReport, WithYesAFileAskedAboutWouldBeReplaced) {
    const FileReport asked{FileWouldAsk, ResultOk, u"/a.pdf", u"/d/a.pdf", 2, u"", u""};
    EXPECT_EQ(cli::DryRunLine(asked, true),
              "would replace /d/a.pdf with /a.pdf (2 bytes), --yes answering");
    cli::ReportCounts counts;
    counts.files[FileWouldFetch] = 2;
    counts.bytes[FileWouldFetch] = 10;
    counts.files[FileWouldReplace] = 1;
    counts.bytes[FileWouldReplace] = 1;
    counts.files[FileWouldAsk] = 1;
    counts.bytes[FileWouldAsk] = 2;
    EXPECT_EQ(cli::DryRunTally(counts),
              "would fetch 3 files (11 bytes), 1 of them in place of a file there; 1 would be "
              "asked about (2 bytes); nothing was written");
    EXPECT_EQ(cli::DryRunTally(counts, true),
              "would fetch 3 files (11 bytes), 1 of them in place of a file there; 1 would be "
              "asked about (2 bytes), --yes answering yes; nothing was written");
}

}  // namespace
