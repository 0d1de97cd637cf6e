#pragma once
// The request flags passed with every REST call, and the OCSP switches derived from them.

#include <cstdint>

namespace cx {

namespace RequestFlags {
constexpr uint32_t not_retry_on_failure = 0x01;
constexpr uint32_t no_total_timeout = 0x02;
constexpr uint32_t compress_payload = 0x04;
constexpr uint32_t no_throw_on_failure = 0x08;
constexpr uint32_t ocsp_fail_open = 0x10;
constexpr uint32_t ocsp_insecure = 0x20;
/// The retry time-out bounds the whole call, each attempt's transfer included (the login: its
/// time-out is the application's limit for the whole connect).
constexpr uint32_t retry_timeout_bounds_call = 0x40;
} // namespace RequestFlags

/// How the certificates of a connection's requests are checked for revocation.
enum OcspMode : int32_t { FAIL_OPEN = 0, FAIL_CLOSED = 1, INSECURE = 2 };

/// The request flags that carry `mode` (a value that is no mode counts as fail-open).
constexpr uint32_t ocspRequestFlags(int32_t mode)
{
    return mode == INSECURE ? RequestFlags::ocsp_insecure : mode == FAIL_CLOSED ? 0u : RequestFlags::ocsp_fail_open;
}

/// The revocation-check switches of one request. libcurl has no options for them: they travel
/// with the HTTP handle and in the handle pool's endpoint key, so that a connection made under
/// one set of switches is never reused under another.
struct OcspSwitches {
    bool check = true;
    bool failOpen = false;

    static OcspSwitches fromFlags(uint32_t flags)
    {
        return {(flags & RequestFlags::ocsp_insecure) == 0, (flags & RequestFlags::ocsp_fail_open) != 0};
    }
    friend bool operator==(const OcspSwitches& a, const OcspSwitches& b)
    {
        return a.check == b.check && a.failOpen == b.failOpen;
    }
};

} // namespace cx
