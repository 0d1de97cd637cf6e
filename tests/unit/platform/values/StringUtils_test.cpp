/*
 * Checks cx::StringUtils helpers: splitting a URL into scheme, host and port, and the same-origin
 * rule built on it. It also covers unescaping of name patterns with wildcard detection,
 * one-character trimming, StringView::eraseBackN bounds, and parseJSON turning a parse error into
 * an incident. Each table runs in a loop with the input named in every failure message.
 */
#include "Platform/values/StringUtils.h"

#include "Platform/support/CXIncident.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using cx::StringUtils::isSameOrigin;

TEST(StringUtilsParseURL, SchemeHostAndPort)
{
    struct Case {
        const char* url;
        const char* scheme;
        const char* host;
        const char* port;
    };
    // The port comes only from a colon in the authority; a colon after ? or / is ignored. Without
    // ://, the text before the colon is the host, as in h:443. With nothing after ://, the scheme
    // text ends up as the host and the scheme stays empty.
    const Case cases[] = {
        {"https://h/p?x=1", "https", "h", ""},
        {"https://h:8443/p", "https", "h", "8443"},
        {"h:443", "", "h", "443"},
        {"https://", "", "https", ""},
        {"https://h?x=1", "https", "h", ""},
        {"https://h?a=b:c", "https", "h", ""},
        {"https://h?a=b/c", "https", "h", ""},
        {"https://h/p:1/q", "https", "h", ""},
        {"https://h:1", "https", "h", "1"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const cx::StringUtils::ParsedURL parsed = cx::StringUtils::parseURL(c.url);
        EXPECT_EQ(parsed.scheme, c.scheme) << c.url;
        EXPECT_EQ(parsed.host, c.host) << c.url;
        EXPECT_EQ(parsed.port, c.port) << c.url;
    }
}

TEST(StringUtilsSameOrigin, DefaultPortOnlyForHttpsAndCaseMatters)
{
    // An explicit 443 equals no port only for https. For http, port 80 and no port count as
    // different origins.
    EXPECT_TRUE(isSameOrigin("https://h/a", "https://h:443/b"));
    EXPECT_FALSE(isSameOrigin("http://h/a", "http://h:80/b"));
    EXPECT_TRUE(isSameOrigin("http://h/a", "http://h/b"));
    EXPECT_FALSE(isSameOrigin("https://h", "https://k"));
    // Scheme and host are compared case-sensitively.
    EXPECT_FALSE(isSameOrigin("HTTPS://h", "https://h"));
    EXPECT_FALSE(isSameOrigin("https://H", "https://h"));
    EXPECT_FALSE(isSameOrigin("https://h:8443", "https://h"));
    // A colon in the query is no port, so it cannot make two origins look alike.
    EXPECT_TRUE(isSameOrigin("https://h?next=x:443", "https://h"));
}

TEST(StringUtilsUnescapePattern, PlainNamesAndWildcards)
{
    // A backslash before _ or % makes it literal. An unescaped _ or % marks a wildcard, returns
    // true and leaves the output empty. A backslash before any other character, or at the end, is
    // kept. In \\_ the backslash pair becomes one backslash, so the _ stays a wildcard.
    const std::tuple<std::string, bool, std::string> cases[] = {
        {"ORDERS", false, "ORDERS"},
        {"MY\\_TABLE", false, "MY_TABLE"},
        {"MY_TABLE", true, ""},
        {"50\\%", false, "50%"},
        {"A%", true, ""},
        {"A\\B", false, "A\\B"},
        {"A\\", false, "A\\"},
        {"\\\\", false, "\\"},
        {"\\\"", false, "\""},
        {"\\\\_", true, ""},
        {"", false, ""},
    };
    for (const auto& [pattern, wildcard, name] : cases) {
        // Starting from stale shows the output is overwritten in every case, the empty results
        // included.
        std::string out = "stale";
        EXPECT_EQ(cx::StringUtils::unescapePattern(pattern, out), wildcard) << pattern;
        EXPECT_EQ(out, name) << pattern;
    }
}

TEST(StringUtilsTrim, RemovesEveryCopyAtOneEnd)
{
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"///a//", "a//", "///a"}, {"////", "", ""}, {"", "", ""}, {"a", "a", "a"}, {"/a/b/", "a/b/", "/a/b"}};
    for (const auto& [text, left, right] : cases) {
        std::string l = text, r = text;
        cx::StringUtils::trimLeft(l, '/');
        cx::StringUtils::trimRight(r, '/');
        EXPECT_EQ(l, left) << text;
        EXPECT_EQ(r, right) << text;
    }
}

TEST(StringViewEraseBackN, ShortensOrAsserts)
{
    const char text[] = "2021-03-04";
    const cx::StringView view(text, 10);
    EXPECT_EQ(view.eraseBackN(0).size(), 10u);
    EXPECT_EQ(view.eraseBackN(3).size(), 7u);
    // The shortened view keeps the original start pointer, so no copy of the text is made.
    EXPECT_EQ(view.eraseBackN(3).data(), text);
    EXPECT_EQ(view.eraseBackN(10).size(), 0u);
    try {
        // Erasing 11 from a 10-character view raises the assertion, whose signature names
        // eraseBackN.
        view.eraseBackN(11);
        ADD_FAILURE() << "no assertion";
    } catch (const cx::CXIncident& incident) {
        EXPECT_EQ(incident.GetParameters().at(0).GetAsUTF8(), "n has to be shorter than the string");
        EXPECT_THAT(incident.signature(), testing::HasSubstr(":cx::StringView::eraseBackN:"));
    }
}

TEST(StringUtilsParseJSON, DocumentOrIncident)
{
    const cx::SharedJsonValue document = cx::StringUtils::parseJSON(R"({"type": "fixed", "scale": 2})");
    EXPECT_EQ(document->get("type").get<std::string>(), "fixed");
    // Empty, truncated and non-JSON texts all raise an incident whose parameter is error_in_json.
    for (const std::string text : {"", "{\"type\": ", "not json"}) {
        try {
            cx::StringUtils::parseJSON(text);
            ADD_FAILURE() << "parsed: " << text;
        } catch (const cx::CXIncident& incident) {
            EXPECT_EQ(incident.GetParameters().at(0).GetAsUTF8(), "error_in_json") << text;
        }
    }
}

} // namespace
