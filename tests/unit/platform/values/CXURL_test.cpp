/*
 * Tests how cx::CXURL parses text into scheme, user, host, port, path, ordered query parameters
 * and fragment, and the exact messages for refused text. It also tests text built from setters and
 * the cached text that a same-length parameter change patches in place. isCacheValid tells whether
 * toString reuses stored text: the tests expect it true after parse or an in-place patch and false
 * after setters or a longer value. Copies and assignments must keep caches of their own. serverURL
 * picks the scheme from the SSL flag and allows plain HTTP only to loopback hosts.
 */
#include "Platform/values/CXURL.h"

#include "Support/ErrorException.h"

#include <gtest/gtest.h>

namespace {

// One row per input text; each field is the expected accessor result, with an empty string for an
// absent part.
struct ParseCase {
    const char* text;
    const char* scheme;
    const char* user;
    const char* host;
    const char* port;
    const char* path;
    const char* query; // "k=v&k=v" of the stored parameters, in order
    const char* fragment;
};

// Joins the stored parameters as key=value in stored order, so order, repeats and empty values all
// show in one comparison.
std::string QueryOf(const cx::CXURL& url)
{
    std::string out;
    for (const auto& p : url.queryParams().entries())
        out += (out.empty() ? "" : "&") + p.key + "=" + p.value;
    return out;
}

TEST(CXURLParse, PartsOfEachForm)
{
    // Rows cover empty '#' or '?' markers, which give empty parts, and '=' inside a value. A
    // repeated key keeps only its last value, file URLs have an empty host, and text with no colon
    // gives all-empty parts. A port of 99999 is not range-checked, and a second '@' stays in the
    // host.
    const ParseCase cases[] = {
        {"https://h:443/session/v1/login-request?requestId=a&request_guid=b", "https", "", "h", "443",
         "/session/v1/login-request", "requestId=a&request_guid=b", ""},
        {"https://u@h:8080/p#frag", "https", "u", "h", "8080", "/p", "", "frag"},
        {"https://h#f", "https", "", "h", "", "", "", "f"},
        {"https://h/p#", "https", "", "h", "", "/p", "", ""},
        {"https://h/p?", "https", "", "h", "", "/p", "", ""},
        {"https://h/p?a=", "https", "", "h", "", "/p", "a=", ""},
        {"https://h/p?a=1=2&b=#x", "https", "", "h", "", "/p", "a=1=2&b=", "x"},
        {"https://h/p?a=1&a=2", "https", "", "h", "", "/p", "a=2", ""},
        {"https://h?q=1", "https", "", "h", "", "", "q=1", ""},
        {"file:///tmp/x", "file", "", "", "", "/tmp/x", "", ""},
        {"https://h/", "https", "", "h", "", "/", "", ""},
        {"file:///", "file", "", "", "", "/", "", ""},
        {"no colon here", "", "", "", "", "", "", ""},
        {"https:", "https", "", "", "", "", "", ""},
        {"https://", "https", "", "", "", "", "", ""},
        {"https://h:", "https", "", "h", "", "", "", ""},
        {"https://h:99999/x", "https", "", "h", "99999", "/x", "", ""},
        {"https://u@h@k/x", "https", "u", "h@k", "", "/x", "", ""},
        {"https://h/p?x=a%20b%26c", "https", "", "h", "", "/p", "x=a%20b%26c", ""},
    };
    for (const ParseCase& c : cases) {
        const cx::CXURL url = cx::CXURL::parse(c.text);
        EXPECT_EQ(url.scheme(), c.scheme) << c.text;
        EXPECT_EQ(url.user(), c.user) << c.text;
        EXPECT_EQ(url.host(), c.host) << c.text;
        EXPECT_EQ(url.port(), c.port) << c.text;
        EXPECT_EQ(url.path(), c.path) << c.text;
        EXPECT_EQ(QueryOf(url), c.query) << c.text;
        EXPECT_EQ(url.fragment(), c.fragment) << c.text;
        EXPECT_TRUE(url.isCacheValid()) << c.text;
        // Every row must give back its input exactly, even where the parts drop information, as
        // with the repeated key.
        EXPECT_EQ(url.toString(), c.text);
    }
    // authority joins user, host and port as user@host:port.
    EXPECT_EQ(cx::CXURL::parse("https://u@h:8080/p#frag").authority(), "u@h:8080");
}

TEST(CXURLParse, RefusedTextsWithTheirMessages)
{
    // Each message repeats the input in brackets. A password after the user is refused with the
    // port message. A query key without '=' is refused, while an empty value after '=' is accepted
    // above.
    const std::pair<const char*, std::string> cases[] = {
        {"https:/h", "error scheme ending for Url [https:/h]: empty value"},
        {"https:/", "error scheme ending for Url [https:/]: empty value"},
        {"https://h:44a/x", "Error parsing port for [https://h:44a/x]"},
        {"https://u:pw@h/x", "Error parsing port for [https://u:pw@h/x]"},
        {"https://h/p?a=1&b", "error parsing Url [https://h/p?a=1&b]: empty value"},
        {"https://h/p?a=1&", "error parsing Url [https://h/p?a=1&]: empty value"},
        {"https://h/p?a#b", "error parsing Url [https://h/p?a#b]: empty value"},
    };
    for (const auto& [text, message] : cases) {
        try {
            cx::CXURL::parse(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const cx::CXURLParseError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

// Built from setters only, so no parsed text is cached; both ids are 36 characters, which gives
// later tests a same-length value to patch.
cx::CXURL QueryURL()
{
    cx::CXURL url;
    url.setScheme("https");
    url.setHost("h");
    url.setPath("/queries/v1/query-request");
    url.queryParams().set("requestId", "11111111-1111-4111-8111-111111111111");
    url.queryParams().set("request_guid", "22222222-2222-4222-8222-222222222222");
    return url;
}

TEST(CXURLBuild, BuiltTexts)
{
    const cx::CXURL url = QueryURL();
    // Setters leave no cached text, so toString composes the text from the parts.
    EXPECT_FALSE(url.isCacheValid());
    EXPECT_EQ(url.toString(), "https://h/queries/v1/query-request?requestId=11111111-1111-4111-8111-111111111111"
                              "&request_guid=22222222-2222-4222-8222-222222222222");

    cx::CXURL noHost;
    noHost.setScheme("file");
    noHost.setUser("u");
    noHost.setPort("1");
    noHost.setPath("/x");
    noHost.setFragment("f");
    // Without a host, user and port are left out and authority is empty, yet '//' is still written
    // before the path.
    EXPECT_EQ(noHost.toString(), "file:///x#f");
    EXPECT_EQ(noHost.authority(), "");
    // An empty URL still prints the scheme separator.
    EXPECT_EQ(cx::CXURL().toString(), "://");
}

TEST(CXURLBuild, ValuesThatWouldSplitTheQueryArePercentEncoded)
{
    cx::CXURL url = cx::CXURL::parse("https://h/session/v1/login-request?requestId=r");
    // Characters that could end a value or start a fragment are percent-encoded, '+' and space
    // included. The unreserved '~_.-' stay literal, and each UTF-8 byte is encoded on its own.
    url.queryParams().set("databaseName", "a&b=c#d+e f");
    url.queryParams().set("roleName", "R\xc3\xa9le/~_.-");
    const std::string text = url.toString();
    EXPECT_EQ(text, "https://h/session/v1/login-request?requestId=r&databaseName=a%26b%3Dc%23d%2Be%20f"
                    "&roleName=R%C3%A9le%2F~_.-");
    // The text reads back as the same three parameters and nothing else.
    const cx::CXURL back = cx::CXURL::parse(text);
    ASSERT_EQ(back.queryParams().entries().size(), 3u);
    EXPECT_EQ(back.fragment(), "");
    ASSERT_NE(back.queryParams().find("databaseName"), nullptr);
    // Parsing does not decode: the stored value is the encoded text.
    EXPECT_EQ(back.queryParams().find("databaseName")->value, "a%26b%3Dc%23d%2Be%20f");
}

TEST(CXURLRetry, SameLengthValueIsPatchedInPlaceAndTheRestKept)
{
    cx::CXURL url = QueryURL();
    url.setFragment("end");
    const std::string before = url.toString();
    // Old and new ids have the same length, so set overwrites those bytes in the cached text and
    // the fragment after the query survives.
    url.queryParams().set("request_guid", "33333333-3333-4333-8333-333333333333");
    EXPECT_TRUE(url.isCacheValid()); // patched, not rebuilt
    std::string expected = before;
    expected.replace(expected.find("22222222"), 36, "33333333-3333-4333-8333-333333333333");
    EXPECT_EQ(url.toString(), expected);

    // A longer value rebuilds the text with the parameter in its place; a new key comes last.
    url.queryParams().set("request_guid", "longer-guid");
    url.queryParams().set("retryCount", "1");
    // A change in length drops the cache, so toString rebuilds from the parts and adds the
    // fragment back at the end.
    EXPECT_FALSE(url.isCacheValid());
    EXPECT_EQ(url.toString(), "https://h/queries/v1/query-request?requestId=11111111-1111-4111-8111-111111111111"
                              "&request_guid=longer-guid&retryCount=1#end");
    // After the rebuild the offsets are right again: the next same-length patch lands in place.
    url.queryParams().set("retryCount", "2");
    EXPECT_TRUE(url.isCacheValid());
    EXPECT_EQ(url.toString(), "https://h/queries/v1/query-request?requestId=11111111-1111-4111-8111-111111111111"
                              "&request_guid=longer-guid&retryCount=2#end");
}

TEST(CXURLRetry, ParsedPresignedURLKeepsItsQueryByteForByteWhenAParameterIsAdded)
{
    const std::string presigned = "https://b.s3.example/k?X-Amz-Credential=AK%2F2023%2Fus&X-Amz-Signature=ab+c/d";
    cx::CXURL url = cx::CXURL::parse(presigned);
    // Escapes already in the parsed credential are kept as received, while the value set here has
    // its '+' and '/' encoded.
    url.queryParams().set("X-Amz-Signature", "zz+z/z");
    url.queryParams().set("request_guid", "g");
    EXPECT_EQ(url.toString(), "https://b.s3.example/k?X-Amz-Credential=AK%2F2023%2Fus&X-Amz-Signature=zz%2Bz%2Fz"
                              "&request_guid=g");
}

TEST(CXURLCopy, CopiesAreIndependentOfTheirSource)
{
    cx::CXURL original = QueryURL();
    // Building the text first gives the source a cache, so each copy starts with cached text.
    original.toString();
    cx::CXURL copy(original);
    cx::CXURL assigned;
    assigned = original;
    // A patch through the copy's parameters touches the copy's text alone.
    copy.queryParams().set("request_guid", "44444444-4444-4444-8444-444444444444");
    assigned.queryParams().set("extra", "1");
    EXPECT_NE(original.toString().find("22222222-2222"), std::string::npos);
    EXPECT_NE(copy.toString().find("44444444-4444"), std::string::npos);
    // The copy's cache is still valid after its patch, and the source still shows the old id, so
    // the copy patched text of its own.
    EXPECT_TRUE(copy.isCacheValid());
    EXPECT_EQ(original.toString().find("extra"), std::string::npos);
    EXPECT_NE(assigned.toString().find("&extra=1"), std::string::npos);
    {
        cx::CXURL temporary = original;
        // The temporary is gone after the block, and the patch that follows must still work on
        // copy's own text.
        copy = temporary;
    }
    copy.queryParams().set("request_guid", "55555555-5555-4555-8555-555555555555");
    EXPECT_NE(copy.toString().find("55555555"), std::string::npos);
}

TEST(ServerURL, SchemeFromTheSslFlagAndPlainHttpOnlyToLoopback)
{
    // An empty port leaves out ':' and the port, and the result has no cached text.
    const cx::CXURL secure = cx::serverURL(true, "acct.caldrix.cloud", "");
    EXPECT_FALSE(secure.isCacheValid());
    EXPECT_EQ(secure.toString(), "https://acct.caldrix.cloud");
    EXPECT_EQ(cx::serverURL(true, "h", "443").toString(), "https://h:443");
    EXPECT_EQ(cx::serverURL(false, "127.0.0.1", "80").toString(), "http://127.0.0.1:80");
    // Loopback covers localhost, any 127.x.x.x address, and ::1 with or without brackets.
    for (const char* loopback : {"localhost", "127.0.0.1", "127.8.9.10", "::1", "[::1]"})
        EXPECT_NO_THROW(cx::serverURL(false, loopback, "8080")) << loopback;
    // Hosts that only look like loopback, nearby addresses and other names all refuse plain HTTP
    // with SQL state 08001.
    for (const char* remote : {"h", "acct.caldrix.cloud", "10.0.0.1", "128.0.0.1", "::2", "localhost.evil"}) {
        try {
            cx::serverURL(false, remote, "80");
            ADD_FAILURE() << "plain HTTP accepted for " << remote;
        } catch (const Simba::Support::ErrorException& error) {
            EXPECT_EQ(error.GetSqlState(), "08001");
            EXPECT_EQ(error.GetMessageKey().GetAsUTF8(), "CXPlainHttpRefused");
        }
    }
}

} // namespace
