/*
 * Masks header lines whose name is a credential, so that logs show the name but not the value. A
 * name is compared without regard to case against a fixed list; a matching line is rebuilt as the
 * name, ": " and the mask text. maskHeaderBlock splits a block after each LF and strips the
 * trailing CR and LF before masking each line. It then puts those line ends back unchanged, so the
 * block keeps its layout.
 */
#include "Platform/http/HeaderMask.h"

#include <strings.h>

namespace cx {

namespace {
constexpr std::string_view kSecretNames[] = {
    "Authorization", "masterToken", "token", "idToken", "x-amz-server-side-encryption-customer-key",
    "Proxy-Authorization", "Cookie", "Set-Cookie",
};
} // namespace

bool isSecretHeaderName(std::string_view name)
{
    for (std::string_view secret : kSecretNames) {
        // The sizes are checked first so that strncasecmp compares whole names: "token" matches
        // "TOKEN" but not "tokens" or "idTokenX".
        if (name.size() == secret.size() && strncasecmp(name.data(), secret.data(), name.size()) == 0)
            return true;
    }
    return false;
}

std::string maskHeaderLine(std::string_view line)
{
    const size_t colon = line.find(':');
    // A line opening with ':' has an empty name, which no list entry can match, so it is kept as
    // it is.
    if (colon == 0)
        return std::string(line);
    // Without a colon the whole line is the name, so a bare "Cookie" line is still masked;
    // "Cookie: a=b" becomes "Cookie: *** (masked) ***".
    const std::string_view name = colon == std::string_view::npos ? line : line.substr(0, colon);
    if (!isSecretHeaderName(name))
        return std::string(line);
    std::string masked(name);
    masked += ": ";
    masked += kMaskedHeaderValue;
    return masked;
}

std::string maskHeaderBlock(std::string_view block)
{
    std::string out;
    out.reserve(block.size());
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find('\n', start);
        end = end == std::string_view::npos ? block.size() : end + 1;
        std::string_view line = block.substr(start, end - start);
        size_t bodyLength = line.size();
        while (bodyLength > 0 && (line[bodyLength - 1] == '\n' || line[bodyLength - 1] == '\r'))
            --bodyLength;
        out += maskHeaderLine(line.substr(0, bodyLength));
        out.append(line.substr(bodyLength));
        start = end;
    }
    return out;
}

} // namespace cx
