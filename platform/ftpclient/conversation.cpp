#include "platform/ftpclient/conversation.h"

#include "platform/internet.h"

namespace ftp {

DWORD Conversation::Fail(DWORD error) {
    if (error == ERROR_INTERNET_CONNECTION_RESET) dropped_ = true;
    outOfStep_ = true;
    return error;
}

DWORD Conversation::CheckUnasked() {
    if (outOfStep_ || dropped_) return ERROR_INTERNET_CONNECTION_ABORTED;
    // Over TLS only what is decrypted counts: a record that holds no reply
    // (a session ticket) would leave a read waiting.
    const bool input = channel_.Secure() ? channel_.HasBufferedInput() : channel_.HasInput();
    if (!owed_.empty() || !input) return 0;
    Reply unasked;
    (void)channel_.ReadReply(&unasked);  // for the trace: whatever it says, the call is over
    dropped_ = true;
    outOfStep_ = true;
    return ERROR_INTERNET_CONNECTION_ABORTED;
}

void Conversation::AskWithNext(std::string_view command, Expect expect) {
    channel_.Queue(command);
    owed_.push_back({expect});
}

DWORD Conversation::Ask(std::string_view command, Expect expect) {
    if (owed_.empty() || outOfStep_)
        if (DWORD error = CheckUnasked()) return error;
    if (DWORD error = channel_.Send(command)) {
        const bool hungUp = error == ERROR_INTERNET_CONNECTION_RESET && afterCut_;
        Fail(error);
        return hungUp ? DWORD(ERROR_INTERNET_CONNECTION_ABORTED) : error;
    }
    owed_.push_back({expect});
    return 0;
}

DWORD Conversation::ReadFor(const Owed& owed, Reply* reply) {
    if (DWORD error = channel_.ReadReply(reply)) {
        // A server may hang up once a transfer was cut: the first command
        // after it then never got to it.
        if (error == ERROR_INTERNET_CONNECTION_RESET && afterCut_) {
            Fail(error);
            return ERROR_INTERNET_CONNECTION_ABORTED;
        }
        return Fail(error);
    }
    afterCut_ = false;
    if (reply->code == 421) return Fail(ERROR_INTERNET_CONNECTION_RESET);  // it closes
    if (reply->code >= 200 && !owed.expect.Accepts(reply->code))
        return Fail(ERROR_HTTP_INVALID_SERVER_RESPONSE);  // the answer to something else
    return 0;
}

DWORD Conversation::Answer(Reply* reply) {
    reply->code = 0;
    if (owed_.empty()) return Fail(ERROR_HTTP_INVALID_SERVER_RESPONSE);
    for (;;) {
        Owed& head = owed_.front();
        if (DWORD error = ReadFor(head, reply)) return error;
        if (reply->code >= 200) {
            owed_.pop_front();
            return 0;
        }
        // A mark before a final reply, or more of them while the data flows.
        if (!head.expect.transfer || head.preliminaryCame) continue;
        head.preliminaryCame = true;
        return 0;
    }
}

DWORD Conversation::Greeting(Reply* reply) {
    owed_.push_back({Expect::Code(220)});
    return Answer(reply);
}

DWORD Conversation::Exchange(std::string_view command, Reply* reply, Expect expect) {
    if (DWORD error = Ask(command, expect)) return error;
    return Answer(reply);
}

DWORD Conversation::AnswerCut(Reply* reply) {
    if (owed_.empty() || !owed_.front().expect.transfer) return Fail(ERROR_HTTP_INVALID_SERVER_RESPONSE);
    Owed& head = owed_.front();
    for (;;) {
        if (DWORD error = ReadFor(head, reply)) return error;
        if (reply->code >= 200) {
            owed_.pop_front();
            afterCut_ = true;
            return 0;
        }
        if (!head.preliminaryCame) {
            head.preliminaryCame = true;  // the data had come before it
            continue;
        }
        break;
    }
    // A second preliminary reply: some servers end a cut transfer so, others
    // send a final reply after it. NOOP's 200 tells which came.
    if (DWORD error = channel_.Send("NOOP")) return Fail(error);
    Reply next;
    const Owed endOrNoop{Expect{200, 299, 0, false}};
    do {
        if (DWORD error = ReadFor(endOrNoop, &next)) return error;
    } while (next.code < 200);
    if (next.code != 200) {
        *reply = std::move(next);  // the transfer's end; NOOP's answer follows
        do {
            if (DWORD error = ReadFor(Owed{Expect::Code(200)}, &next)) return error;
        } while (next.code < 200);
    }
    owed_.pop_front();
    afterCut_ = true;
    return 0;
}

DWORD Conversation::AskPairProof(std::string_view first, Reply* reply, Expect expect) {
    const Expect pwd = Expect::Code(257);
    if (channel_.Secure()) return Exchange(first, reply, expect);
    AskWithNext(first, expect);
    if (DWORD error = Ask("PWD", pwd)) return error;
    if (DWORD error = Answer(reply)) return error;
    bool arrived = false;
    if (DWORD error = channel_.AwaitInput(kPairWaitMilliseconds, &arrived)) return Fail(error);
    Reply next;
    if (arrived) {
        if (DWORD error = Answer(&next)) return error;
        readsTwo_ = true;
        return 0;
    }
    // Lost, or late: `first` again, alone; a late PWD answers before it.
    if (DWORD error = channel_.Send(first)) return Fail(error);
    owed_.push_back({expect});
    do {
        if (DWORD error = ReadFor(Owed{Expect::Positive()}, &next)) return error;
    } while (next.code < 200);
    const bool firstAgain = next.code < 400 && next.code != 257 && expect.Accepts(next.code);
    owed_.pop_front();  // PWD, answered late or lost
    if (!firstAgain) {
        readsTwo_ = true;
        return Answer(reply);
    }
    owed_.pop_front();
    *reply = std::move(next);
    return 0;
}

}  // namespace ftp
