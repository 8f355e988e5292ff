// The messages of an Outlook data file (.pst, through libpst), one at a time in the store's
// order: its folders depth first, each folder's messages as the store lists them. Items that
// are not mail (contacts, appointments) are passed over. The only user of libpst.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "daradiv/extract/stored_message.h"

class OutlookStoreReader {
  public:
    OutlookStoreReader();
    ~OutlookStoreReader();
    OutlookStoreReader(const OutlookStoreReader&) = delete;
    OutlookStoreReader& operator=(const OutlookStoreReader&) = delete;

    // Opens the file at path, or a store held in bytes (through an anonymous memory file).
    // False, with a Japanese reason in *error, when it is not a store libpst can read.
    bool Open(const std::string& path, std::string* error);
    bool OpenBytes(std::string_view bytes, std::string* error);

    // Tells visit each message with its number (from 1, in the order above); an item of the
    // store that cannot be read is told as unreadable (its number taken all the same, so the
    // numbers never shift with what could be read). Stops when visit returns false.
    // wanted, when set, says which messages are read whole; the others are only counted.
    struct Visitor {
        std::function<bool(uint64_t number, StoredMessage message)> message;
        std::function<bool(uint64_t number)> unreadable;
        std::function<bool(uint64_t number)> wanted;
    };
    void ForEachMessage(const Visitor& visit);

  private:
    bool OpenNamed(const std::string& name, std::string* error);

    void* file_ = nullptr;  // pst_file
    void* root_ = nullptr;  // pst_item of the message store
    int fd_ = -1;           // the file opened, or the memory file of OpenBytes
};
