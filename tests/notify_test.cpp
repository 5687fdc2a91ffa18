/*
 * Checks how notifications reach a host window through its message queue. PostProgress takes a
 * NotifyTarget, limits the value to 0 to 100, stores it with ResultOk in the target and posts it;
 * PostNotification posts a code and a value directly. A ftpman::MessageWindow plays the host, and
 * NextMessage takes the messages off it in turn.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>

#include "ftpman/message_window.h"
#include "notify/notify_target.h"
#include "platform/window.h"

namespace {

constexpr UINT kMessage = 0x8123;

// Does not wait: a zero timeout suffices because the tests post before they call it.
ftpman::HostMessage NextMessage(ftpman::MessageWindow& window) {
    ftpman::HostMessage message;
    EXPECT_TRUE(window.WaitFor(&message, std::chrono::milliseconds(0)));
    return message;
}

TEST(PostProgress, ClampsStoresAndPosts) {
    struct Case {
        std::int32_t given, posted;
    } cases[] = {{150, 100}, {-5, 0}, {42, 42}, {100, 100}, {0, 0}, {INT_MAX, 100}, {INT_MIN, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // Window and target are new for each case, so the check for a second message sees only
        // this call's.
        ftpman::MessageWindow window;
        NotifyTarget target;
        target.window = window.Handle();
        target.message = kMessage;
        target.result = ResultBusy;  // a code the host stored meanwhile
        PostProgress(target, c.given);
        EXPECT_EQ(target.result.load(), ResultOk);
        EXPECT_EQ(target.percent.load(), c.posted);
        ftpman::HostMessage message = NextMessage(window);
        EXPECT_EQ(message.kind, ftpman::HostMessage::Notification);
        EXPECT_EQ(message.message, kMessage);
        EXPECT_EQ(message.wParam, WPARAM(NotifyProgress));
        EXPECT_EQ(message.lParam, LPARAM(c.posted));
        EXPECT_FALSE(window.TryGet(&message)) << "one notification per call";
    }
}

TEST(PostNotification, ArrivesInOrderWithTheHostsMessage) {
    ftpman::MessageWindow window;
    PostNotification(window.Handle(), kMessage, NotifyStarted, 0);
    PostNotification(window.Handle(), kMessage, NotifyFailed, 75);
    ftpman::HostMessage first = NextMessage(window);
    ftpman::HostMessage second = NextMessage(window);
    EXPECT_EQ(first.message, kMessage);
    EXPECT_EQ(first.wParam, WPARAM(NotifyStarted));
    EXPECT_EQ(first.lParam, 0);
    EXPECT_EQ(second.wParam, WPARAM(NotifyFailed));
    EXPECT_EQ(second.lParam, 75);
}

TEST(PostMessageW, WithoutAWindowNothingIsQueued) {
    EXPECT_FALSE(platform::PostMessageW(nullptr, kMessage, NotifyStarted, 0));
    // Even with no window to post to, the percentage is stored, so a host that polls the target
    // sees 42.
    NotifyTarget target;  // no window yet
    PostProgress(target, 42);
    EXPECT_EQ(target.percent.load(), 42);
}

}  // namespace
