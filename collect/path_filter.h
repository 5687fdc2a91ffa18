// Include and exclude patterns on the paths below a job's start folder,
// tried in order: the first that matches decides. The walk asks it beside
// the type filter, for each folder before it is listed and for each file.
#ifndef FTPMAN_COLLECT_PATH_FILTER_H
#define FTPMAN_COLLECT_PATH_FILTER_H

#include <cstdint>
#include <vector>

#include "filesystem/file_system.h"
#include "platform/types.h"

class PathFilter {
public:
    // `pattern` as FilterRule describes it: `*` and `?` within a name, `**`
    // across folders, "/" first to match from the start folder on, "/" last
    // to name folders. Not empty.
    void Add(bool include, const WString& pattern);
    bool Empty() const { return rules_.empty(); }

    // `path` below the start folder, without a leading "/" ("a/b.pdf").
    bool TakesFile(const WString& path) const;
    // Whether the folder at `path` is listed at all.
    bool WalksFolder(const WString& path) const;

private:
    enum class Token : std::uint8_t { Literal, OneCharacter, InName, Anything, Folders };
    struct Step {
        Token token;
        WCHAR character;  // for Literal
    };
    struct Rule {
        bool include;
        bool folders;
        std::vector<Step> steps;
    };
    static bool Matches(const std::vector<Step>& steps, const WString& path);

    std::vector<Rule> rules_;
    bool includesFiles_ = false;  // a file rule includes: files no rule matches are left
};

// The filter's folder rules as the listings ahead of a walk from `root` ask them.
class FolderPatterns final : public IFolderChoice {
public:
    FolderPatterns(const WString& root, const PathFilter& filter);
    bool Enters(const WString& remotePath) const override;

private:
    WString root_;  // as the walk lists it: "" for "/", else "/a/b"
    const PathFilter& filter_;
};

#endif
