/*
 * Turns the host's raw settings record into a request of the job's own, or refuses it whole. A
 * record passes through in a fixed order: its stated size is judged first, then the bytes past the
 * known fields, then it is widened to the full layout, and only then are its values checked and
 * copied. Nothing is stored from a record that fails a check, so a refusal leaves the defaults.
 * The callbacks and their context stay the host's own pointers and are used while the job runs.
 */
#include "module/job_settings.h"

#include <cstddef>
#include <cstring>

#include "platform/portable/fingerprint.h"
#include "platform/strings.h"

namespace {

// A C host lays the records out itself, as the SDK's README gives them for
// 32-bit Windows.
static_assert(sizeof(void*) != 4 ||
              (offsetof(JobSettings, context) == 32 && offsetof(JobSettings, fileReport) == 40 &&
               offsetof(JobSettings, tlsFingerprint) == 44 &&
               offsetof(JobSettings, bytesPerSecond) == 48 &&
               offsetof(JobSettings, ledgerFile) == 52 && sizeof(JobSettings) == 64 &&
               offsetof(FileReport, bytes) == 16 && offsetof(FileReport, reason) == 24 &&
               offsetof(FileReport, verified) == 28 &&
               offsetof(FileEvent, bytes) == 8 && sizeof(FileEvent) == 24));

bool Empty(const WCHAR* text) { return text == nullptr || *text == 0; }

// Bytes a newer host sends past the record this library knows must be 0:
// a setting it cannot honour is refused, never dropped.
bool TailIsZero(const JobSettings* settings) {
    // Read as bytes, since what lies past the known fields has no type here.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(settings);
    // A shorter, earlier record never enters the loop. With the 64-byte layout of 32-bit Windows,
    // a size of 72 has bytes 64 to 71 checked.
    for (std::uint32_t at = sizeof(JobSettings); at < settings->size; ++at)
        if (bytes[at] != 0) return false;
    return true;
}

// A new flag must be added here too, or Acceptable refuses each request that sets it.
constexpr std::uint32_t kKnownFlags = JobDryRun | JobTrace | JobByteProgress | JobReportFiles |
                                      JobAnswersAhead | JobClearTextAccount |
                                      JobListPastRefusedFolders | JobRemoveSource |
                                      JobVerifyRequired | JobVerifyOff;

// A record is one of the releases' whole records, or longer than the last:
// a size between two would cut a field in half.
bool KnownSize(std::uint32_t size) {
    // Any longer size passes here; TailIsZero then decides on the extra bytes.
    return size == JobSettingsFirstSize || size == JobSettingsSecondSize ||
           size >= sizeof(JobSettings);
}

// The later records' fields, or nulls for an earlier record.
JobSettings Widened(const JobSettings* settings) {
    // Zeroed first, so that fields a short record lacks read as null or 0, which the checks take
    // as not set.
    JobSettings wide{};
    std::memcpy(&wide, settings, settings->size < sizeof wide ? settings->size : sizeof wide);
    return wide;
}

// Expects the widened record: on the host's own, a short one would be read past its end.
bool Acceptable(const JobSettings& settings) {
    if ((settings.flags & ~kKnownFlags) != 0 || settings.tlsMode > TlsOff) return false;
    if ((settings.flags & JobVerifyRequired) != 0 && (settings.flags & JobVerifyOff) != 0)
        return false;
    if ((settings.flags & JobTrace) != 0 && settings.traceLine == nullptr) return false;
    if ((settings.flags & (JobDryRun | JobReportFiles | JobListPastRefusedFolders)) != 0 &&
        settings.fileReport == nullptr)
        return false;
    // Parsed only to refuse a malformed fingerprint now; the text itself is what gets copied
    // later.
    if (!Empty(settings.tlsFingerprint) &&
        !platform::ParseFingerprint(platform::Utf8FromWide(settings.tlsFingerprint)))
        return false;
    if ((settings.flags & JobRemoveSource) != 0 && settings.fileEvent == nullptr) return false;
    if (settings.settleSeconds > MaxSettleSeconds) return false;
    // With a count of 0 the pointer is never followed, so it may hold anything.
    if (settings.ruleCount != 0 && settings.rules == nullptr) return false;
    for (std::uint32_t i = 0; i < settings.ruleCount; ++i) {
        const FilterRule& rule = settings.rules[i];
        if (rule.action != FilterInclude && rule.action != FilterExclude) return false;
        if (Empty(rule.pattern)) return false;
    }
    // Where the client cannot take these settings, a request that sets one is refused here instead
    // of running without it.
    if (!platform::kClientTakesConnectSettings)
        return settings.tlsMode == TlsFromEnvironment && Empty(settings.caFile) &&
               Empty(settings.netrcFile) && Empty(settings.tlsFingerprint) &&
               (settings.flags & JobClearTextAccount) == 0 && settings.bytesPerSecond == 0;
    return true;
}

// "/" first, no "/" last: the form the walk's root takes.
WString StartFolderOf(const WCHAR* folder) {
    // "pub/scans//" becomes "/pub/scans"; null, "" and "/" all end as "/", because the slash is
    // put back after the trimming.
    WString path = Empty(folder) ? WString() : WString(folder);
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty() || path.front() != '/') path.insert(path.begin(), WCHAR('/'));
    return path;
}

}  // namespace

bool CopyJobSettings(const JobSettings* settings, JobRequestSettings* copy) {
    *copy = JobRequestSettings();
    if (settings == nullptr) return true;
    // The size test must come first: it ensures that the record covers the fields read from here
    // on.
    if (!KnownSize(settings->size) || !TailIsZero(settings)) return false;
    const JobSettings wide = Widened(settings);
    if (!Acceptable(wide)) return false;
    copy->startFolder = StartFolderOf(wide.startFolder);
    for (std::uint32_t i = 0; i < wide.ruleCount; ++i)
        copy->filter.Add(wide.rules[i].action == FilterInclude, wide.rules[i].pattern);
    copy->connect.tlsMode = wide.tlsMode;
    // Acceptable has refused both flags together, so the order of these tests does not matter;
    // neither flag gives Auto.
    copy->connect.verify = (wide.flags & JobVerifyRequired) != 0 ? platform::VerifyMode::Required
                           : (wide.flags & JobVerifyOff) != 0    ? platform::VerifyMode::Off
                                                                 : platform::VerifyMode::Auto;
    if (!Empty(wide.caFile)) copy->connect.caFile = wide.caFile;
    if (!Empty(wide.netrcFile)) copy->connect.netrcFile = wide.netrcFile;
    if (!Empty(wide.tlsFingerprint)) copy->connect.tlsFingerprint = wide.tlsFingerprint;
    copy->connect.clearTextAccount = (wide.flags & JobClearTextAccount) != 0;
    // 0 means no limit: the rate stays null.
    if (wide.bytesPerSecond != 0)
        copy->connect.rate = std::make_shared<platform::RateLimit>(wide.bytesPerSecond);
    copy->flags = wide.flags;
    copy->context = wide.context;
    if ((wide.flags & JobTrace) != 0)
        copy->connect.trace =
            std::make_shared<platform::ConversationTrace>(wide.traceLine, wide.context);
    // A callback given without one of these flags is dropped, whereas fileEvent below is kept
    // whatever the flags.
    if ((wide.flags & (JobDryRun | JobReportFiles | JobListPastRefusedFolders)) != 0)
        copy->fileReport = wide.fileReport;
    if (!Empty(wide.ledgerFile)) copy->ledgerFile = wide.ledgerFile;
    copy->settleSeconds = wide.settleSeconds;
    copy->fileEvent = wide.fileEvent;
    return true;
}
