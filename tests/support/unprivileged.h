// Running a check as a user without root's powers: CI runs the tests as root,
// which ignores permission bits.
#ifndef FTPMAN_TESTS_SUPPORT_UNPRIVILEGED_H
#define FTPMAN_TESTS_SUPPORT_UNPRIVILEGED_H

#include <functional>
#include <optional>

// The unprivileged user and group the check runs as (nobody/nogroup).
constexpr unsigned kUnprivilegedId = 65534;

// Runs `check` in a forked child that has dropped to kUnprivilegedId (when
// started as root) and gives back what it returned; nothing when the child
// could not drop its privileges or did not end normally.
std::optional<bool> RunUnprivileged(const std::function<bool()>& check);

#endif
