#include "cli/interrupt.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace cli {
namespace {

int writeEnd = -1;

void OnInterrupt(int) {
    char byte = 1;
    ssize_t ignored = write(writeEnd, &byte, 1);
    (void)ignored;
}

}  // namespace

int WatchInterrupt() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    writeEnd = ends[1];
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    if (sigaction(SIGINT, &action, nullptr) != 0) {
        close(ends[0]);
        close(ends[1]);
        return -1;
    }
    return ends[0];
}

InterruptBlocked::InterruptBlocked() {
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, &previous_);
}

InterruptBlocked::~InterruptBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace cli
