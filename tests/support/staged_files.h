// Staged files for the tests, made as the download loop makes them.
#ifndef FTPMAN_TESTS_SUPPORT_STAGED_FILES_H
#define FTPMAN_TESTS_SUPPORT_STAGED_FILES_H

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/staging.h"

// A file staged in `area` for `localPath`, holding `content`; not open
// (IsOpen false) when it could not be staged or written.
platform::StagedFile StageFile(platform::StagingArea& area, const std::string& localPath,
                               const std::string& content);

// Whether the staged `file` holds exactly `content`.
::testing::AssertionResult StagedHolds(const platform::StagedFile& file,
                                       const std::string& content);

// Places `file` at `to`; true when it now stands there.
bool Placed(HWND window, UINT message, platform::StagedFile& file, const WString& to,
            bool noConfirmation);

// Stages a file for `localPath` (in an area at its own folder), lets `fill`
// write it, and when that succeeds places it there, over anything. True when
// it was placed. Nothing staged outlives the call.
bool StageAndPlace(const std::string& localPath,
                   const std::function<bool(platform::StagedFile&)>& fill);

#endif
