#include "download/destination_checks.h"

#include "platform/files.h"
#include "platform/volume.h"

namespace {

constexpr WCHAR kProbePrefix[] = WS("~QV");

// "cannot write to /x/y: Permission denied"; without an error number, the first part alone.
WString Because(const WCHAR* what, const WCHAR* destinationFolder, std::uint32_t error) {
    WString reason = WString(what) + destinationFolder;
    if (error != 0) reason += WS(": ") + platform::SystemErrorText(error);
    return reason;
}

}  // namespace

bool CheckDestinationVolume(const WCHAR* destinationFolder, WString* reason) {
    if (destinationFolder == nullptr) return false;
    std::uint32_t error = 0;
    if (platform::VolumeAnswers(destinationFolder, &error)) return true;
    if (reason != nullptr && *destinationFolder != 0)
        *reason = Because(WS("cannot reach "), destinationFolder, error);
    return false;
}

bool PrepareDestinationFolder(const WCHAR* destinationFolder, WString* reason) {
    if (destinationFolder == nullptr) return false;
    const WCHAR separator = LOCAL_SEPARATOR[0];
    WString chain(destinationFolder);
    while (!chain.empty() && chain.back() == separator) chain.pop_back();
    chain += separator;
    // Whether the chain could be made shows in the probe; its error, when it
    // has one, tells why the probe failed.
    const std::uint32_t chainError = platform::MakeSureDirectoryPathExists(chain);

    WString probe;
    std::uint32_t probeError = 0;
    if (!platform::CreateProbeFile(destinationFolder, kProbePrefix, &probe, &probeError)) {
        if (reason != nullptr)
            *reason = chainError != 0
                          ? Because(WS("cannot make the folder "), destinationFolder, chainError)
                          : Because(WS("cannot write to "), destinationFolder, probeError);
        return false;
    }
    platform::RemoveFile(probe);
    return true;
}
