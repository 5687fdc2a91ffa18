#include "cli/interrupt.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace cli {
namespace {

// The signals that ask a job to stop: Ctrl-C, a polite kill, a closed terminal.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

int writeEnd = -1;

void OnInterrupt(int) {
    // From now on any of them takes its default course: the program ends.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int signal : kStopSignals) sigaction(signal, &fallback, nullptr);
    char byte = 1;
    ssize_t ignored = write(writeEnd, &byte, 1);
    (void)ignored;
}

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kStopSignals) sigaddset(&set, signal);
    return set;
}

}  // namespace

int WatchInterrupt() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    writeEnd = ends[1];
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    // While the handler runs, the others wait: it resets them all first.
    action.sa_mask = StopSignals();
    action.sa_flags = SA_RESTART;
    for (int signal : kStopSignals) {
        if (sigaction(signal, &action, nullptr) != 0) {
            close(ends[0]);
            close(ends[1]);
            return -1;
        }
    }
    return ends[0];
}

InterruptBlocked::InterruptBlocked() {
    sigset_t stop = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stop, &previous_);
}

InterruptBlocked::~InterruptBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace cli
