// Why a call to the server failed, as the internet client told it, and the
// same in words for the host.
#ifndef FTPMAN_FILESYSTEM_CLIENT_FAILURE_H
#define FTPMAN_FILESYSTEM_CLIENT_FAILURE_H

#include "platform/types.h"

struct ClientFailure {
    DWORD error = 0;  // the client's error number; 0: no call was made (no connection)
    WString reply;    // the last line of the server's reply behind it, when there was one
};

// The failure of the call that just failed on the calling thread.
ClientFailure LastClientFailure();

// "the server refused the request (error 12003): 550 No such file."
WString DescribeClientFailure(const ClientFailure& failure);

// "no answer within 10 seconds: 127.0.0.1 port 2121 sent no greeting"; empty
// when the client did not say where the connect stopped.
WString DescribeConnectStall(const ClientFailure& failure, std::uint32_t waitMilliseconds);

#endif
