/*
 * Fills a buffer from the kernel's getrandom, looping over partial reads and retrying interrupted
 * calls; false on any other error, true once every byte is filled.
 */
#include "caldrix/client/platform/Platform.h"

#include <sys/random.h>

#include <cerrno>

namespace Caldrix {
namespace Client {

bool cx_system_random(uint8_t* buffer, size_t length)
{
    size_t filled = 0;
    while (filled < length) {
        const ssize_t got = getrandom(buffer + filled, length - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    return true;
}

} // namespace Client
} // namespace Caldrix
