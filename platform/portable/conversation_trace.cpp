/*
 * Passes an FTP conversation to a callback, marking sent commands with "> " and received lines
 * with "< ". Sent first masks what follows PASS or ACCT, then both directions meet in Tell, which
 * converts the text and calls out under the lock. Once Close has set closed_, Tell drops its
 * lines.
 */
#include "platform/conversation_trace.h"

#include <new>

#include "platform/strings.h"

namespace platform {
namespace {

bool IsVerb(std::string_view command, std::string_view verb) {
    if (command.size() < verb.size()) return false;
    // Clearing bit 0x20 turns 'p' (0x70) into 'P' (0x50), so `verb` must be given in capitals.
    for (size_t i = 0; i < verb.size(); ++i)
        if ((command[i] & ~0x20) != verb[i]) return false;
    return command.size() == verb.size() || command[verb.size()] == ' ';
}

}  // namespace

std::string TracedCommand(std::string_view command) {
    for (std::string_view secret : {"PASS", "ACCT"})
        if (IsVerb(command, secret)) return std::string(command.substr(0, secret.size())) + " ****";
    return std::string(command);
}

void ConversationTrace::Sent(std::uint32_t connection, std::string_view command) noexcept {
    try {
        Tell(connection, "> ", TracedCommand(command));
    } catch (const std::bad_alloc&) {
        // Out of memory, the line is left out: the job goes on without it.
    }
}

void ConversationTrace::Received(std::uint32_t connection, std::string_view line) noexcept {
    Tell(connection, "< ", line);
}

void ConversationTrace::Tell(std::uint32_t connection, std::string_view marker,
                             std::string_view text) noexcept {
    try {
        WString line = WideFromUtf8(marker);
        line += WideFromUtf8(text);
        // The test of closed_ and the call share one hold of the lock, so Close waits for a
        // running callback and none starts after it returns.
        LockHolder hold(lock_);
        if (!closed_) callback_(context_, connection, line.c_str());
    } catch (const std::bad_alloc&) {
        // As in Sent: the line is left out.
    }
}

void ConversationTrace::Close() noexcept {
    LockHolder hold(lock_);
    closed_ = true;
}

}  // namespace platform
