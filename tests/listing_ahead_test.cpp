// The walk over listings fetched ahead on a pool of connections: the same
// list in the same order as over one connection, the same first listing
// error, and the listings really spread over the pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "collect/correct_file.h"
#include "collect/find_file_base.h"
#include "filesystem/connection_pool.h"
#include "filesystem/listing_ahead.h"
#include "platform/strings.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

using platform::Utf8FromWide;

// A tree of folders four deep, three to a folder, with a file in each and
// an empty folder here and there.
void WriteTree(const TempDir& site, const std::string& folder, int depth) {
    WriteFile(site / (folder + "/file.jpg"), folder);
    if (depth == 4) return;
    for (const char* name : {"a", "b b", "c"}) WriteTree(site, folder + "/" + name, depth + 1);
    std::filesystem::create_directories(site / (folder + "/empty"));
}

struct Walked {
    ResultCode result;
    DWORD firstError;
    std::vector<std::string> remotePaths;  // the list, in order
    std::set<int> listedOver;              // the server's numbers of the connections that listed
    std::multiset<std::string> listings;   // the folders listed, with repeats
    std::vector<LoggedCommand> commands;   // as the server logged them
};

Walked Walk(const TempDir& site, const std::vector<std::string>& faults, unsigned extra) {
    TempDir logDir, destination;
    TestServer server = TestServer::Pyftpd(site.path(), faults, logDir / "log");
    CFileSystemFtp own;
    EXPECT_EQ(own.Connect(server.Host()), ResultOk);
    CancelFlag cancel{0};
    CCorrectFile collector;
    const DownloadOptions options{FolderTree, 0, 0, OverwriteAlways};
    Walked walked;
    if (extra == 0) {
        walked.result = collector.CollectFiles(WS("/"), platform::WideFromUtf8(destination.path()),
                                               options, own, &cancel);
    } else {
        ConnectionPool pool(server.Host(), extra, &cancel);
        // Started as if work waited for each, and logged in before the walk
        // starts, so that they take part in it however slow the machine is:
        // TYPE I ends each login.
        pool.WorkAdded(extra);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto loggedIn = [&] {
            size_t logins = 0;
            for (const LoggedCommand& logged : LoggedCommands(logDir / "log"))
                logins += logged.command == "TYPE";
            return logins;
        };
        while (loggedIn() < 1 + extra && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ListingAhead ahead(own, pool, kMaxWalkDepth, &cancel);
        walked.result = collector.CollectFiles(WS("/"), platform::WideFromUtf8(destination.path()),
                                               options, ahead, &cancel);
    }
    walked.firstError = own.FirstListingError();
    for (const DownloadEntry& entry : collector.downloadList)
        walked.remotePaths.push_back(Utf8FromWide(entry.remotePath));
    walked.commands = LoggedCommands(logDir / "log");
    for (const LoggedCommand& logged : walked.commands) {
        if (logged.command != "MLSD") continue;
        walked.listedOver.insert(logged.connection);
        walked.listings.insert(logged.argument);
    }
    return walked;
}

TEST(ListingAhead, TheWalkFindsWhatOneConnectionFindsInTheSameOrder) {
    TempDir site;
    WriteTree(site, "", 0);
    struct Case {
        const char* label;
        std::vector<std::string> faults;
        ResultCode result = ResultOk;
    };
    const Case cases[] = {
        {"a whole tree", {}},
        {"a folder refused deep in the tree", {"fail-list=/b b/a/c"}},
        {"a folder refused early", {"fail-list=/a/a"}},
        // Past the bound of one listing: the client stops reading it, which
        // leaves that connection out of step. While the walk waits for the
        // slow /b b, the folder after it is the one listed ahead.
        {"a folder past the bound of a listing",
         {"dense-listing=" + std::to_string(MaxEntriesPerListing + 10) + ":/c",
          "slow-list=/a:1|/b b:2"},
         ResultListingTooLarge},
        // Together longer than what may wait ahead: those listed ahead are
        // cut at the bound of bytes, and the walk lists them itself.
        {"folders past what may wait ahead", {"dense-listing=150000:/a|/b b|/c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const bool refusal = !c.faults.empty() && c.faults[0].starts_with("fail-list");
        for (unsigned extra : {1u, 3u}) {
            SCOPED_TRACE(extra);
            Walked one = Walk(site, c.faults, 0);
            Walked ahead = Walk(site, c.faults, extra);
            ASSERT_FALSE(one.remotePaths.empty());
            EXPECT_EQ(one.result, c.result);
            EXPECT_EQ(ahead.remotePaths, one.remotePaths);
            EXPECT_EQ(ahead.result, one.result);
            EXPECT_EQ(ahead.firstError, one.firstError);
            EXPECT_EQ(one.firstError != 0, refusal);
            EXPECT_GT(ahead.listedOver.size(), 1u) << "listings fetched ahead";
        }
    }
}

// The walk often catches up with the listings ahead, taking the last one
// that waited: the connections list on ahead of it all the same, so that the
// walk's own connection lists few of many folders.
TEST(ListingAhead, ListingsAheadGoOnOnceTheWalkHasCaughtUpWithThem) {
    TempDir site;
    for (int top = 0; top < 10; ++top)
        for (int sub = 0; sub < 30; ++sub)
            WriteFile(site / ("t" + std::to_string(top) + "/s" + std::to_string(sub) + "/f.jpg"),
                      "x");
    TempDir logDir, destination;
    TestServer server = TestServer::Pyftpd(site.path(), {}, logDir / "log");
    CFileSystemFtp own;
    ASSERT_EQ(own.Connect(server.Host()), ResultOk);
    CancelFlag cancel{0};
    ConnectionPool pool(server.Host(), 3, &cancel);
    CCorrectFile collector;
    ListingAhead ahead(own, pool, kMaxWalkDepth, &cancel);
    ASSERT_EQ(collector.CollectFiles(WS("/"), platform::WideFromUtf8(destination.path()),
                                     {FolderTree, 0, 0, OverwriteAlways}, ahead, &cancel),
              ResultOk);
    EXPECT_EQ(collector.downloadList.size(), 300u);
    size_t listings = 0, overOwn = 0;
    for (const LoggedCommand& logged : LoggedCommands(logDir / "log")) {
        if (logged.command != "MLSD") continue;
        ++listings;
        overOwn += logged.connection == 1;  // the walk's own logged in first
    }
    EXPECT_EQ(listings, 311u);
    EXPECT_LT(overOwn, listings / 2) << "the walk listed " << overOwn << " itself";
}

// The folders changed into over connection `number` (the walk's own is the
// first to log in), in order.
std::vector<std::string> FoldersListedOver(const Walked& walked, int number) {
    std::vector<std::string> folders;
    for (const LoggedCommand& logged : walked.commands)
        if (logged.connection == number && logged.command == "CWD") folders.push_back(logged.argument);
    return folders;
}

// While the walk waits for a folder another connection lists, its own
// connection lists ahead too: here every listing of the pool's one
// connection is held up, and the walk's own lists folders the walk comes to
// only after the one it waits for, out of the walk's order. The walk finds
// what one connection finds, also where a listing the walk's own took ahead
// passes the bound of a listing, which leaves it out of step: it logs in
// again.
TEST(ListingAhead, TheWalksOwnConnectionListsAheadWhileTheWalkWaits) {
    TempDir site;
    WriteTree(site, "", 0);
    struct Case {
        std::vector<std::string> faults;
        // Whether the walk gets far enough for its own connection to be
        // seen listing ahead: a walk that a listing past the bound ends may
        // stop first, however slow the machine.
        bool showsAhead;
    };
    const Case cases[] = {
        {{"slow-list=*:0.3", "only-session=2"}, true},
        {{"slow-list=*:0.3", "only-session=2",
          "dense-listing=" + std::to_string(MaxEntriesPerListing + 10) + ":/b b/a/c"},
         false},
    };
    for (const auto& [faults, showsAhead] : cases) {
        SCOPED_TRACE(faults.back());
        Walked one = Walk(site, faults, 0);
        Walked ahead = Walk(site, faults, 1);
        EXPECT_EQ(ahead.remotePaths, one.remotePaths);
        EXPECT_EQ(ahead.result, one.result);
        EXPECT_EQ(ahead.firstError, one.firstError);
        const std::vector<std::string> walkOrder = FoldersListedOver(one, 1);
        auto place = [&](const std::string& folder) {
            return std::find(walkOrder.begin(), walkOrder.end(), folder) - walkOrder.begin();
        };
        const std::vector<std::string> own = FoldersListedOver(ahead, 1);
        bool aheadOfTheWalk = false;
        for (size_t n = 1; n < own.size(); ++n) aheadOfTheWalk |= place(own[n]) < place(own[n - 1]);
        if (showsAhead) {
            EXPECT_TRUE(aheadOfTheWalk) << "the walk's own connection listed in the walk's order only";
        }
    }
}

// Folders the walk never opens, below its depth limit, are not listed ahead either.
TEST(ListingAhead, TheDepthLimitStopsTheWalkAsOverOneConnection) {
    TempDir site;
    std::string folder;
    for (int depth = 0; depth <= kMaxWalkDepth; ++depth) {
        folder += "/d" + std::to_string(depth);
        WriteFile(site / (folder + "/file.jpg"), folder);
    }
    Walked one = Walk(site, {}, 0);
    Walked ahead = Walk(site, {}, 3);
    EXPECT_EQ(one.result, ResultTreeTooDeep);
    EXPECT_EQ(ahead.result, one.result);
    EXPECT_EQ(ahead.remotePaths, one.remotePaths);
    EXPECT_EQ(ahead.listings, one.listings) << "the same folders listed";
}

}  // namespace
