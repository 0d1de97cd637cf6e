/*
 * Unique-pointer aliases that free the revocation check's OpenSSL objects with the matching free
 * function when they go out of scope.
 */
#pragma once
// Owners for the OpenSSL objects of the revocation check.

#include <openssl/ocsp.h>
#include <openssl/x509.h>

#include <memory>

namespace cx {
namespace ocsp {

// The free function is a template argument, so the deleter holds no state and each pointer stays
// the size of a raw pointer.
template <auto Free>
struct OpenSslFree {
    template <typename T>
    void operator()(T* object) const
    {
        Free(object);
    }
};

struct X509StackFree {
    // Frees each certificate in the stack, then the stack itself.
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};

using CertIdPtr = std::unique_ptr<OCSP_CERTID, OpenSslFree<OCSP_CERTID_free>>;
using ResponsePtr = std::unique_ptr<OCSP_RESPONSE, OpenSslFree<OCSP_RESPONSE_free>>;
using BasicResponsePtr = std::unique_ptr<OCSP_BASICRESP, OpenSslFree<OCSP_BASICRESP_free>>;
using RequestPtr = std::unique_ptr<OCSP_REQUEST, OpenSslFree<OCSP_REQUEST_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslFree<X509_free>>;
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;
using Asn1TimePtr = std::unique_ptr<ASN1_TIME, OpenSslFree<ASN1_TIME_free>>;

} // namespace ocsp
} // namespace cx
