#include "platform/ftpclient/account.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/internet.h"
#include "platform/sysutil/sysutil.h"

namespace ftp {
namespace {

// A netrc file is a few lines; anything larger is not one.
constexpr off_t kMaxNetrcBytes = 1024 * 1024;

std::string NetrcPath(const std::string& chosen) {
    if (!chosen.empty()) return chosen;
    if (const char* named = std::getenv("FTPMAN_NETRC"); named && *named) return named;
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.netrc";
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return std::string(found->pw_dir) + "/.netrc";
    return "";
}

// The whole file into `text`, in one buffer sized beforehand (no copy is
// left behind by a buffer that grows).
bool ReadSecretFile(const std::string& path, SecretText* text) {
    sysutil::Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat facts;
    if (!file || fstat(file.Get(), &facts) != 0 || facts.st_size > kMaxNetrcBytes) return false;
    // A memfd or a pipe behind /proc/self/fd may not know its size: read up to the bound.
    size_t room = S_ISREG(facts.st_mode) && facts.st_size > 0 ? size_t(facts.st_size) + 1
                                                              : size_t(kMaxNetrcBytes);
    text->text.resize(room);
    size_t filled = 0;
    while (filled < room) {
        ssize_t n = sysutil::Read(file.Get(), text->text.data() + filled, room - filled);
        if (n < 0) return false;
        if (n == 0) break;
        filled += size_t(n);
    }
    // The part past the end holds zeros only: cut without wiping.
    text->text.resize(filled);
    return true;
}

}  // namespace

DWORD FindAccountPassword(std::string_view machine, std::string_view user,
                          const std::string& netrcFile, SecretText* password,
                          std::string* detail, bool* clearText) {
    if (clearText) *clearText = false;
    std::string path = NetrcPath(netrcFile);
    SecretText text;
    std::string account = std::string(user) + "@" + std::string(machine);
    if (path.empty() || !ReadSecretFile(path, &text)) {
        *detail = "no password for " + account + ": " +
                  (path.empty() ? std::string("no netrc file") : path + " cannot be read");
        return ERROR_FTPMAN_NO_PASSWORD;
    }
    if (!FindNetrcPassword(text.text, machine, user, password, clearText)) {
        *detail = "no password for " + account + " in " + path;
        return ERROR_FTPMAN_NO_PASSWORD;
    }
    return 0;
}

}  // namespace ftp
