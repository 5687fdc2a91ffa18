// List building against a real FTP server on loopback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collect/correct_file.h"
#include "filesystem/file_system_ftp.h"
#include "platform/strings.h"
#include "support/file_time.h"
#include "support/scoped_env.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

using platform::Utf8FromWide;
using platform::WideFromUtf8;

struct Entry {
    std::string remotePath, localPath;
    std::uint64_t lastWrite;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& entry) {
    return out << "{" << entry.remotePath << ", " << entry.localPath << ", " << entry.lastWrite
               << "}";
}

// The collector's order is kept, so a list with the right files in the wrong order fails the
// comparison as well. Times stay full 64-bit FILETIME values.
std::vector<Entry> Entries(const CCorrectFile& collector) {
    std::vector<Entry> entries;
    for (const DownloadEntry& entry : collector.downloadList) {
        entries.push_back({Utf8FromWide(entry.remotePath), Utf8FromWide(entry.localPath),
                           FileTimeToU64(entry.remoteFindData.ftLastWriteTime)});
    }
    return entries;
}

TEST(CollectFtp, BuildsTheListFromARealServer) {
    // Nine hours east of UTC, so a file written at 23:30 UTC belongs to the next day.
    ScopedEnv zone("TZ", "JST-9");
    ScopedEnv all("LC_ALL", "C");
    // In the zone set above, 23 May 2011 23:30 UTC is 08:30 on 24 May, while 20 May 10:00 UTC is
    // 19:00 on the same day. Only the first date moves, which tells local days from UTC days
    // below.
    const long long may23At2330 = 1306193400, may20At1000 = 1305885600;
    TempDir site, destination;
    WriteFile(site / "a.jpg", "a");
    WriteFile(site / "b.txt", "b");
    WriteFile(site / "note.pdf", "n");
    // The literal is split before "d" because a hex escape takes in every hex digit that follows;
    // unsplit, "\xB6d" would be read as one escape.
    WriteFile(site / "sub dir/\xC3\xBCn\xC3\xAF c\xC3\xB6" "d\xC3\xA9.PNG", "u");
    WriteFile(site / "sub dir/deeper/d.jpg", "d");
    SetFileTime(site / "a.jpg", may23At2330);
    SetFileTime(site / "sub dir/\xC3\xBCn\xC3\xAF c\xC3\xB6" "d\xC3\xA9.PNG", may20At1000);
    SetFileTime(site / "sub dir/deeper/d.jpg", may20At1000);
    // A current local copy of a.jpg (its time and size), an older one of d.jpg.
    WriteFile(destination / "a.jpg", "A");
    // One byte and the same time as the remote file, but other content: the copy counts as current
    // by time and size alone.
    SetFileTime(destination / "a.jpg", may23At2330);
    WriteFile(destination / "sub dir/deeper/d.jpg", "local");
    SetFileTime(destination / "sub dir/deeper/d.jpg", may20At1000 - 1);

    TestServer server = TestServer::Pyftpd(site.path());
    CFileSystemFtp fileSystem;
    ASSERT_EQ(fileSystem.Connect(server.Host()), ResultOk);
    CCorrectFile collector;
    CancelFlag cancel{0};
    const std::string sep = Utf8FromWide(LOCAL_SEPARATOR);
    const std::string unicode = "\xC3\xBCn\xC3\xAF c\xC3\xB6" "d\xC3\xA9.PNG";

    const DownloadOptions newerInTree{FolderTree, OptionFilterByType, FileTypeJpg | FileTypePng,
                                      OverwriteIfNewer};
    // The destination ends in "/" here and has no trailing "/" in the second run; both expect
    // local paths with a single separator after it.
    EXPECT_EQ(collector.CollectFiles(WS("/"), WideFromUtf8(destination.path() + "/"),
                                     newerInTree, fileSystem, &cancel),
              ResultOk);
    const std::string d = destination.path() + sep;
    // a.jpg is missing because its local copy is current; d.jpg is listed because its copy is one
    // second older. The upper-case .PNG passes the PNG filter.
    EXPECT_EQ(Entries(collector),
              (std::vector<Entry>{
                  {"/sub dir/" + unicode, d + "sub dir" + sep + unicode,
                   TicksFromUnix(may20At1000)},
                  {"/sub dir/deeper/d.jpg", d + "sub dir" + sep + "deeper" + sep + "d.jpg",
                   TicksFromUnix(may20At1000)},
              }));

    // The same collector is used again, and the expected list holds nothing from the first run.
    // OverwriteAlways brings a.jpg back in spite of its current copy, and the PNG drops out of the
    // filter.
    const DownloadOptions byDay{FolderByDay, OptionFilterByType, FileTypeJpg, OverwriteAlways};
    EXPECT_EQ(collector.CollectFiles(WS("/"), WideFromUtf8(destination.path()), byDay, fileSystem,
                                     &cancel),
              ResultOk);
    EXPECT_EQ(Entries(collector),
              (std::vector<Entry>{
                  {"/a.jpg", d + "05242011" + sep + "a.jpg", TicksFromUnix(may23At2330)},
                  {"/sub dir/deeper/d.jpg", d + "05202011" + sep + "d.jpg",
                   TicksFromUnix(may20At1000)},
              }));
    EXPECT_EQ(fileSystem.FirstListingError(), 0u);
}

}  // namespace
