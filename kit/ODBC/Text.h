#pragma once
// Text crossing the C interface: input from SQLCHAR (UTF-8) or SQLWCHAR (UTF-16) with its
// length convention, output into an application buffer with truncation at a character
// boundary and the full length reported.
#include "ODBC/Diagnostics.h"
#include "Support/simba_wstring.h"

#include <sql.h>

#include <algorithm>
#include <limits>

namespace Simba {
namespace ODBC {

/// Input text; `length` is SQL_NTS or a count of units. A null pointer gives a null string.
/// A negative length other than SQL_NTS raises HY090.
simba_wstring InputText(const SQLCHAR* text, SQLLEN length);
simba_wstring InputText(const SQLWCHAR* text, SQLLEN length);

/// An application's output buffer for text.
struct TextTarget {
    void* buffer = nullptr;
    SQLLEN capacity = 0;          // in the unit below
    bool wide = false;
    bool capacityInBytes = true;  // for wide buffers: the function counts bytes, not characters

    static TextTarget Ansi(void* buffer, SQLLEN bytes) { return {buffer, bytes, false, true}; }
    static TextTarget WideChars(void* buffer, SQLLEN chars) { return {buffer, chars, true, false}; }
    static TextTarget WideBytes(void* buffer, SQLLEN bytes) { return {buffer, bytes, true, true}; }
};

struct Written {
    SQLLEN length;    // the full length in the target's unit
    bool truncated;
};

/// Writes the text, null-terminated and cut at a character boundary when it does not fit.
/// A negative capacity raises HY090.
Written WriteText(const TextTarget& target, const simba_wstring& text);

template <typename Length>
void StoreLength(Length* out, SQLLEN value)
{
    if (out)
        *out = static_cast<Length>(std::min<SQLLEN>(value, std::numeric_limits<Length>::max()));
}

/// Posts the truncation warning (01004).
void PostTruncation(Diagnostics& diagnostics);

/// WriteText and StoreLength together, posting 01004 when the text was cut.
template <typename Length>
void PutText(Diagnostics& diagnostics, const TextTarget& target, const simba_wstring& text, Length* length)
{
    const Written written = WriteText(target, text);
    StoreLength(length, written.length);
    if (written.truncated)
        PostTruncation(diagnostics);
}

/// Text arguments as the exported function received them; decoded inside the dispatcher so a
/// bad length becomes a diagnostic of the handle.
struct TextIn {
    const void* text = nullptr;
    SQLLEN length = SQL_NTS;
    bool wide = false;

    simba_wstring Get() const
    {
        return wide ? InputText(static_cast<const SQLWCHAR*>(text), length)
                    : InputText(static_cast<const SQLCHAR*>(text), length);
    }
};

} // namespace ODBC
} // namespace Simba
