#include "platform/win32/volume_root.h"

namespace platform {
namespace {

constexpr WCHAR kBackslash = WCHAR('\\');

// "\\server\share\..." cut after the share name (or kept whole when it names
// no share), without trailing backslashes; empty when nothing is left.
WString ShareRootWithoutBackslash(const WString& destination) {
    WString root = destination;
    WString::size_type serverEnd = destination.find(kBackslash, 2);
    if (serverEnd != WString::npos) {
        WString::size_type shareEnd = destination.find(kBackslash, serverEnd + 1);
        if (shareEnd != WString::npos) root = destination.substr(0, shareEnd + 1);
    }
    while (!root.empty() && root.back() == kBackslash) root.pop_back();
    return root;
}

}  // namespace

bool DriveOrShareRoot(const WString& destination, WString* root) {
    root->clear();
    if (destination.size() < 2) return false;
    if (destination[0] == kBackslash && destination[1] == kBackslash) {
        WString share = ShareRootWithoutBackslash(destination);
        if (share.size() < 2) return false;
        *root = share + kBackslash;
    } else if (destination[1] == WCHAR(':')) {
        *root = destination.substr(0, 2) + kBackslash;
    }
    return true;
}

}  // namespace platform
