#pragma once
// Masking of credential-carrying HTTP header lines for the request-header log and the verbose
// dump: such a line is written as its name, ": " and "*** (masked) ***".

#include <string>
#include <string_view>

namespace cx {

inline constexpr const char* kMaskedHeaderValue = "*** (masked) ***";

/// True for a header name whose value is a credential (compared without regard to case):
/// the authorization and proxy-authorization headers, the session's tokens, cookies and the
/// storage encryption key.
bool isSecretHeaderName(std::string_view name);

/// One header line (without its line end) as it may be logged. A line starting with ':' is kept;
/// a line without a colon counts as all name.
std::string maskHeaderLine(std::string_view line);

/// A block of header lines ending in CR LF or LF each (as libcurl hands them to its debug
/// callback): every secret line masked, the line ends kept.
std::string maskHeaderBlock(std::string_view block);

} // namespace cx
