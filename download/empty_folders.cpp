#include "download/empty_folders.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/window.h"

void MakeEmptyFolders(const std::vector<WString>& folders, const WString& destination,
                      const NotifyTarget& notifyTarget, const CancelFlag* cancelFlag) {
    const WString separator = LOCAL_SEPARATOR;
    for (const WString& folder : folders) {
        if (IsCancelled(cancelFlag)) return;
        WString relative = folder.substr(std::min(destination.size(), folder.size()));
        while (relative.compare(0, separator.size(), separator) == 0)
            relative.erase(0, separator.size());
        const WString failure = platform::MakeFolderBelow(destination, relative);
        if (!failure.empty())
            platform::ShowCopyError(notifyTarget.window, notifyTarget.message,
                                    folder + separator, failure);
    }
}
