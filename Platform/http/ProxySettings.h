#pragma once
// The proxy of one connection's requests. It travels with each request (never through the
// process's environment), so it reaches no other connection.

#include <string>

namespace cx {

struct ProxySettings {
    /// The proxy URL ([scheme://][user:password@]host[:port]); empty: libcurl follows the
    /// proxy variables of the environment the application was started with.
    std::string proxy;
    /// Hosts reached without a proxy (libcurl's list form); applies in either case.
    std::string noProxy;
};

} // namespace cx
