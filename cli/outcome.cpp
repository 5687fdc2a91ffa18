#include "cli/outcome.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "ftpman/result_text.h"

namespace cli {
namespace {

bool IsWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Whether `word` stands in `text` as a word of its own ("SSL/TLS", not "tlsnotes").
bool HasWord(std::string_view text, std::string_view word) {
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const size_t end = at + word.size();
        if ((at == 0 || !IsWordCharacter(text[at - 1])) &&
            (end == text.size() || !IsWordCharacter(text[end])))
            return true;
    }
    return false;
}

// The words of `reply` in lower case, less the paths it names ("550 /tls/a: no such file").
std::string WordsBesidePaths(std::string_view reply) {
    std::string words;
    size_t start = 0;
    while (start < reply.size()) {
        size_t end = reply.find(' ', start);
        if (end == std::string_view::npos) end = reply.size();
        if (reply[start] != '/') words.append(reply.substr(start, end - start)).push_back(' ');
        start = end + 1;
    }
    for (char& c : words) c = char(std::tolower(static_cast<unsigned char>(c)));
    return words;
}

// The text of the server's reply in `reason`, from its code on: a refusal
// that can mean "encrypt first"; "" when there is none.
std::string_view RefusalReply(std::string_view reason) {
    for (std::string_view code : {"421 ", "522 ", "530 ", "534 ", "550 "}) {
        for (size_t at = reason.find(code); at != std::string_view::npos;
             at = reason.find(code, at + 1))
            if (at == 0 || reason[at - 1] == ' ') return reason.substr(at + code.size());
    }
    return {};
}

}  // namespace

std::string ClosingLine(ResultCode result, const std::string& cause,
                        std::optional<FileTally> tally) {
    ftpman::ResultDescription description = ftpman::DescribeResult(result);
    std::string why = cause.empty() ? description.explanation : cause;
    // A job that succeeded while files were lost must not read as a success.
    // Files kept by the answer are no loss, and are told apart.
    if (result == ResultOk && tally && tally->copied < tally->listed) {
        const std::uint32_t kept = std::min(tally->kept, tally->listed - tally->copied);
        const std::uint32_t lost = tally->listed - tally->copied - kept;
        const std::string of = " of " + std::to_string(tally->listed) +
                               (tally->listed == 1 ? " file" : " files");
        const std::string keptWords = kept == 1 ? " was kept as it stood, as answered"
                                                : " were kept as they stood, as answered";
        if (lost == 0)
            why = std::to_string(kept) + of + keptWords;
        else
            why = std::to_string(lost) + of + (lost == 1 ? " was" : " were") +
                  " not copied (named above)" + (kept > 0 ? "; " + std::to_string(kept) + keptWords : "");
    }
    if (result == ResultOk && tally && tally->foldersNotListed > 0) {
        const std::string folders = std::to_string(tally->foldersNotListed) +
                                    (tally->foldersNotListed == 1 ? " folder" : " folders") +
                                    " could not be listed (named above), their files not reached";
        why = tally->copied < tally->listed ? folders + "; " + why : folders;
    }
    std::string line = "result " + std::to_string(result) + " " + description.name + ": " + why;
    if (line.back() != '.') line += '.';
    if (tally) {
        line += " Copied " + std::to_string(tally->copied) + " of " +
                std::to_string(tally->listed) + (tally->listed == 1 ? " file." : " files.");
    }
    return line;
}

ExitStatus ExitStatusFor(ResultCode result, bool anyFileLost) {
    if (anyFileLost) return ExitFailed;
    if (result == ResultOk) return ExitOk;
    return result == ResultCancelled ? ExitCancelled : ExitFailed;
}

std::string EncryptionHint(const std::string& reason) {
    const std::string reply = WordsBesidePaths(RefusalReply(reason));
    // "encrypt" in any word: encryption, encrypted, unencrypted.
    if (!HasWord(reply, "tls") && !HasWord(reply, "ssl") &&
        reply.find("encrypt") == std::string::npos)
        return "";
    return "the server asks for encryption: try --tls required";
}

}  // namespace cli
