#include "module/job_settings.h"

#include <cstddef>
#include <cstring>

namespace {

// A C host lays the records out itself, as the SDK's README gives them for
// 32-bit Windows.
static_assert(sizeof(void*) != 4 ||
              (offsetof(JobSettings, context) == 32 && offsetof(JobSettings, fileReport) == 40 &&
               sizeof(JobSettings) == 44 && offsetof(FileReport, bytes) == 16 &&
               offsetof(FileReport, reason) == 24 && offsetof(FileReport, verified) == 28));

bool Empty(const WCHAR* text) { return text == nullptr || *text == 0; }

// Bytes a newer host sends past the record this library knows must be 0:
// a setting it cannot honour is refused, never dropped.
bool TailIsZero(const JobSettings* settings) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(settings);
    for (std::uint32_t at = sizeof(JobSettings); at < settings->size; ++at)
        if (bytes[at] != 0) return false;
    return true;
}

constexpr std::uint32_t kKnownFlags =
    JobDryRun | JobTrace | JobByteProgress | JobReportFiles | JobAnswersAhead | JobVerifyRequired |
    JobVerifyOff;

// The second record's fields, or nulls for a first record.
JobSettings Widened(const JobSettings* settings) {
    JobSettings wide{};
    std::memcpy(&wide, settings, settings->size < sizeof wide ? settings->size : sizeof wide);
    return wide;
}

bool Acceptable(const JobSettings& settings) {
    if ((settings.flags & ~kKnownFlags) != 0 || settings.tlsMode > TlsOff) return false;
    if ((settings.flags & JobVerifyRequired) != 0 && (settings.flags & JobVerifyOff) != 0)
        return false;
    if ((settings.flags & JobTrace) != 0 && settings.traceLine == nullptr) return false;
    if ((settings.flags & (JobDryRun | JobReportFiles)) != 0 && settings.fileReport == nullptr)
        return false;
    if (settings.ruleCount != 0 && settings.rules == nullptr) return false;
    for (std::uint32_t i = 0; i < settings.ruleCount; ++i) {
        const FilterRule& rule = settings.rules[i];
        if (rule.action != FilterInclude && rule.action != FilterExclude) return false;
        if (Empty(rule.pattern)) return false;
    }
    if (!platform::kClientTakesConnectSettings)
        return settings.tlsMode == TlsFromEnvironment && Empty(settings.caFile) &&
               Empty(settings.netrcFile);
    return true;
}

// "/" first, no "/" last: the form the walk's root takes.
WString StartFolderOf(const WCHAR* folder) {
    WString path = Empty(folder) ? WString() : WString(folder);
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty() || path.front() != '/') path.insert(path.begin(), WCHAR('/'));
    return path;
}

}  // namespace

bool CopyJobSettings(const JobSettings* settings, JobRequestSettings* copy) {
    *copy = JobRequestSettings();
    if (settings == nullptr) return true;
    if (settings->size < JobSettingsFirstSize || !TailIsZero(settings)) return false;
    const JobSettings wide = Widened(settings);
    if (!Acceptable(wide)) return false;
    copy->startFolder = StartFolderOf(wide.startFolder);
    for (std::uint32_t i = 0; i < wide.ruleCount; ++i)
        copy->filter.Add(wide.rules[i].action == FilterInclude, wide.rules[i].pattern);
    copy->connect.tlsMode = wide.tlsMode;
    copy->connect.verify = (wide.flags & JobVerifyRequired) != 0 ? platform::VerifyMode::Required
                           : (wide.flags & JobVerifyOff) != 0    ? platform::VerifyMode::Off
                                                                 : platform::VerifyMode::Auto;
    if (!Empty(wide.caFile)) copy->connect.caFile = wide.caFile;
    if (!Empty(wide.netrcFile)) copy->connect.netrcFile = wide.netrcFile;
    copy->flags = wide.flags;
    copy->context = wide.context;
    if ((wide.flags & JobTrace) != 0)
        copy->connect.trace =
            std::make_shared<platform::ConversationTrace>(wide.traceLine, wide.context);
    if ((wide.flags & (JobDryRun | JobReportFiles)) != 0) copy->fileReport = wide.fileReport;
    return true;
}
