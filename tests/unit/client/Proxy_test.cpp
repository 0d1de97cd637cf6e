#include "caldrix/client/util/Proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

using Caldrix::Client::Util::Proxy;

const char* const kProxyVariables[] = {"all_proxy", "ALL_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"};

struct EnvCase {
    const char* title;
    std::map<std::string, std::string> environment;
    Proxy::Scheme scheme;
    std::string user, password, host;
    uint32_t port;
};

TEST(Proxy, FromTheEnvironment)
{
    const EnvCase cases[] = {
        {"https with user, password and port", {{"https_proxy", "https://u:p@h:8443"}}, Proxy::HTTPS, "u", "p", "h", 8443},
        {"bare host", {{"http_proxy", "proxy.local"}}, Proxy::HTTP, "", "", "proxy.local", 80},
        {"http without port", {{"http_proxy", "http://proxy.local/"}}, Proxy::HTTP, "", "", "proxy.local", 80},
        {"socks5", {{"all_proxy", "socks5://s.local"}}, Proxy::SOCKS5, "", "", "s.local", 1080},
        {"unknown scheme is https", {{"all_proxy", "tls://t.local"}}, Proxy::HTTPS, "", "", "t.local", 443},
        {"all_proxy comes first", {{"all_proxy", "a:1"}, {"https_proxy", "b:2"}}, Proxy::HTTP, "", "", "a", 1},
        {"an empty value passes over", {{"all_proxy", ""}, {"https_proxy", "b:2"}}, Proxy::HTTP, "", "", "b", 2},
        {"upper case is read", {{"HTTPS_PROXY", "https://H:3128"}}, Proxy::HTTPS, "", "", "H", 3128},
        {"lower case before upper case", {{"HTTPS_PROXY", "up:1"}, {"https_proxy", "low:2"}}, Proxy::HTTP, "", "", "low", 2},
        {"user without password", {{"http_proxy", "http://only@h:81"}}, Proxy::HTTP, "only", "", "h", 81},
        {"nothing set", {}, Proxy::NONE, "", "", "", 0},
        {"only empty values", {{"http_proxy", ""}, {"HTTP_PROXY", ""}}, Proxy::NONE, "", "", "", 0},
    };
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(c.title);
        for (const char* name : kProxyVariables)
            unsetenv(name);
        for (const auto& entry : c.environment)
            setenv(entry.first.c_str(), entry.second.c_str(), 1);
        Proxy proxy;
        proxy.setProxyFromEnv();
        EXPECT_EQ(proxy.scheme(), c.scheme);
        EXPECT_EQ(proxy.user(), c.user);
        EXPECT_EQ(proxy.password(), c.password);
        EXPECT_EQ(proxy.host(), c.host);
        EXPECT_EQ(proxy.port(), c.port);
        EXPECT_EQ(proxy.isSet(), !c.host.empty());
    }
    for (const char* name : kProxyVariables)
        unsetenv(name);
}

TEST(Proxy, NoProxyListIsRead)
{
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    Proxy proxy;
    proxy.setProxyFromEnv();
    EXPECT_EQ(proxy.noProxy(), "127.0.0.1,localhost");
    unsetenv("NO_PROXY");
}

TEST(Proxy, ThePasswordStaysOutOfTheDescription)
{
    Proxy proxy("https://alice:s3cr3t@proxy.example:8443");
    EXPECT_EQ(proxy.url(), "https://proxy.example:8443");
    EXPECT_EQ(proxy.describe(), "https://alice:****@proxy.example:8443");
    EXPECT_EQ(proxy.describe().find("s3cr3t"), std::string::npos);
    proxy.clearPassword();
    EXPECT_TRUE(proxy.password().empty());
    EXPECT_EQ(Proxy().describe(), "(no proxy)");

    Proxy unchanged("http://h:1");
    unchanged.parse("");
    EXPECT_EQ(unchanged.url(), "http://h:1");
}

} // namespace
