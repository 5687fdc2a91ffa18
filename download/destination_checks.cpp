#include "download/destination_checks.h"

#include "platform/files.h"
#include "platform/volume.h"

namespace {

constexpr WCHAR kProbePrefix[] = WS("~QV");

}  // namespace

bool CheckDestinationVolume(const WCHAR* destinationFolder) {
    if (destinationFolder == nullptr) return false;
    return platform::VolumeAnswers(destinationFolder);
}

bool PrepareDestinationFolder(const WCHAR* destinationFolder) {
    if (destinationFolder == nullptr) return false;
    const WCHAR separator = LOCAL_SEPARATOR[0];
    WString chain(destinationFolder);
    while (!chain.empty() && chain.back() == separator) chain.pop_back();
    chain += separator;
    // Whether the chain could be made shows in the probe.
    platform::MakeSureDirectoryPathExists(chain);

    WString probe;
    if (!platform::CreateProbeFile(destinationFolder, kProbePrefix, &probe)) return false;
    platform::RemoveFile(probe);
    return true;
}
