#pragma once
// The verdict on one OCSP response: its signature (against the connection's trust store, with the
// verified peer chain as untrusted helpers), the single response about the certificate in
// question, its validity window with a tolerance, and the certificate status.

#include "ocsp/OcspSettings.h"
#include "ocsp/OpenSslTypes.h"
#include "ocsp/TransferLines.h"

#include <ctime>
#include <cstdint>

namespace cx {
namespace ocsp {

/// The outcome of one certificate's check.
enum class CertStatus : int { good = 0, revoked = 1, unknown = 2, invalid = 3, unavailable = 4 };

/// The clock skew tolerated around an update interval: 1 % of it, at least 15 minutes.
int64_t toleratedSkew(int days, int seconds);

/// The validity test of every single response of `response`, whatever its status (cached
/// entries are judged with it before they are used).
bool checkResponseValidity(const OCSP_RESPONSE* response, std::time_t now, TransferLines& lines);

/// The status of the certificate `certId` names, as a successful `response` gives it; invalid
/// when the response cannot be trusted or says nothing about that certificate.
CertStatus checkResponse(const OCSP_RESPONSE* response, const OCSP_CERTID* certId, STACK_OF(X509) * chain,
                         X509_STORE* store, const OcspSettings& settings, std::time_t now, TransferLines& lines);

/// The first queued OpenSSL error as text (the queue is emptied).
std::string takeOpenSslError();

} // namespace ocsp
} // namespace cx
