#pragma once
// The revocation check inside libcurl's TLS handshake (stock libcurl has no hook of its own):
// CURLOPT_SSL_CTX_FUNCTION installs a certificate-verification callback on each new connection's
// TLS context; the callback validates the path first and then checks the verified chain, leaf to
// trust anchor, so a peer that presents a short or reordered chain gains nothing, and no
// responder named by an unverified certificate is ever asked.
//
// One object per HTTP handle; a handle runs one transfer at a time.

#include "ocsp/TransferLines.h"

#include <curl/curl.h>
#include <openssl/x509.h>

#include <string>

namespace cx {
namespace ocsp {

class HandshakeCheck {
public:
    /// The switches of the handle's next transfers. With `verifyPeer` off, libcurl loads no trust
    /// anchors: the check loads `caBundle` (the system's when empty) to verify its responses, and
    /// checks a chain that does not validate as far as it could be built.
    void configure(bool failOpen, bool verifyPeer, std::string caBundle = {})
    {
        m_failOpen = failOpen;
        m_verifyPeer = verifyPeer;
        m_caBundle = std::move(caBundle);
    }
    /// The request's host, used until libcurl names the transfer's effective URL.
    void setHost(std::string host) { m_host = std::move(host); }
    /// The handle's proxy: the check's own requests go through it as well.
    void setProxy(std::string proxy, std::string noProxy)
    {
        m_proxy = std::move(proxy);
        m_noProxy = std::move(noProxy);
    }
    void setVerboseSink(TransferLines::VerboseSink sink) { m_lines.setVerboseSink(std::move(sink)); }

    /// Forgets what the previous transfer left behind.
    void beginTransfer();
    /// True when the last transfer's handshake was rejected by the revocation check.
    bool rejected() const { return m_rejected; }
    /// Why: the decision and the first failure line.
    std::string failureText() const;
    /// Chains checked since the handle was made (a reused connection is not checked again).
    unsigned chainsChecked() const { return m_chainsChecked; }

    /// libcurl's CURLOPT_SSL_CTX_FUNCTION; `check` is this object (CURLOPT_SSL_CTX_DATA).
    static CURLcode installOnContext(CURL* curl, void* sslContext, void* check);

private:
    static int verifyCallback(X509_STORE_CTX* storeContext, void* check);
    int verify(X509_STORE_CTX* storeContext);

    bool m_failOpen = false;
    bool m_verifyPeer = true;
    std::string m_caBundle;
    std::string m_host;
    std::string m_transferHost;
    std::string m_proxy;
    std::string m_noProxy;
    TransferLines m_lines;
    bool m_rejected = false;
    unsigned m_chainsChecked = 0;
};

} // namespace ocsp
} // namespace cx
