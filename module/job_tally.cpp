/*
 * Gathers one job's outcome and later copies it into the host's records. Start comes first and
 * decides whether anything is kept; then Downloaded or DryRan accounts for the list, and Ended
 * adds the result. When no tally was asked for, the writing calls do nothing and the reading calls
 * answer ResultNotAskedFor.
 */
#include "module/job_tally.h"

#include <cstddef>
#include <utility>

namespace {

// A C host lays the records out itself, as the SDK's README gives them for
// 32-bit Windows.
static_assert(sizeof(void*) != 4 ||
              (offsetof(JobTally, failureReason) == 36 && sizeof(JobTally) == 40 &&
               offsetof(UncopiedFile, remotePath) == 8 && sizeof(UncopiedFile) == 20));

constexpr WCHAR kNoText[] = WS("");

}  // namespace

// The assignment also clears the asked mark, so that is set after it.
void KeptTally::Start(bool asked) {
    *this = KeptTally();
    asked_ = asked;
}

void KeptTally::Downloaded(const DownloadList& list, DownloadReport& report,
                           ResultCode loopResult) {
    if (!asked_) return;
    listed_ = std::uint32_t(list.size());
    copied_ = report.copied;
    uncopied_ = std::move(report.uncopied);
    // Copied and uncopied files together are those that had their turn, and they lead the list.
    // With 10 listed, 6 copied and 1 uncopied, indexes 7 to 9 were not reached. The total comes
    // from the member because the report's records have just been moved out.
    NotReachedFrom(list, copied_ + uncopied_.Total(), loopResult, kNotReachedReason);
}

void KeptTally::DryRan(const DownloadList& list, ResultCode result) {
    if (!asked_) return;
    listed_ = std::uint32_t(list.size());
    uncopied_.SetNaming(true);
    NotReachedFrom(list, 0, result, kDryRunReason);
}

void KeptTally::NotReachedFrom(const DownloadList& list, std::size_t index, ResultCode code,
                               const WString& reason) {
    // Names files while there is room, then counts the rest in one step, so a long list costs no
    // more text than the bound allows.
    for (; index < list.size() && uncopied_.NamesNext(); ++index) {
        const DownloadEntry entry = list[index];
        uncopied_.Add(UncopiedNotReached, code, entry.remotePath, entry.localPath, reason);
    }
    if (index < list.size())
        uncopied_.AddUnnamed(UncopiedNotReached, std::uint32_t(list.size() - index));
}

void KeptTally::Ended(ResultCode result, const WString& failureReason) {
    if (!asked_) return;
    result_ = result;
    // A success or a cancellation leaves the reason empty.
    if (result != ResultOk && result != ResultCancelled) failureReason_ = failureReason;
}

void KeptTally::Empty(JobTally* tally) {
    *tally = JobTally{};
    // Points at a static empty string, so a host can read the text without a null check.
    tally->failureReason = kNoText;
}

void KeptTally::Empty(UncopiedFile* file) {
    *file = UncopiedFile{0, ResultOk, kNoText, kNoText, kNoText};
}

ResultCode KeptTally::Read(JobTally* tally) const {
    Empty(tally);
    if (!asked_) return ResultNotAskedFor;
    tally->result = result_;
    tally->listed = listed_;
    tally->copied = copied_;
    tally->notFetched = uncopied_.Count(UncopiedNotFetched);
    tally->notPlaced = uncopied_.Count(UncopiedNotPlaced);
    tally->kept = uncopied_.Count(UncopiedKept);
    tally->notReached = uncopied_.Count(UncopiedNotReached);
    tally->named = std::uint32_t(uncopied_.Named().size());
    tally->unnamed = uncopied_.Unnamed();
    // The tally still owns this text: the pointer holds until the next Start or the manager's end.
    tally->failureReason = failureReason_.c_str();
    return ResultOk;
}

ResultCode KeptTally::ReadFile(std::uint32_t index, UncopiedFile* file) const {
    Empty(file);
    if (!asked_) return ResultNotAskedFor;
    // The index runs over the named files only; unnamed ones are in the counts but cannot be read
    // here.
    if (index >= uncopied_.Named().size()) return ResultInvalidArgument;
    const UncopiedRecord& record = uncopied_.Named()[index];
    *file = UncopiedFile{record.kind, record.code, record.remotePath.c_str(),
                         record.localPath.c_str(), record.reason.c_str()};
    return ResultOk;
}
