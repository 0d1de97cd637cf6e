#pragma once
// The exception the file-transfer agent throws for a failed command: a code and a message of
// at most 999 characters formatted from the code's format.

#include <cstdint>
#include <exception>
#include <string>

namespace Caldrix {
namespace Client {

enum TransferErrorCode : int32_t {
    TRANSFER_INTERNAL_ERROR = 0,
    TRANSFER_COMPRESSION_ERROR = 1,
    TRANSFER_MKDIR_ERROR = 2,
    TRANSFER_FEATURE_NOT_SUPPORTED = 3,
    TRANSFER_COLUMN_INDEX_OUT_OF_RANGE = 4,
    TRANSFER_DIRECTORY_READ_ERROR = 5,
    TRANSFER_UNSUPPORTED_COMPRESSION = 6,
};

class CaldrixTransferException : public std::exception {
public:
    /// Formats the code's format with the arguments; the text is cut at 999 characters.
    CaldrixTransferException(int32_t code, ...);

    int32_t code() const { return m_code; }
    const char* what() const noexcept override { return m_message; }

private:
    int32_t m_code;
    char m_message[1000];
};

} // namespace Client
} // namespace Caldrix
