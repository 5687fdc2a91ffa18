/*
 * Turns each pattern into a list of steps and runs a path through them by tracking which positions
 * can be reached, without backtracking. File rules and folder rules share one ordered list, but
 * TakesFile looks only at the first kind and WalksFolder only at the second. FolderPatterns cuts
 * the root off a full remote path before it asks WalksFolder.
 */
#include "collect/path_filter.h"

#include <algorithm>

void PathFilter::Add(bool include, const WString& pattern) {
    Rule rule{include, false, {}};
    WString text = pattern;
    if (!text.empty() && text.back() == '/') {
        rule.folders = true;
        while (!text.empty() && text.back() == '/') text.pop_back();
    }
    if (!text.empty() && text.front() == '/') {
        text.erase(0, text.find_first_not_of(WCHAR('/')));
    } else {
        rule.steps.push_back({Token::Folders, 0});  // any folders above, or none
    }
    for (WString::size_type i = 0; i < text.size(); ++i) {
        const WCHAR c = text[i];
        if (c == '?') {
            rule.steps.push_back({Token::OneCharacter, 0});
        } else if (c == '*' && i + 1 < text.size() && text[i + 1] == '*') {
            while (i + 1 < text.size() && text[i + 1] == '*') ++i;
            // "**/" is any number of whole folders, none included.
            if (i + 1 < text.size() && text[i + 1] == '/') {
                ++i;
                rule.steps.push_back({Token::Folders, 0});
            } else {
                rule.steps.push_back({Token::Anything, 0});
            }
        } else if (c == '*') {
            rule.steps.push_back({Token::InName, 0});
        } else {
            rule.steps.push_back({Token::Literal, c});
        }
    }
    // An include for folders does not count: it leaves files that no rule matches still taken.
    if (include && !rule.folders) includesFiles_ = true;
    rules_.push_back(std::move(rule));
}

FolderPatterns::FolderPatterns(const WString& root, const PathFilter& filter)
    : root_(root), filter_(filter) {
    while (!root_.empty() && root_.back() == '/') root_.pop_back();
}

bool FolderPatterns::Enters(const WString& remotePath) const {
    // The patterns have no say over a path that does not begin with the root.
    if (remotePath.compare(0, root_.size(), root_) != 0) return true;
    WString path = remotePath.substr(root_.size());
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    return filter_.WalksFolder(path);
}

bool PathFilter::TakesFile(const WString& path) const {
    for (const Rule& rule : rules_)
        if (!rule.folders && Matches(rule.steps, path)) return rule.include;
    return !includesFiles_;
}

bool PathFilter::WalksFolder(const WString& path) const {
    for (const Rule& rule : rules_)
        if (rule.folders && Matches(rule.steps, path)) return rule.include;
    // Unmatched folders are walked even when files need an include, as wanted files may lie below
    // them.
    return true;
}

// The set of path positions each step can reach, one step after another:
// linear in the path for every step, whatever the stars.
bool PathFilter::Matches(const std::vector<Step>& steps, const WString& path) {
    const std::size_t n = path.size();
    std::vector<char> reached(n + 1, 0), next(n + 1, 0);
    reached[0] = 1;
    for (const Step& step : steps) {
        std::fill(next.begin(), next.end(), 0);
        bool before = false;  // a position before this one was reached
        for (std::size_t j = 0; j <= n; ++j) {
            const bool here = reached[j] != 0;
            // Reads this step's own results, so a star spreads one character at a time; InName
            // stops spreading after a slash.
            const bool fromLeft = j > 0 && next[j - 1] != 0;
            const bool slashBefore = j > 0 && path[j - 1] == '/';
            switch (step.token) {
            case Token::Literal:
                if (here && j < n && path[j] == step.character) next[j + 1] = 1;
                break;
            case Token::OneCharacter:
                if (here && j < n && path[j] != '/') next[j + 1] = 1;
                break;
            case Token::InName:
                next[j] = here || (fromLeft && !slashBefore);
                break;
            case Token::Anything:
                next[j] = here || fromLeft;
                break;
            case Token::Folders:
                // On "a/b/c", starting from position 0, this reaches 0, 2 and 4: the start of each
                // name.
                next[j] = here || (before && slashBefore);
                break;
            }
            before = before || here;
        }
        reached.swap(next);
    }
    // The steps must use up the whole path; matching only its beginning is not enough.
    return reached[n] != 0;
}
