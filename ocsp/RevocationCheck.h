#pragma once
// The revocation check of a TLS peer's certificate chain with OCSP (RFC 6960): for every pair
// (certificate, its issuer) of the verified chain, leaf first, it obtains a response (cache,
// response-cache server, responder), verifies it and decides. Fail-closed, any failure rejects
// the connection; fail-open, everything but a revoked certificate is accepted with a warning.
// Every failure raises an out-of-band event (sent only where telemetry is configured).

#include "ocsp/TransferLines.h"

#include <openssl/x509.h>

#include <string>

extern "C" {

/// The connection whose handshake is being checked.
struct cx_ocsp_connection {
    const char* hostName;                ///< the name the connection was made to
    cx::ocsp::TransferLines* lines;      ///< the transfer's diagnostic lines; may be null
    const char* proxy;                   ///< the connection's proxy URL; null or empty: none set
    const char* noProxy;                 ///< its hosts reached directly; may be null
};

/// Called once at the HTTP layer's global initialisation: takes the OCSP settings of the
/// environment. Returns 0.
__attribute__((visibility("default"))) int initCertOCSP(void);

/// Checks a verified peer chain (leaf first, trust anchor last) against the trust store of the
/// connection: 0 accepts, 91 rejects. `failOpen` is 0 or 1.
__attribute__((visibility("default"))) int checkCertOCSP(const cx_ocsp_connection* connection, STACK_OF(X509) * chain,
                                                         X509_STORE* store, unsigned char failOpen);

} // extern "C"

namespace cx {
namespace ocsp {

constexpr int kAccepted = 0;
constexpr int kRejected = 91;   // the HTTP library's code for a failed certificate-status check

/// The driver-wide setting naming a response-cache server.
constexpr const char* kCacheServerSetting = "OCSPResponseCacheServerURL";

/// The checks behind the two entry points (called inside the driver by these names).
int initialise();
int checkChain(const cx_ocsp_connection* connection, STACK_OF(X509) * chain, X509_STORE* store, bool failOpen);

/// The response-cache server of a private-link deployment; used unless the environment names
/// one. The last connect to a private-link host sets it for the process.
void setPrivateLinkCacheServer(const std::string& url);

} // namespace ocsp
} // namespace cx
