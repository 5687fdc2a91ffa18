#include "module/job_settings.h"

#include <cstring>

namespace {

bool Empty(const WCHAR* text) { return text == nullptr || *text == 0; }

// Bytes a newer host sends past the record this library knows must be 0:
// a setting it cannot honour is refused, never dropped.
bool TailIsZero(const JobSettings* settings) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(settings);
    for (std::uint32_t at = kFirstJobSettingsSize; at < settings->size; ++at)
        if (bytes[at] != 0) return false;
    return true;
}

bool Acceptable(const JobSettings& settings) {
    if (settings.flags != 0 || settings.tlsMode > TlsOff) return false;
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
    if (settings->size < kFirstJobSettingsSize || !TailIsZero(settings)) return false;
    if (!Acceptable(*settings)) return false;
    copy->startFolder = StartFolderOf(settings->startFolder);
    for (std::uint32_t i = 0; i < settings->ruleCount; ++i)
        copy->filter.Add(settings->rules[i].action == FilterInclude, settings->rules[i].pattern);
    copy->connect.tlsMode = settings->tlsMode;
    if (!Empty(settings->caFile)) copy->connect.caFile = settings->caFile;
    if (!Empty(settings->netrcFile)) copy->connect.netrcFile = settings->netrcFile;
    return true;
}
