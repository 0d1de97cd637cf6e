/*
 * Checks how header lines are masked for logs. When a line's name matches a secret header name,
 * whatever its case, only the name is kept, followed by a fixed mask; a bare name gains the colon.
 * Near matches such as "Authorizations", an empty name and ordinary headers pass unchanged.
 */
#include "Platform/http/HeaderMask.h"

#include <gtest/gtest.h>

namespace {

TEST(HeaderMask, SecretLinesShowOnlyTheirName)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Authorization: Caldrix Token=\"abc\"", "Authorization: *** (masked) ***"},
        {"authorization: Basic dXNlcjpwYXNz", "authorization: *** (masked) ***"},
        {"Proxy-Authorization: Basic dXNlcjpwYXNz", "Proxy-Authorization: *** (masked) ***"},
        {"Cookie: session=1", "Cookie: *** (masked) ***"},
        {"masterToken: m", "masterToken: *** (masked) ***"},
        {"IDTOKEN:x", "IDTOKEN: *** (masked) ***"},
        {"x-amz-server-side-encryption-customer-key: k", "x-amz-server-side-encryption-customer-key: *** (masked) ***"},
        {"token", "token: *** (masked) ***"},
        {":x", ":x"},
        {"Accept: application/json", "Accept: application/json"},
        {"Authorizations: a", "Authorizations: a"},
    };
    // The streamed line names the failing case.
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(cx::maskHeaderLine(line), expected) << line;
}

TEST(HeaderMask, BlocksKeepTheirLineEnds)
{
    // A block mixes CRLF and LF endings; each line keeps its own ending and the blank line is
    // preserved.
    EXPECT_EQ(cx::maskHeaderBlock("POST /a HTTP/1.1\r\nAuthorization: secret\r\nCookie: c\nAccept: */*\r\n\r\n"),
              "POST /a HTTP/1.1\r\nAuthorization: *** (masked) ***\r\nCookie: *** (masked) ***\nAccept: */*\r\n\r\n");
}

} // namespace
