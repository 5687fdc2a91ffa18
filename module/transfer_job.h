// One accepted download request, run on the job's thread from its first
// notification to its last.
#ifndef FTPMAN_MODULE_TRANSFER_JOB_H
#define FTPMAN_MODULE_TRANSFER_JOB_H

#include <cstdint>

class CFtpMan;

// The job thread's procedure; its argument is the manager.
std::int32_t JobThreadProc(void* manager);

void RunJob(CFtpMan& manager);

// Whether the calling thread runs a job of `manager` that still uses it: a
// host's handler called there must not wait for that job.
bool IsJobThreadOf(const CFtpMan& manager);

#endif
