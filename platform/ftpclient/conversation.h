// The control conversation: the commands sent whose replies are still owed,
// in order, and the one reader that takes every reply against the oldest.
// A reply that answers nothing owed, a positive reply of another kind than
// the command expects, or a line that is no reply puts the conversation out
// of step at once: nothing more goes out on it.
#ifndef FTPMAN_PLATFORM_FTPCLIENT_CONVERSATION_H
#define FTPMAN_PLATFORM_FTPCLIENT_CONVERSATION_H

#include <deque>
#include <string_view>

#include "platform/ftpclient/control.h"

namespace ftp {

// What may answer a command: a negative reply always; a positive one only
// with a code from `low` to `high`, or `other`. A transfer's command gets a
// preliminary reply first (or a final one at once, as a refusal).
struct Expect {
    int low = 200;
    int high = 399;
    int other = 0;
    bool transfer = false;

    static Expect Code(int code) { return {code, code, 0, false}; }
    static Expect Positive() { return {}; }
    // RETR, LIST, MLSD: 1xx, then 226 or 250.
    static Expect Transfer() { return {226, 226, 250, true}; }
    bool Accepts(int code) const {
        return code >= 400 || (code >= low && code <= high) || (other != 0 && code == other);
    }
};

class Conversation {
public:
    Conversation(Socket socket, const Timeouts& timeouts, const Interrupt& interrupt,
                 ChannelTrace trace)
        : channel_(std::move(socket), timeouts, interrupt, trace) {}

    ControlChannel& Channel() { return channel_; }

    // Sends `command`, whose reply is owed from now on. Nothing goes out on a
    // conversation out of step (ERROR_INTERNET_CONNECTION_ABORTED), nor
    // after the server said of its own accord that it closes.
    DWORD Ask(std::string_view command, Expect expect = Expect::Positive());
    // `command` goes out in the same write as the next Ask. Only where
    // ReadsTwo(): a small server may read one command per receive and lose
    // the rest.
    void AskWithNext(std::string_view command, Expect expect = Expect::Positive());
    // The next reply owed to the oldest command: for a transfer, its
    // preliminary reply and then its final one; for any other command its
    // final reply (a 1xx before it skipped). A 421 is the server closing:
    // ERROR_INTERNET_CONNECTION_RESET, and nothing more goes out.
    DWORD Answer(Reply* reply);
    // The server's greeting, owed before anything is asked.
    DWORD Greeting(Reply* reply);
    // Ask, then Answer.
    DWORD Exchange(std::string_view command, Reply* reply, Expect expect = Expect::Positive());
    // The end of a transfer this side cut short, once the data connection is
    // closed: the server's 426, 451 or 226, or a second preliminary reply and
    // nothing more (a NOOP after it tells which). A server that hangs up
    // after it fails the next command with ERROR_INTERNET_CONNECTION_ABORTED:
    // that command never got to it.
    DWORD AnswerCut(Reply* reply);

    bool Owes() const { return !owed_.empty(); }
    bool OutOfStep() const { return outOfStep_; }
    // Whether the server said it closes, or closed, of its own accord.
    bool Dropped() const { return dropped_; }
    // What happened leaves replies owed that nobody will read: nothing more
    // goes out.
    void LoseStep() { outOfStep_ = true; }

    // Before a command on a conversation that owes nothing: whatever the
    // server said since, unasked (its idle time-out, a 421 as it closes a
    // listener nobody connected to), is read now. The conversation then
    // counts as out of step: ERROR_INTERNET_CONNECTION_ABORTED, and the
    // command never goes out.
    DWORD CheckUnasked();

    // Whether the server has shown that it reads two commands from one write.
    bool ReadsTwo() const { return readsTwo_; }
    // Sends `first` and PWD in one write and learns from their replies
    // whether the server reads both; `*reply` is the answer to `first`.
    // Where PWD's reply does not come within kPairWaitMilliseconds, `first`
    // goes out once more alone: the next reply tells whether PWD was lost.
    DWORD AskPairProof(std::string_view first, Reply* reply, Expect expect);
    static constexpr DWORD kPairWaitMilliseconds = 1500;

private:
    struct Owed {
        Expect expect;
        bool preliminaryCame = false;
    };
    // One reply, taken against `owed`.
    DWORD ReadFor(const Owed& owed, Reply* reply);
    DWORD Fail(DWORD error);

    ControlChannel channel_;
    std::deque<Owed> owed_;
    bool outOfStep_ = false;
    bool dropped_ = false;
    bool readsTwo_ = false;
    bool afterCut_ = false;  // the last answer read ended a cut transfer
};

}  // namespace ftp

#endif
