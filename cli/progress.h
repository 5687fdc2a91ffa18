// What a running command shows. On a terminal (stderr) a progress bar on
// stderr; otherwise one line per notification on stdout. Messages of their
// own (copy errors, "cancelling") go to stderr, the closing line to stdout.
#ifndef FTPMAN_CLI_PROGRESS_H
#define FTPMAN_CLI_PROGRESS_H

#include <optional>
#include <string>

#include "cli/outcome.h"
#include "cli/progress_line.h"
#include "ftpman/ftpman.h"

namespace cli {

// "started", "connected", "progress 33%", "finished", "cancelled at 33%", ...
std::string NotificationLine(WPARAM code, LPARAM percent);

class Progress {
public:
    enum class Style { Bar, Lines, Quiet };
    // Quiet when asked; otherwise Bar when stderr is a terminal, else Lines.
    static Style StyleFor(bool quiet);

    explicit Progress(Style style) : style_(style) {}

    void Notification(WPARAM code, LPARAM percent);
    // The job's files and bytes (JobByteProgress): the percentage shown, and
    // on the bar the counts themselves.
    void Counts(const JobProgress& counts);
    // Whether progress notifications show at all (the job then counts its
    // bytes for the percentage), and whether as the bar, which also shows
    // the job's files and bytes.
    bool ShowsProgress() const { return style_ != Style::Quiet; }
    bool ShowsBar() const { return style_ == Style::Bar; }
    // A line of its own on stderr, shown in every style; the bar is drawn again below it.
    void Say(const std::string& text);
    // A line of its own on stdout, shown in every style; the bar is drawn again below it.
    void Line(const std::string& text);
    // A line of the trace on stderr, as it stands, in every style; the bar below it as Say's.
    void Trace(const std::string& line);
    // Takes the bar off the terminal's line, so that a question can stand there.
    void ClearBar();
    // The closing line (see ClosingLine); in the quiet style only when the
    // exit status is not 0.
    void Closing(ResultCode result, const std::string& cause = "",
                 std::optional<FileTally> tally = std::nullopt, bool anyFileLost = false);

private:
    void DrawBar();

    Style style_;
    const char* stage_ = "";
    PercentMeasure measure_;  // the percentage every line and the bar show
    bool ended_ = false;  // the final notification came
    std::optional<JobProgress> counts_;
    RateMeter rate_;
    bool barShown_ = false;
    std::size_t shownWidth_ = 0;  // of the line drawn last
};

}  // namespace cli

#endif
