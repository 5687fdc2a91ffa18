// Reading a listed record.
#ifndef FTPMAN_COLLECT_FIND_RECORD_H
#define FTPMAN_COLLECT_FIND_RECORD_H

#include "platform/types.h"

// The record's name up to its terminator, never past the end of its array.
WString FileNameOf(const WIN32_FIND_DATAW& record);

#endif
