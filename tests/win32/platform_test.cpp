// The Windows seam on its own, under Wine: host texts, threads, the lossless
// UTF-8 conversion with 16-bit wchar_t, the locale's dates and the local
// file services.
#include <cstring>

#include "collect/download_list.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/strings.h"
#include "platform/staging.h"
#include "platform/thread.h"
#include "platform/host_text.h"
#include "platform/volume.h"
#include "platform/win32/staging_native.h"
#include "platform/win32/volume_root.h"
#include "tests/win32/case_runner.h"
#include "tests/win32/job_host.h"
#include "tests/win32/test_files.h"

using namespace wintest;

namespace {

void HostTexts(Failures& failures) {
    struct Row {
        const wchar_t* text;
        bool valid;
        const wchar_t* name;
        std::uint16_t port;
    };
    // A text without a port gets 21. The ports 65535 and 65536 stand on either side of what 16
    // bits hold, and 0 is refused as well. A closing bracket may be followed by a colon and a port
    // or by nothing, so "[::1]21" is refused.
    const Row rows[] = {
        {L"ftp.example", true, L"ftp.example", 21},
        {L"ftp.example:2121", true, L"ftp.example", 2121},
        {L"192.0.2.7:65535", true, L"192.0.2.7", 65535},
        {L"[2001:db8::1]:990", true, L"2001:db8::1", 990},
        {L"[::1]", true, L"::1", 21},
        {L"2001:db8::1", true, L"2001:db8::1", 21},  // more than one colon: no port
        {L"", false, L"", 0},
        {L":21", false, L"", 0},
        {L"host:", false, L"", 0},
        {L"host:0", false, L"", 0},
        {L"host:65536", false, L"", 0},
        {L"host:21x", false, L"", 0},
        {L"[::1", false, L"", 0},
        {L"[::1]21", false, L"", 0},
        {L"[]:21", false, L"", 0},
    };
    for (const Row& row : rows) {
        WString name;
        std::uint16_t port = 0;
        const bool valid = platform::SplitHostText(std::wstring_view(row.text), &name, &port);
        EXPECT_EQUAL(failures, valid, row.valid);
        // Name and port are compared only where the text was both expected and found valid, so a
        // wrong verdict counts as one failure, and what a refused text leaves in them is not
        // tested.
        if (valid && row.valid) {
            EXPECT_EQUAL(failures, Narrow(name), Narrow(row.name));
            EXPECT_EQUAL(failures, port, row.port);
        }
    }
}

void VolumeRoots(Failures& failures) {
    struct Row {
        const wchar_t* destination;
        bool named;
        const wchar_t* root;
    };
    // The result and the root are separate answers. "Scans" and "//server/share" are accepted with
    // an empty root, while a lone "C" is refused. Where there is a root it ends with a backslash
    // even if the destination does not: "C:" gives "C:\", and "\\server" gives "\\server\".
    const Row rows[] = {
        {L"C:\\Scans\\raw", true, L"C:\\"},
        {L"C:", true, L"C:\\"},
        {L"\\\\server\\share\\a\\b", true, L"\\\\server\\share\\"},
        {L"\\\\server\\share", true, L"\\\\server\\share\\"},
        {L"\\\\server\\share\\", true, L"\\\\server\\share\\"},
        {L"\\\\server", true, L"\\\\server\\"},
        {L"\\\\server\\", true, L"\\\\server\\"},
        {L"\\\\?\\C:\\Scans", true, L"\\\\?\\C:\\"},
        {L"//server/share", true, L""},
        {L"Scans", true, L""},
        {L"C", false, L""},
        {L"", false, L""},
        {L"\\\\", false, L""},
        {L"\\\\\\\\\\", false, L""},
    };
    for (const Row& row : rows) {
        // Filled beforehand, so a call that leaves the old text in place fails the rows that
        // expect an empty root.
        WString root = L"stale";
        EXPECT_EQUAL(failures, platform::DriveOrShareRoot(row.destination, &root), row.named);
        EXPECT_EQUAL(failures, Narrow(root), Narrow(row.root));
    }
    // The volume check asks the root of what it is given, not the path itself.
    EXPECT_EQUAL(failures, platform::VolumeAnswers(L"C:\\no\\such\\folder\\yet"), true);
    // This row needs a machine without a drive Q:, just as the one before needs a drive C:.
    EXPECT_EQUAL(failures, platform::VolumeAnswers(L"Q:\\Scans"), false);
    EXPECT_EQUAL(failures, platform::VolumeAnswers(L"C"), false);
}

// Thread body whose argument is a number carried in the pointer itself, not an address. Going
// through the signed intptr_t keeps the sign, so -38 is still -38 after narrowing to 32 bits.
std::int32_t ReturnArgument(void* value) {
    return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(value));
}

// Thread body that cannot end before the event is set, so the test decides when it is running and
// when it is over.
std::int32_t WaitForEvent(void* event) {
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 7;
}

void ThreadsEndWaitAndExitCodes(Failures& failures) {
    // Negative codes come back whole; a copy outlives the original handle.
    platform::Thread ended;
    EXPECT_HOLDS(failures,
                 ended.Start(ReturnArgument, reinterpret_cast<void*>(std::intptr_t(-38))));
    EXPECT_HOLDS(failures, bool(ended));
    platform::Thread copy = ended;
    ended.Reset();
    EXPECT_HOLDS(failures, copy.Wait(10000) == platform::WaitResult::Ended);
    std::int32_t code = 0;
    EXPECT_HOLDS(failures, copy.GetExitCode(&code));
    EXPECT_EQUAL(failures, code, -38);
    // The end of a thread is a lasting state: after one wait and a read of the exit code, a wait
    // of no length still reports it.
    EXPECT_HOLDS(failures, copy.Wait(0) == platform::WaitResult::Ended);

    // A running thread: the wait runs out, and no exit code yet.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    platform::Thread running;
    EXPECT_HOLDS(failures, running.Start(WaitForEvent, release));
    // The event is still unset, so this wait has to run out however slow or fast the machine is;
    // 50 ms only sets how long that takes.
    EXPECT_HOLDS(failures, running.Wait(50) == platform::WaitResult::TimedOut);
    EXPECT_HOLDS(failures, !running.GetExitCode(&code));
    // Has to come before the next wait, because the thread blocks without a limit of its own and
    // would outlast the 10 seconds.
    SetEvent(release);
    EXPECT_HOLDS(failures, running.Wait(10000) == platform::WaitResult::Ended);
    // `code` last held -38 from the first thread, so a 7 can only have been stored by this call.
    EXPECT_HOLDS(failures, running.GetExitCode(&code) && code == 7);
    // Closed after the wait, so that the thread is no longer blocked on the handle.
    CloseHandle(release);
}

void Utf8RoundTrips(Failures& failures) {
    struct Row {
        const char* utf8;
        WString wide;
    };
    const Row rows[] = {
        {"plain", L"plain"},
        {"caf\xc3\xa9", L"caf\u00e9"},
        {"\xf0\x9f\x93\xb7", L"\U0001F4F7"},  // a surrogate pair in UTF-16
        {"latin1-\xe9", WString(L"latin1-") + wchar_t(0xDCE9)},  // a bad byte, kept
    };
    for (const Row& row : rows) {
        // Both directions are checked against the table, so two conversions with matching errors
        // cannot cancel each other out.
        EXPECT_HOLDS(failures, platform::WideFromUtf8(row.utf8) == row.wide);
        EXPECT_EQUAL(failures, platform::Utf8FromWide(row.wide), std::string(row.utf8));
    }
}

void LocaleDates(Failures& failures) {
    // The tests run in the en-US locale.
    WString format;
    EXPECT_HOLDS(failures, platform::GetShortDateFormat(&format));
    EXPECT_EQUAL(failures, Narrow(format), std::string("M/d/yyyy"));
    struct Row {
        SYSTEMTIME date;
        const wchar_t* picture;
        bool formatted;
        const wchar_t* text;
    };
    // SYSTEMTIME starts with year, month, day of the week and day, so {2011, 5, 0, 3} is 3 May and
    // the 0 is only the weekday. The first two rows differ in the picture alone, which shows that
    // the picture sets the order. Month 13 is no date and must be refused.
    const Row rows[] = {
        {{2011, 5, 0, 3, 0, 0, 0, 0}, L"MMddyyyy", true, L"05032011"},
        {{2011, 5, 0, 3, 0, 0, 0, 0}, L"ddMMyyyy", true, L"03052011"},
        {{2011, 12, 0, 31, 23, 59, 0, 0}, L"yyyyMM", true, L"201112"},
        {{2011, 13, 0, 3, 0, 0, 0, 0}, L"MMddyyyy", false, L""},
    };
    for (const Row& row : rows) {
        // The refused row expects an empty text, so a failing call must clear what was there.
        WString text = L"left over";
        EXPECT_EQUAL(failures, platform::FormatDate(row.date, row.picture, &text), row.formatted);
        EXPECT_EQUAL(failures, Narrow(text), Narrow(row.text));
    }
}

void LocalFileServices(Failures& failures) {
    const std::wstring base = NewFolder(L"platform");
    // A file is staged as "~QVR_" and a number of its own in a private folder
    // of the temporary folder, which goes with what it holds; two files of
    // one name from two folders get two staged files.
    WString staged;
    {
        // The area lives only in this block; the check after it relies on its destructor having
        // run. The staged files are declared later and so are destroyed before it.
        platform::StagingArea area(base);
        platform::StagedFile file, sameName;
        WString reason;
        EXPECT_HOLDS(failures, area.Stage(base + L"photo.jpg", &file, &reason));
        EXPECT_HOLDS(failures, area.Stage(base + L"sub\\photo.jpg", &sameName, &reason));
        // Copied out, because the path is needed after the staged file is gone.
        staged = file.native()->path;
        const WString other = sameName.native()->path;
        WCHAR temp[MAX_PATH];
        const DWORD length = GetTempPathW(MAX_PATH, temp);
        EXPECT_HOLDS(failures, staged.compare(0, length, temp) == 0);
        // Index of the first character of the file name: in "C:\T\d\~QVR_1" the last backslash is
        // at 6, so this is 7, and the first 7 characters are the folder with its backslash.
        const std::size_t folderEnd = staged.rfind(L'\\') + 1;
        EXPECT_HOLDS(failures, staged.compare(folderEnd, 5, L"~QVR_") == 0);
        EXPECT_HOLDS(failures, staged.find(L"photo") == WString::npos);
        EXPECT_HOLDS(failures, other != staged &&
                                   other.compare(0, folderEnd, staged, 0, folderEnd) == 0);
        // Starts at 1, so the expected 0 must have been stored by the call: a staged file that
        // does not exist yet counts as empty, not as an error.
        std::uint64_t size = 1;
        EXPECT_HOLDS(failures, file.Size(&size) && size == 0);  // the client makes it
        EXPECT_HOLDS(failures, WriteFile(staged, "fetched", 0));
        EXPECT_HOLDS(failures, file.Size(&size) && size == 7);
        // Truncate is expected to leave no file at all, not one of zero bytes.
        EXPECT_HOLDS(failures, file.Truncate() && !Exists(staged));
    }
    EXPECT_HOLDS(failures, !Exists(staged.substr(0, staged.rfind(L'\\'))));

    // A probe is a new, empty file with the prefix, in the folder asked.
    WString probe;
    EXPECT_HOLDS(failures, platform::CreateProbeFile(base, L"~QV", &probe));
    EXPECT_HOLDS(failures, probe.compare(0, base.size() + 3, base + L"~QV") == 0);
    EXPECT_EQUAL(failures, ReadFile(probe), std::string());
    EXPECT_HOLDS(failures, platform::RemoveFile(probe));
    EXPECT_HOLDS(failures, platform::RemoveFile(probe));  // already gone: no error

    // Only the last-write time is set, and read back exactly.
    const std::wstring file = base + L"stamped.bin";
    EXPECT_HOLDS(failures, WriteFile(file, "stamp", 1306108800));
    // A FILETIME counts steps of 100 ns, and this value is not a whole number of milliseconds, so
    // rounding to seconds or milliseconds on the way would show.
    const FILETIME stamp = U64ToFileTime(0x01CC2F6B2A9C1234ull);
    EXPECT_HOLDS(failures, platform::SetLastWriteTime(file, stamp));
    FILETIME read{};
    EXPECT_HOLDS(failures, platform::GetLastWriteTime(file, &read));
    EXPECT_EQUAL(failures, FileTimeToU64(read), FileTimeToU64(stamp));
    EXPECT_EQUAL(failures, ReadFile(file), std::string("stamp"));
    EXPECT_HOLDS(failures, !platform::GetLastWriteTime(base + L"missing", &read));

    // The folder chain is made through the ANSI path.
    const std::wstring chain = base + L"a\\b\\c\\";
    platform::MakeSureDirectoryPathExists(chain);
    // The attribute bit alone proves nothing: for a missing path GetFileAttributesW returns
    // INVALID_FILE_ATTRIBUTES, which has all bits set, the directory bit too. Exists rules that
    // out.
    EXPECT_HOLDS(failures, (GetFileAttributesW(chain.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                              Exists(chain));

    EXPECT_HOLDS(failures, platform::VolumeAnswers(L"C:\\"));
    EXPECT_HOLDS(failures, !platform::VolumeAnswers(L"Q:\\"));
}

// The compact download list with Windows paths: folders end at a backslash.
void DownloadListWithWindowsPaths(Failures& failures) {
    struct Row {
        const wchar_t* remote;
        const wchar_t* local;
    };
    // Neighbouring rows share a local folder or change it, and two remote folders lead to the same
    // local path. "y.txt" is stored as "z.txt", so the local name cannot be derived from the
    // remote one. The last row has forward slashes only, which must come back unchanged.
    const Row rows[] = {
        {L"/a.jpg", L"C:\\dest\\a.jpg"},
        {L"/sub/b c.png", L"C:\\dest\\sub\\b c.png"},
        {L"/sub/d.png", L"C:\\dest\\20110520\\d.png"},
        {L"/other/d.png", L"C:\\dest\\20110520\\d.png"},
        {L"/x/y.txt", L"\\\\server\\share\\z.txt"},
        {L"/x/slash.txt", L"C:/dest/slash.txt"},
    };
    DownloadList list;
    for (const Row& row : rows) {
        DownloadEntry entry{row.remote, row.local, {}};
        entry.remoteFindData.nFileSizeLow = 7;
        list.push_back(entry);
    }
    EXPECT_EQUAL(failures, list.size(), std::size(rows));
    // Bounded by both lengths, so a list of the wrong size is reported above without reading past
    // either end.
    for (std::size_t i = 0; i < list.size() && i < std::size(rows); ++i) {
        const DownloadEntry entry = list[i];
        EXPECT_EQUAL(failures, Narrow(entry.remotePath), Narrow(rows[i].remote));
        EXPECT_EQUAL(failures, Narrow(entry.localPath), Narrow(rows[i].local));
        const std::wstring remote = rows[i].remote;
        // No row sets cFileName when the entry is added; the list is expected to supply it from
        // the remote path, "b c.png" for "/sub/b c.png".
        EXPECT_EQUAL(failures, Narrow(entry.remoteFindData.cFileName),
                     Narrow(remote.substr(remote.rfind(L'/') + 1)));
        EXPECT_EQUAL(failures, entry.remoteFindData.nFileSizeLow, DWORD(7));
    }
}

}  // namespace

int main() {
    return RunCases({
        {"host texts: name, port, bracketed IPv6", HostTexts},
        {"drive and share roots, and the volume check on them", VolumeRoots},
        {"threads: timed waits and exit codes", ThreadsEndWaitAndExitCodes},
        {"UTF-8 round trips with 16-bit wchar_t", Utf8RoundTrips},
        {"the locale's short date and pictures", LocaleDates},
        {"staging, probe, file times, folder chain, volumes", LocalFileServices},
        {"the download list keeps Windows paths whole", DownloadListWithWindowsPaths},
    });
}
