#include "cli/account.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/ftpclient/account.h"
#include "platform/portable/netrc.h"
#include "platform/sysutil/sysutil.h"

namespace cli {

bool AskOnTerminal(const std::string& prompt, std::string* answer) {
    sysutil::Descriptor terminal(open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
    termios before;
    if (!terminal || tcgetattr(terminal.Get(), &before) != 0) return false;
    // A kill or a closed terminal waits until the terminal is as it was, and
    // Ctrl-C is read as a key: the echo is never left off.
    sigset_t stops, mask;
    sigemptyset(&stops);
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, &mask);
    termios quiet = before;
    quiet.c_lflag &= ~tcflag_t(ECHO | ICANON | ISIG);
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    bool ended = false, interrupted = false;
    if (tcsetattr(terminal.Get(), TCSAFLUSH, &quiet) == 0) {
        sysutil::WriteAll(terminal.Get(), prompt);
        // Read key by key into room reserved once: the line never moves and
        // leaves no copy behind.
        answer->clear();
        answer->reserve(4096);
        char c;
        while (answer->size() < 4095 && sysutil::Read(terminal.Get(), &c, 1) == 1) {
            if (c == '\n' || c == '\r') {
                ended = true;
                break;
            }
            if (c == char(before.c_cc[VINTR])) {
                interrupted = true;
                break;
            }
            if (c == char(before.c_cc[VEOF]) && answer->empty()) break;
            if (c == char(before.c_cc[VERASE]) || c == '\b' || c == '\x7f') {
                if (!answer->empty()) answer->pop_back();
                continue;
            }
            answer->push_back(c);
        }
        sysutil::WriteAll(terminal.Get(), "\n");
        tcsetattr(terminal.Get(), TCSAFLUSH, &before);
    }
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);  // what came meanwhile takes effect now
    if (!ended) ftp::WipeText(*answer);
    if (interrupted) raise(SIGINT);
    return ended;
}

AccountPassword::~AccountPassword() {
    if (memory_ < 0) return;
    // The pages go with the descriptor; emptied first all the same.
    int emptied = ftruncate(memory_, 0);
    (void)emptied;
    close(memory_);
}

std::string AccountPassword::Prepare(const Arguments& arguments) {
    if (arguments.user.empty()) return "";
    ftp::SecretText password;
    std::string reason;
    if (ftp::FindAccountPassword(arguments.machine, arguments.user, "", &password, &reason,
                                 &clearText_) == 0)
        return "";  // the library finds it where this side did
    if (!AskOnTerminal("Password for " + arguments.user + "@" + arguments.machine + ": ",
                       &password.text))
        return "";  // the job says that no password was found
    ftp::SecretText netrc;
    netrc.text.reserve(64 + 2 * (arguments.machine.size() + arguments.user.size()) +
                       2 * password.text.size());
    netrc.text.append("machine ");
    ftp::AppendNetrcToken(arguments.machine, &netrc.text);
    netrc.text.append(" login ");
    ftp::AppendNetrcToken(arguments.user, &netrc.text);
    netrc.text.append(" password ");
    ftp::AppendNetrcToken(password.text, &netrc.text);
    netrc.text.append("\n");
    // Close-on-exec: only this process reads it, through /proc/self/fd.
    memory_ = memfd_create("ftpman-netrc", MFD_CLOEXEC);
    if (memory_ < 0 || !sysutil::WriteAll(memory_, netrc.text))
        return "the password cannot be handed to the library (memfd_create failed)";
    netrcFile_ = "/proc/self/fd/" + std::to_string(memory_);
    return "";
}

}  // namespace cli
