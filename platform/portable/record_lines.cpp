/*
 * Cuts blocks at each LF and carries an unfinished tail over to the next block.
 */
#include "platform/portable/record_lines.h"

namespace platform {

void RecordLines::Take(std::string_view block) {
    for (size_t end; (end = block.find('\n')) != std::string_view::npos;) {
        if (pending_.empty()) {
            line_(block.substr(0, end));
        } else {
            pending_.append(block.substr(0, end));
            // The view points into pending_, cleared next, so the callback must not keep it.
            line_(pending_);
            pending_.clear();
        }
        block.remove_prefix(end + 1);
    }
    pending_.append(block);
}

}  // namespace platform
