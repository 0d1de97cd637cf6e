#pragma once
// Base64 (standard alphabet, "=" padding) of the DER forms the revocation check stores and sends:
// certificate ids, requests and responses.

#include "ocsp/OpenSslTypes.h"

#include <optional>
#include <string>

namespace cx {
namespace ocsp {

std::string base64Encode(const unsigned char* data, size_t length);
std::string base64Encode(const std::string& bytes);
/// Only text whose length is a multiple of four, with padding at the end only, decodes.
std::optional<std::string> base64Decode(const std::string& text);

/// The DER bytes of an object, or nothing when it cannot be encoded.
std::optional<std::string> derOfCertId(const OCSP_CERTID* id);
std::optional<std::string> derOfRequest(const OCSP_REQUEST* request);
std::optional<std::string> derOfResponse(const OCSP_RESPONSE* response);

CertIdPtr certIdFromDer(const std::string& der);
ResponsePtr responseFromDer(const std::string& der);

/// The Base64 text of a certificate id's DER form ("" when it cannot be encoded).
std::string certIdBase64(const OCSP_CERTID* id);

/// Percent-encoding of every byte outside the unreserved set of RFC 3986.
std::string percentEncode(const std::string& text);

} // namespace ocsp
} // namespace cx
