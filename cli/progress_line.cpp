#include "cli/progress_line.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace cli {
namespace {

constexpr std::size_t kWidestBar = 30;
constexpr std::size_t kNarrowestBar = 10;
// A line too long loses its parts from the highest order down; the bar
// narrows once every part above this order is gone.
constexpr int kBarNarrows = 4;

std::string Graphic(long percent, std::size_t width) {
    const std::size_t filled = std::size_t(percent) * width / 100;
    return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
}

// The bar, its percentage and the stage: what every line shows.
std::string Head(const BarView& view, std::size_t barWidth) {
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3ld%%", view.percent);
    return Graphic(view.percent, barWidth) + " " + percent + "  " + view.stage;
}

// A part after the head, and how early it goes when the line is too long.
struct Part {
    std::string text;
    int dropOrder;  // the highest goes first
};

std::vector<Part>::iterator FirstToGo(std::vector<Part>& parts) {
    return std::max_element(parts.begin(), parts.end(), [](const Part& a, const Part& b) {
        return a.dropOrder < b.dropOrder;
    });
}

std::vector<Part> PartsOf(const BarView& view) {
    std::vector<Part> parts;
    if (!view.counts) return parts;
    const JobProgress& c = *view.counts;
    if (c.phase == PhaseConnecting) return parts;
    if (c.phase == PhaseListing)
        parts.push_back({std::to_string(c.foldersListed) + " folders, " +
                             std::to_string(c.filesFound) + " files",
                         1});
    else
        parts.push_back({std::to_string(c.filesDone) + " of " + std::to_string(c.filesFound) +
                             " files",
                         2});
    // While listing, what the walk found outlasts the bytes fetched ahead.
    parts.push_back({HumanBytes(c.bytesDone) + " of " + HumanBytes(c.bytesListed),
                     c.phase == PhaseListing ? 2 : 1});
    if (view.bytesPerSecond && *view.bytesPerSecond > 0 && !view.ended) {
        parts.push_back({HumanBytes(std::uint64_t(*view.bytesPerSecond)) + "/s", 5});
        // While the walk lists on, what is left is not known yet.
        if (c.phase == PhaseFetching && c.bytesDone < c.bytesListed)
            parts.push_back(
                {HumanDuration(std::uint64_t(double(c.bytesListed - c.bytesDone) /
                                                 *view.bytesPerSecond +
                                             0.5)) +
                     " left",
                 3});
    }
    return parts;
}

std::string Joined(const std::string& head, const std::vector<Part>& parts) {
    std::string line = head;
    for (const Part& part : parts) line += "  " + part.text;
    return line;
}

}  // namespace

std::string BarLine(const BarView& view, std::size_t width) {
    std::vector<Part> parts = PartsOf(view);
    std::size_t bar = kWidestBar;
    std::string line = Joined(Head(view, bar), parts);
    while (line.size() > width) {
        const auto next = FirstToGo(parts);
        if (next != parts.end() && (next->dropOrder > kBarNarrows || bar == kNarrowestBar))
            parts.erase(next);
        else if (bar > kNarrowestBar)
            bar -= std::min(bar - kNarrowestBar, line.size() - width);
        else
            break;
        line = Joined(Head(view, bar), parts);
    }
    if (line.size() > width) line.resize(width);  // ASCII only: one column a byte
    return line;
}

std::string HumanBytes(std::uint64_t bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) return std::to_string(bytes) + " B";
    double value = double(bytes);
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 99.95 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
    return text;
}

std::string HumanDuration(std::uint64_t seconds) {
    char text[32];
    if (seconds < 60)
        std::snprintf(text, sizeof text, "%us", unsigned(seconds));
    else if (seconds < 3600)
        std::snprintf(text, sizeof text, "%um%02us", unsigned(seconds / 60), unsigned(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lluh%02um", static_cast<unsigned long long>(seconds / 3600),
                      unsigned(seconds % 3600 / 60));
    return text;
}

void PercentMeasure::Notified(WPARAM code, LPARAM percent) {
    if (code == NotifyFinished) percent_ = 100;
    else if (!counted_) Raise(long(std::clamp<LPARAM>(percent, 0, 100)));
}

void PercentMeasure::Counted(const JobProgress& c) {
    counted_ = true;
    // Until the walk has ended the bytes to come are not known.
    if (c.phase != PhaseFetching) return;
    if (c.bytesListed > 0) Raise(long(c.bytesDone * 100.0 / double(c.bytesListed)));
    else if (c.filesFound > 0) Raise(long(c.filesDone * 100.0 / double(c.filesFound)));
}

void RateMeter::Add(std::uint64_t milliseconds, std::uint64_t bytes) {
    samples_.emplace_back(milliseconds, bytes);
    // The oldest one kept is the last at least the span old.
    while (samples_.size() > 2 && milliseconds - samples_[1].first >= kSpanMilliseconds)
        samples_.pop_front();
}

std::optional<double> RateMeter::BytesPerSecond() const {
    if (samples_.size() < 2) return std::nullopt;
    const auto& [firstAt, firstBytes] = samples_.front();
    const auto& [lastAt, lastBytes] = samples_.back();
    if (lastAt - firstAt < kLeastMilliseconds || lastBytes < firstBytes) return std::nullopt;
    return double(lastBytes - firstBytes) * 1000.0 / double(lastAt - firstAt);
}

}  // namespace cli
