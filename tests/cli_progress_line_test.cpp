// The progress bar's line: its parts, its units, its fit to the terminal.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "cli/progress_line.h"

namespace {

// The arguments are all plain integers, so a swapped pair would still compile. While fetching,
// done and found print as "12 of 340 files"; folders shows while listing, as in "4 folders, 37
// files".
JobProgress Counts(std::uint32_t phase, std::uint32_t folders, std::uint32_t found,
                   std::uint32_t done, std::uint64_t bytesDone, std::uint64_t bytesListed) {
    return JobProgress{phase, folders, found, done, bytesDone, bytesListed};
}

TEST(BarLine, ShowsWhatTheJobToldWithinTheWidth) {
    const JobProgress fetching = Counts(PhaseFetching, 12, 340, 12, 3u << 29, 7u << 29);
    struct Case {
        const char* label;
        cli::BarView view;
        std::size_t width;
        const char* line;
    } cases[] = {
        {"no counts yet", {0, "connecting", {}, {}}, 79,
         "[..............................]   0%  connecting"},
        {"connecting", {0, "connecting", Counts(PhaseConnecting, 0, 0, 0, 0, 0), {}}, 120,
         "[..............................]   0%  connecting"},
        {"listing, files fetched ahead",
         {0, "listing", Counts(PhaseListing, 4, 37, 0, 1536, 5u << 20), 2048.0}, 120,
         "[..............................]   0%  listing  4 folders, 37 files  1.5 KiB of 5.0 MiB"
         "  2.0 KiB/s"},
        {"fetching, everything fits", {42, "fetching", fetching, 10.5 * (1 << 20)}, 120,
         "[############..................]  42%  fetching  12 of 340 files  1.5 GiB of 3.5 GiB"
         "  10.5 MiB/s  3m15s left"},
        {"the rate goes first", {42, "fetching", fetching, 10.5 * (1 << 20)}, 100,
         "[############..................]  42%  fetching  12 of 340 files  1.5 GiB of 3.5 GiB"
         "  3m15s left"},
        {"then the bar narrows", {42, "fetching", fetching, 10.5 * (1 << 20)}, 79,
         "[#####........]  42%  fetching  12 of 340 files  1.5 GiB of 3.5 GiB  3m15s left"},
        {"down to ten", {42, "fetching", fetching, 10.5 * (1 << 20)}, 76,
         "[####......]  42%  fetching  12 of 340 files  1.5 GiB of 3.5 GiB  3m15s left"},
        {"then the time left", {42, "fetching", fetching, 10.5 * (1 << 20)}, 66,
         "[####......]  42%  fetching  12 of 340 files  1.5 GiB of 3.5 GiB"},
        {"then the files", {42, "fetching", fetching, 10.5 * (1 << 20)}, 50,
         "[####......]  42%  fetching  1.5 GiB of 3.5 GiB"},
        {"then the bytes", {42, "fetching", fetching, {}}, 40, "[####......]  42%  fetching"},
        {"listing keeps what the walk found",
         {0, "listing", Counts(PhaseListing, 4, 37, 0, 1536, 5u << 20), 2048.0}, 60,
         "[..........]   0%  listing  4 folders, 37 files"},
        {"then the line is cut", {42, "fetching", fetching, {}}, 12, "[####......]"},
        {"no time left once all is in",
         {100, "done", Counts(PhaseFetching, 1, 2, 2, 1000, 1000), 500.0}, 120,
         "[##############################] 100%  done  2 of 2 files  1000 B of 1000 B  500 B/s"},
        {"neither rate nor time left once cancelled",
         {42, "cancelled", fetching, 10.5 * (1 << 20), /*ended=*/true}, 120,
         "[############..................]  42%  cancelled  12 of 340 files  1.5 GiB of 3.5 GiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string line = cli::BarLine(c.view, c.width);
        EXPECT_EQ(line, c.line);
        EXPECT_LE(line.size(), c.width);
    }
}

TEST(BarLine, UnitsOfBytesAndTime) {
    // From KiB up, one decimal is shown below 100 and none from there on. The byte short of 100
    // MiB would round to 100.0, so it has to take the form without a decimal.
    const std::pair<std::uint64_t, const char*> bytes[] = {
        {0, "0 B"},           {1023, "1023 B"},           {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},    {(100u << 20) - 1, "100 MiB"}, {340ull << 30, "340 GiB"},
        {~0ull, "16.0 EiB"},
    };
    for (const auto& [count, shown] : bytes) EXPECT_EQ(cli::HumanBytes(count), shown) << count;
    // The smaller unit is padded to two digits, and from an hour on the seconds are dropped: 7500
    // seconds are 2 hours and 5 minutes, shown as 2h05m.
    const std::pair<std::uint64_t, const char*> times[] = {
        {0, "0s"}, {59, "59s"}, {60, "1m00s"}, {192, "3m12s"}, {3600, "1h00m"}, {7500, "2h05m"},
    };
    for (const auto& [seconds, shown] : times)
        EXPECT_EQ(cli::HumanDuration(seconds), shown) << seconds;
}

// What the job tells, in order: a notification (code, percent) or counts.
struct Told {
    WPARAM code;
    LPARAM percent;
    std::optional<JobProgress> counts;
};

TEST(PercentMeasure, OneMeasureThatNeverGoesBack) {
    const JobProgress listing = Counts(PhaseListing, 3, 20, 0, 5u << 20, 10u << 20);
    const JobProgress early = Counts(PhaseFetching, 3, 49, 40, 45u << 20, 107u << 20);
    const JobProgress late = Counts(PhaseFetching, 3, 49, 48, 52u << 20, 107u << 20);
    const JobProgress noBytes = Counts(PhaseFetching, 1, 4, 1, 0, 0);
    struct Case {
        const char* label;
        std::vector<Told> told;
        long percent;
    } cases[] = {
        {"files alone, without counts",
         {{NotifyProgress, 20, {}}, {NotifyProgress, 40, {}}, {NotifyCancelled, 40, {}}}, 40},
        {"bytes, not the files' 98%",
         {{0, 0, early}, {NotifyProgress, 98, {}}}, 42},
        {"a cancel keeps the bytes' percentage",
         {{0, 0, early}, {NotifyProgress, 98, {}}, {NotifyCancelled, 99, {}}}, 42},
        {"the final notification's files never take it back",
         {{0, 0, late}, {NotifyFailed, 42, {}}}, 48},
        {"bytes fetched ahead of a walk that lists on count for nothing yet",
         {{0, 0, listing}, {NotifyConnected, 0, {}}}, 0},
        {"counts that lag behind never take it back",
         {{0, 0, late}, {0, 0, early}}, 48},
        {"without bytes listed, the files",
         {{0, 0, noBytes}}, 25},
        {"finished is whole",
         {{0, 0, early}, {NotifyFinished, 100, {}}}, 100},
        {"out of range is clamped", {{NotifyProgress, 250, {}}}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        cli::PercentMeasure measure;
        for (const Told& told : c.told) {
            if (told.counts) measure.Counted(*told.counts);
            else measure.Notified(told.code, told.percent);
        }
        EXPECT_EQ(measure.Percent(), c.percent);
    }
}

TEST(RateMeter, TheRateOverTheLastSeconds) {
    cli::RateMeter meter;
    EXPECT_FALSE(meter.BytesPerSecond());
    // The arguments are a time in milliseconds and the running total of bytes. 400 ms later is too
    // soon for a rate; at 2000 a full second has passed, and 10000 bytes over it give the first
    // one.
    meter.Add(1000, 0);
    meter.Add(1400, 4000);
    EXPECT_FALSE(meter.BytesPerSecond()) << "too short a time tells no rate";
    meter.Add(2000, 10000);
    EXPECT_DOUBLE_EQ(*meter.BytesPerSecond(), 10000.0);
    // A fast start is forgotten once it is more than the span old.
    for (std::uint64_t at = 3000; at <= 20000; at += 1000) meter.Add(at, 10000 + (at - 2000));
    // The total is now 28000 bytes over 19 seconds, an average of about 1474 from the start.
    // Getting 1000 shows that the first samples no longer count.
    EXPECT_DOUBLE_EQ(*meter.BytesPerSecond(), 1000.0);
}

}  // namespace
