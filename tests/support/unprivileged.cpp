/*
 * The check's answer crosses from the forked child to the parent as an exit status, with a third
 * value for a failed drop.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

std::optional<bool> RunUnprivileged(const std::function<bool()>& check) {
    constexpr int kYes = 0, kNo = 1, kNotDropped = 2;
    pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        // The uid goes last: once it is no longer root, setgroups and setgid would fail.
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
             setuid(kUnprivilegedId) != 0))
            _exit(kNotDropped);
        _exit(check() ? kYes : kNo);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
    if (WEXITSTATUS(status) == kNotDropped) return std::nullopt;
    return WEXITSTATUS(status) == kYes;
}
