// Ctrl-C, SIGTERM and SIGHUP as something the main loop can poll.
#ifndef FTPMAN_CLI_INTERRUPT_H
#define FTPMAN_CLI_INTERRUPT_H

#include <signal.h>

namespace cli {

// Returns a descriptor that becomes readable at the first SIGINT, SIGTERM or
// SIGHUP, or -1. The handler runs once: a second signal of any of them ends
// the program at once, as usual.
int WatchInterrupt();

// Blocks those signals on the calling thread while it lives, so that the
// threads it starts (the library's job) inherit the block and the signals
// always reach the main loop.
class InterruptBlocked {
public:
    InterruptBlocked();
    ~InterruptBlocked();
    InterruptBlocked(const InterruptBlocked&) = delete;
    InterruptBlocked& operator=(const InterruptBlocked&) = delete;

private:
    sigset_t previous_;
};

}  // namespace cli

#endif
