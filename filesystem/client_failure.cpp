/*
 * Captures the calling thread's last client error and server reply as one value, and turns such a
 * value into text for the host. The capture has to come before further client calls on that
 * thread, which may replace both.
 */
#include "filesystem/client_failure.h"

#include <string>

#include "ftpman/result_text.h"
#include "platform/internet.h"
#include "platform/strings.h"

ClientFailure LastClientFailure() {
    ClientFailure failure;
    // Read first, because fetching the reply could itself change the thread's last error.
    failure.error = platform::GetLastError();
    failure.reply = platform::GetLastResponseLine();
    return failure;
}

WString DescribeClientFailure(const ClientFailure& failure) {
    std::string words;
    if (failure.error == 0) {
        words = "there was no connection to the server";
    } else {
        const char* reason = ftpman::FindInternetErrorReason(int(failure.error));
        words = std::string(reason ? reason : "the internet client failed") + " (error " +
                std::to_string(failure.error) + ")";
    }
    WString text = platform::WideFromUtf8(words);
    if (!failure.reply.empty()) text += WS(": ") + failure.reply;
    return text;
}

WString DescribeConnectStall(const ClientFailure& failure, std::uint32_t waitMilliseconds) {
    if (failure.reply.empty()) return WString();
    // Rounds up: 1500 ms reads as 2 seconds, and 1 ms as 1 second rather than 0.
    const std::uint32_t seconds = (waitMilliseconds + 999) / 1000;
    const std::string within = "no answer within " + std::to_string(seconds) +
                               (seconds == 1 ? " second: " : " seconds: ");
    return platform::WideFromUtf8(within) + failure.reply;
}
