// The listings of a connection: a folder changed into and listed there,
// read as its entries are taken.
#include <new>

#include "platform/ftpclient/connection.h"
#include "platform/internet.h"

namespace ftp {
namespace {

bool IsPermanentNegative(int code) { return code >= 500 && code < 600; }

// How much of a listing left before its end is read on to keep the
// connection in step; past it, the connection is given up.
constexpr std::size_t kMostDrained = 256 * 1024;

// Parses a listing as it arrives; stops the transfer once the records are full.
class ListingSink final : public DataSink {
public:
    explicit ListingSink(ListingRecords* records) : records_(records) {}
    DWORD Take(std::string_view data) override {
        if (records_->Take(data)) return 0;
        return ERROR_INTERNET_OPERATION_CANCELLED;  // List tells this stop by Full()
    }

private:
    ListingRecords* records_;
};

// What is left of a listing nobody reads any more, counted and dropped.
class DrainSink final : public DataSink {
public:
    DWORD Take(std::string_view data) override {
        drained += data.size();
        return 0;
    }
    std::size_t drained = 0;
};

}  // namespace

DWORD Connection::List(std::string_view folder, ListingRecords* records, std::uint64_t* serial) {
    failedReply_.clear();
    AbandonListing();
    *serial = ++listingSerial_;
    if (!IsSafeArgument(folder)) return ERROR_INVALID_PARAMETER;
    if (DWORD unusable = Unusable()) return unusable;
    DWORD error;
    try {
        error = ListSteps(folder, records);
    } catch (const std::bad_alloc&) {
        listing_.reset();
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    // A listing still open settles when it ends.
    return listing_ ? error : Settle(error);
}

DWORD Connection::ChangeFolder(std::string_view folder) {
    folder_.clear();
    Reply reply;
    if (DWORD error = Exchange(std::string("CWD ").append(folder), &reply, kFolderChanged))
        return error;
    // A folder that is missing, or a file: named by the server's words.
    if (reply.code >= 300) return Refused(reply);
    folder_ = folder;
    return 0;
}

DWORD Connection::ListSteps(std::string_view folder, ListingRecords* records) {
    // In the folder, the listing command names no path: a server may split
    // it at spaces, read a leading dash as options or expand its globs. A
    // folder already current is not changed into again; where the server
    // reads two commands from one write, CWD goes with the passive command.
    std::string_view changeInto;
    if (!folder.empty() && folder != folder_) {
        if (conversation_->ReadsTwo())
            changeInto = folder;
        else if (DWORD error = ChangeFolder(folder))
            return error;
    }
    if (!mlsd_) return ListWith("LIST", records, nullptr, changeInto);
    int refusal = 0;
    DWORD error = ListWith("MLSD", records, &refusal, changeInto);
    if (!IsPermanentNegative(refusal)) return error;
    // Offered in FEAT, then refused: this server lists with LIST.
    mlsd_ = false;
    failedReply_.clear();
    return ListWith("LIST", records, nullptr, {});  // in the folder by now
}

DWORD Connection::ListWith(std::string_view command, ListingRecords* records, int* refusal,
                           std::string_view changeInto) {
    *records = ListingRecords(command == "MLSD");  // parsed in the form of the command sent
    ListingSink sink(records);
    DataTransfer transfer;
    if (DWORD error = BeginTransfer(command, sink, 0, refusal, &transfer, {}, changeInto))
        return error;
    listing_ = std::move(transfer);
    return ReadListing(records);
}

DWORD Connection::ListMore(std::uint64_t serial, ListingRecords* records) {
    if (serial != listingSerial_ || !listing_) return ERROR_INTERNET_CONNECTION_ABORTED;
    DWORD error;
    try {
        error = ReadListing(records);
    } catch (const std::bad_alloc&) {
        listing_.reset();
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    return listing_ ? error : Settle(error);
}

DWORD Connection::ReadListing(ListingRecords* records) {
    ListingSink sink(records);
    DWORD error = 0;
    bool ended = false;
    while (error == 0 && !ended && !records->HasEntries() && !records->Full())
        error = ReceiveData(*listing_, sink, /*oneReceive=*/true, &ended);
    if (records->Full()) {
        // Cut at its bound: handed out as far as it was read; the transfer
        // is left unfinished, so the connection takes no more commands.
        listing_.reset();
        conversation_->LoseStep();
        return 0;
    }
    if (error == 0 && ended) {
        records->Finish();
        error = FinishTransfer(*listing_);
    }
    if (error != 0 || ended) listing_.reset();
    return error;
}

void Connection::EndListing(std::uint64_t serial) {
    if (serial == listingSerial_) AbandonListing();
}

void Connection::AbandonListing() {
    if (!listing_) return;
    // Most listings left early have arrived whole already: their end is read
    // and the connection stays in step.
    DrainSink sink;
    DWORD error = 0;
    bool ended = false;
    try {
        while (error == 0 && !ended && sink.drained < kMostDrained)
            error = ReceiveData(*listing_, sink, /*oneReceive=*/true, &ended);
        if (error == 0 && ended) error = FinishTransfer(*listing_);
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    listing_.reset();
    if (error != 0 || !ended) conversation_->LoseStep();
}

}  // namespace ftp
