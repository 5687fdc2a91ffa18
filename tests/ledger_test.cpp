// The ledger's lines and its set of fingerprints: what is written reads back
// as it was, a torn or foreign line is no record, and a reopened ledger
// knows what it recorded.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "collect/ledger.h"
#include "collect/ledger_record.h"
#include "platform/strings.h"
#include "support/test_files.h"

namespace {

WString Wide(const std::string& text) { return platform::WideFromUtf8(text); }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(LedgerRecordTest, WhatIsWrittenReadsBackAsItWas) {
    LedgerRecord record;
    record.host = WS("127.0.0.1:2121");
    // Quotes, a line end, a byte that is not UTF-8 (as the library holds it) and a pair.
    record.remote = Wide("/scans/\"odd\"\nname ") + WString(1, WCHAR(0xdc9b)) + Wide("\xf0\x9f\x93\x84.pdf");
    record.local = Wide("/home/me/Scans/é.pdf");
    record.size = 18446744073709551615ull;
    record.time = 134155440000000000ull + 5;  // 2026-02-14T12:00:00.0000005Z
    record.at = 134155440010000000ull;
    record.hash = WS("ab12");
    record.algorithm = WS("SHA-256");
    for (LedgerRecord::Event event : {LedgerRecord::Event::Placed, LedgerRecord::Event::Removed}) {
        record.event = event;
        const std::string line = FormatLedgerLine(record);
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        LedgerRecord back;
        ASSERT_TRUE(ParseLedgerLine(line, &back)) << line;
        EXPECT_EQ(back.event, record.event);
        EXPECT_EQ(back.host, record.host);
        EXPECT_EQ(back.remote, record.remote);
        EXPECT_EQ(back.local, record.local);
        EXPECT_EQ(back.size, record.size);
        EXPECT_EQ(back.time, record.time);
        EXPECT_EQ(back.at, record.at);
        EXPECT_EQ(back.hash, record.hash);
        EXPECT_EQ(back.algorithm, record.algorithm);
    }
}

TEST(LedgerRecordTest, LinesThatAreNoRecordAreRefused) {
    LedgerRecord record;
    record.remote = WS("/a.pdf");
    record.time = 134155440000000000ull;
    const std::string whole = FormatLedgerLine(record);
    const std::string lines[] = {
        whole.substr(0, whole.size() / 2),                // torn
        whole.substr(0, whole.size() - 1),                // torn just before its end
        whole + "x",                                      // something after it
        "",
        "{}",
        R"({"event":"placed","remote":"/a.pdf","size":1})",  // no time, no host
        R"({"event":"moved","host":"","remote":"/a.pdf","size":1,"time":"2026-02-14T12:00:00Z"})",
        R"({"event":"placed","host":"","remote":"/a.pdf","size":-1,"time":"2026-02-14T12:00:00Z"})",
        R"({"event":"placed","host":"","remote":"/a.pdf","size":1,"time":"2026-02-30T12:00:00Z"})",
    };
    for (const std::string& line : lines) {
        LedgerRecord back;
        EXPECT_FALSE(ParseLedgerLine(line, &back)) << line;
    }
    LedgerRecord back;
    EXPECT_TRUE(ParseLedgerLine(whole, &back));
    EXPECT_EQ(FormatLedgerTime(record.time), "2026-02-14T12:00:00Z");
}

TEST(LedgerTest, AReopenedLedgerKnowsEachVersionItRecordedAndNoOther) {
    TempDir dir;
    const WString path = Wide(dir / "ledger");
    {
        Ledger ledger;
        ASSERT_EQ(ledger.Open(path, WS("h"), true), 0u);
        EXPECT_EQ(ledger.Placed(WS("/a.pdf"), 10, 1000, WS("/d/a.pdf")), 0u);
        EXPECT_EQ(ledger.Placed(WS("/b.pdf"), 20, 2000, WS("/d/b.pdf")), 0u);
        EXPECT_EQ(ledger.Removed(WS("/b.pdf"), 20, 2000, WS("/d/b.pdf")), 0u);
        EXPECT_TRUE(ledger.Knows(WS("/a.pdf"), 10, 1000));
    }
    // A kill in the middle of a write leaves a torn line.
    { std::ofstream(dir / "ledger", std::ios::app) << "{\"event\":\"placed\",\"host\":\"h\",\"rem"; }
    Ledger ledger;
    ASSERT_EQ(ledger.Open(path, WS("h"), true), 0u);
    EXPECT_EQ(ledger.Records(), 2u);
    EXPECT_TRUE(ledger.Knows(WS("/a.pdf"), 10, 1000));
    EXPECT_TRUE(ledger.Knows(WS("/b.pdf"), 20, 2000));
    EXPECT_FALSE(ledger.Knows(WS("/a.pdf"), 11, 1000)) << "another size";
    EXPECT_FALSE(ledger.Knows(WS("/a.pdf"), 10, 1001)) << "another time";
    EXPECT_FALSE(ledger.Knows(WS("/c.pdf"), 10, 1000));
    EXPECT_EQ(ledger.Placed(WS("/c.pdf"), 30, 3000, WS("/d/c.pdf")), 0u);
    // The torn line stays a line of its own; the new record is whole after it.
    const std::string text = ReadAll(dir / "ledger");
    ASSERT_EQ(text.back(), '\n');
    const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
    LedgerRecord record;
    EXPECT_TRUE(ParseLedgerLine(last.substr(0, last.size() - 1), &record)) << last;
    EXPECT_EQ(record.remote, WS("/c.pdf"));
}

TEST(LedgerTest, AReadOnlyLedgerWritesNothingAndAMissingOneIsEmpty) {
    TempDir dir;
    Ledger ledger;
    ASSERT_EQ(ledger.Open(Wide(dir / "none"), WS("h"), false), 0u);
    EXPECT_FALSE(ledger.On());
    EXPECT_EQ(ledger.Records(), 0u);
    std::ifstream missing(dir / "none");
    EXPECT_FALSE(missing.good()) << "a dry run makes no ledger";
}

TEST(FingerprintSetTest, HoldsEveryPrintThroughItsGrowth) {
    FingerprintSet set;
    for (std::uint64_t i = 0; i < 100000; ++i) set.Insert(FingerprintSet::Of(WS("/f"), i, i * 7));
    EXPECT_EQ(set.size(), 100000u);
    for (std::uint64_t i = 0; i < 100000; ++i)
        ASSERT_TRUE(set.Contains(FingerprintSet::Of(WS("/f"), i, i * 7))) << i;
    for (std::uint64_t i = 100000; i < 110000; ++i)
        ASSERT_FALSE(set.Contains(FingerprintSet::Of(WS("/f"), i, i * 7))) << i;
    // The path's end is no part of the next field.
    EXPECT_FALSE(set.Contains(FingerprintSet::Of(WS("/f1"), 0, 0)));
}

}  // namespace
