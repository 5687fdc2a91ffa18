#include "platform/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <new>
#include <vector>

#include "platform/portable/command_line.h"
#include "platform/strings.h"
#include "platform/thread.h"

extern char** environ;

namespace platform {
namespace {

// The desktop's opener for an address.
const char kOpener[] = "xdg-open";

std::int32_t Reap(void* pid) {
    int status;
    waitpid(static_cast<pid_t>(reinterpret_cast<std::intptr_t>(pid)), &status, 0);
    return 0;
}

}  // namespace

bool OpenFileBrowser(const WString& parameters) {
    std::vector<std::string> arguments = SplitCommandLine(Utf8FromWide(parameters));
    arguments.insert(arguments.begin(), kOpener);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Never through a shell: the address reaches the opener as it stands.
    pid_t pid;
    if (posix_spawnp(&pid, kOpener, nullptr, nullptr, argv.data(), environ) != 0) return false;
    // The opener was started: it is reaped here when no thread can wait for it.
    Thread reaper;
    bool reaping = false;
    try {
        reaping = reaper.Start(Reap, reinterpret_cast<void*>(std::intptr_t(pid)));
    } catch (const std::bad_alloc&) {
    }
    if (!reaping) {
        int status;
        waitpid(pid, &status, 0);
    }
    return true;
}

}  // namespace platform
