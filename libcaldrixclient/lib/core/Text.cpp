#include "caldrix/core/Connection.h"

#include "caldrix/core/Memory.h"

#include <cstring>

bool cx_set_text(char** slot, const char* text)
{
    CX_FREE(*slot);
    *slot = nullptr;
    if (!text) {
        return true;
    }
    size_t length = std::strlen(text);
    *slot = static_cast<char*>(CX_MALLOC(length + 1));
    if (!*slot) {
        return false;
    }
    std::memcpy(*slot, text, length + 1);
    return true;
}

void cx_wipe_text(char** slot)
{
    if (!*slot) {
        return;
    }
    // Through a volatile pointer, so that the stores are not dropped as dead before the free.
    volatile char* bytes = *slot;
    size_t length = std::strlen(*slot);
    for (size_t i = 0; i <= length; ++i) {
        bytes[i] = '\0';
    }
    CX_FREE(*slot);
    *slot = nullptr;
}
