#include "ocsp/TlsHook.h"

#include "ocsp/OcspSettings.h"
#include "ocsp/OpenSslTypes.h"
#include "ocsp/RevocationCheck.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace cx {
namespace ocsp {

namespace {

std::string hostOfUrl(const char* url)
{
    const std::optional<UrlParts> parts = url ? splitUrl(url) : std::nullopt;
    return parts ? parts->host : std::string();
}

/// True when the certificate names the host (a DNS name or an IP address).
bool certifiesHost(X509* certificate, const std::string& host)
{
    const bool matches = X509_check_host(certificate, host.c_str(), host.size(), 0, nullptr) == 1 ||
                         X509_check_ip_asc(certificate, host.c_str(), 0) == 1;
    ERR_clear_error();
    return matches;
}

} // namespace

void HandshakeCheck::beginTransfer()
{
    m_lines.clear();
    m_rejected = false;
}

std::string HandshakeCheck::failureText() const
{
    if (!m_rejected)
        return {};
    const std::string& reason = m_lines.rejection();
    const std::string& detail = m_lines.errorText();
    if (reason.empty())
        return detail;
    return detail.empty() ? reason : reason + ": " + detail;
}

CURLcode HandshakeCheck::installOnContext(CURL* curl, void* sslContext, void* check)
{
    auto* self = static_cast<HandshakeCheck*>(check);
    auto* context = static_cast<SSL_CTX*>(sslContext);
    if (!self || !context)
        return CURLE_SSL_CERTPROBLEM;
    char* effectiveUrl = nullptr;
    self->m_transferHost.clear();
    if (curl && curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effectiveUrl) == CURLE_OK)
        self->m_transferHost = hostOfUrl(effectiveUrl);   // the host after any redirect
    if (self->m_transferHost.empty())
        self->m_transferHost = self->m_host;
    SSL_CTX_set_cert_verify_callback(context, &HandshakeCheck::verifyCallback, self);
    // Without peer verification libcurl makes the handshake ignore the verification result; a
    // revocation must still fail it, so the callback alone decides (it accepts what libcurl would).
    if (!self->m_verifyPeer) {
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        X509_STORE* store = SSL_CTX_get_cert_store(context);
        const int loaded = self->m_caBundle.empty() ? X509_STORE_set_default_paths(store)
                                                    : X509_STORE_load_file(store, self->m_caBundle.c_str());
        if (loaded != 1)
            ERR_clear_error();   // without anchors every response fails its signature check
    }
    return CURLE_OK;
}

int HandshakeCheck::verifyCallback(X509_STORE_CTX* storeContext, void* check)
{
    return static_cast<HandshakeCheck*>(check)->verify(storeContext);
}

int HandshakeCheck::verify(X509_STORE_CTX* storeContext)
{
    const int valid = X509_verify_cert(storeContext);
    if (valid <= 0 && m_verifyPeer)
        return valid;   // libcurl reports the failed path validation
    const int accept = 1;
    X509* leaf = X509_STORE_CTX_get0_cert(storeContext);
    // The leg of an HTTPS proxy presents the proxy's certificate: only the server's is checked.
    // (A server certificate for another name fails libcurl's host check anyway.)
    if (!leaf || !certifiesHost(leaf, m_transferHost))
        return accept;

    X509StackPtr chain(X509_STORE_CTX_get1_chain(storeContext));
    X509_STORE* store = X509_STORE_CTX_get0_store(storeContext);
    int result = kAccepted;
    if (!chain) {
        m_lines.failure("Out of memory. Failed to get certificate chain\n");
        result = kRejected;
    } else if (!store) {
        m_lines.failure("NULL data store\n");
        result = kRejected;
    } else {
        ++m_chainsChecked;
        const cx_ocsp_connection connection{m_transferHost.c_str(), &m_lines, m_proxy.c_str(), m_noProxy.c_str()};
        result = checkChain(&connection, chain.get(), store, m_failOpen);
    }
    ERR_clear_error();
    if (result == kAccepted)
        return accept;
    m_rejected = true;
    X509_STORE_CTX_set_error(storeContext, m_lines.revoked() ? X509_V_ERR_CERT_REVOKED : X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

} // namespace ocsp
} // namespace cx
