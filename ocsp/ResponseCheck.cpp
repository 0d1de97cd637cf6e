/*
 * Judges OCSP responses. checkResponseValidity checks only the update windows of every single
 * response, while checkResponse verifies the signature and maps the single response for one
 * certificate id to a CertStatus. Both use basicOf to extract the basic response and
 * withinValidity to compare thisUpdate and nextUpdate with now, widened by a skew from
 * toleratedSkew. Test-mode switches in the settings can force an invalid, revoked or unknown
 * result.
 */
#include "ocsp/ResponseCheck.h"

#include <openssl/err.h>

#include <algorithm>

namespace cx {
namespace ocsp {

namespace {

// Fifteen minutes: the tolerated skew never drops below this.
constexpr int64_t kMinimumSkewSeconds = 900;

/// The update interval of a single response, its tolerance, and whether `now` lies inside.
bool withinValidity(const ASN1_GENERALIZEDTIME* thisUpdate, const ASN1_GENERALIZEDTIME* nextUpdate, bool checkWindow,
                    std::time_t now, TransferLines& lines)
{
    Asn1TimePtr present(ASN1_TIME_set(nullptr, now));
    int days = 0;
    int seconds = 0;
    // Without nextUpdate the interval runs from thisUpdate to now; an unparseable time fails the
    // whole check.
    if (!thisUpdate || !present ||
        ASN1_TIME_diff(&days, &seconds, thisUpdate, nextUpdate ? nextUpdate : present.get()) != 1) {
        ERR_clear_error();
        lines.failure("Invalid structure of ASN1_GENERALIZEDTIME\n");
        return false;
    }
    const int64_t skew = toleratedSkew(days, seconds);
    lines.tracef("Diff between thisupd and nextupd day: %d, sec: %d, Tolerant skew: %lld\n", days, seconds,
                 static_cast<long long>(skew));
    // With checkWindow false only the structure is checked and the interval traced.
    if (!checkWindow)
        return true;
    // Example: with a skew of 6048 seconds, a thisUpdate 5000 seconds ahead of now still counts as
    // started, and a nextUpdate 6000 seconds in the past still counts as not ended.
    std::time_t latestStart = now + static_cast<std::time_t>(skew);
    std::time_t earliestEnd = now - static_cast<std::time_t>(skew);
    const bool started = X509_cmp_time(thisUpdate, &latestStart) < 0;
    // A nextUpdate earlier than thisUpdate is rejected. X509_cmp_time returns 0 on a parse error,
    // which makes both tests false.
    const bool notEnded = !nextUpdate || (X509_cmp_time(nextUpdate, &earliestEnd) > 0 &&
                                          ASN1_TIME_compare(thisUpdate, nextUpdate) <= 0);
    ERR_clear_error();
    if (!started || !notEnded) {
        lines.failure("OCSP response has expired\n");
        return false;
    }
    return true;
}

BasicResponsePtr basicOf(const OCSP_RESPONSE* response, TransferLines& lines)
{
    // get1 returns a new reference that the pointer frees; the const_cast is needed because
    // OpenSSL's signature is not const.
    BasicResponsePtr basic(response ? OCSP_response_get1_basic(const_cast<OCSP_RESPONSE*>(response)) : nullptr);
    if (!basic) {
        ERR_clear_error();
        lines.failure("Failed to get OCSP response basic\n");
    }
    return basic;
}

} // namespace

int64_t toleratedSkew(int days, int seconds)
{
    // Example: a seven-day interval is 604800 seconds, whose hundredth, 6048, is above the
    // minimum; a one-day interval gives 864, so 900 is used. A negative interval also yields 900.
    const int64_t interval = static_cast<int64_t>(days) * 86400 + seconds;
    return std::max<int64_t>(kMinimumSkewSeconds, interval / 100);
}

std::string takeOpenSslError()
{
    char text[1024] = {};
    // Only the oldest queued error is formatted; the rest are discarded, and an empty queue gives
    // "".
    const unsigned long code = ERR_get_error();
    if (code != 0)
        ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

bool checkResponseValidity(const OCSP_RESPONSE* response, std::time_t now, TransferLines& lines)
{
    const BasicResponsePtr basic = basicOf(response, lines);
    if (!basic)
        return false;
    // A response with zero single responses passes; no signature or certificate id is checked
    // here.
    for (int i = 0; i < OCSP_resp_count(basic.get()); ++i) {
        OCSP_SINGLERESP* single = OCSP_resp_get0(basic.get(), i);
        ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
        ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
        OCSP_single_get0_status(single, nullptr, nullptr, &thisUpdate, &nextUpdate);
        if (!withinValidity(thisUpdate, nextUpdate, true, now, lines))
            return false;
    }
    return true;
}

CertStatus checkResponse(const OCSP_RESPONSE* response, const OCSP_CERTID* certId, STACK_OF(X509) * chain,
                         X509_STORE* store, const OcspSettings& settings, std::time_t now, TransferLines& lines)
{
    // This forced failure comes before any parsing, so it applies even to responses that would not
    // decode.
    if (settings.testMode && settings.forceBadValidity) {
        lines.failure("Forced Failure - Bad OCSP Response.");
        return CertStatus::invalid;
    }
    const BasicResponsePtr basic = basicOf(response, lines);
    if (!basic)
        return CertStatus::invalid;
    // chain supplies extra certificates for finding the signer and store supplies the trust
    // anchors; flags 0 requests no relaxations.
    if (OCSP_basic_verify(basic.get(), chain, store, 0) <= 0) {
        lines.failuref("OCSP response signature verification failed. ret: %s\n", takeOpenSslError().c_str());
        return CertStatus::invalid;
    }
    lines.trace("OCSP response signature verification success. ret: 1\n");

    for (int i = 0; i < OCSP_resp_count(basic.get()); ++i) {
        OCSP_SINGLERESP* single = OCSP_resp_get0(basic.get(), i);
        // The first single response with an equal id decides the result.
        if (OCSP_id_cmp(OCSP_SINGLERESP_get0_id(single), certId) != 0)
            continue;   // a single response about another certificate
        int reason = -1;
        ASN1_GENERALIZEDTIME* revokedAt = nullptr;
        ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
        ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
        const int status = OCSP_single_get0_status(single, &reason, &revokedAt, &thisUpdate, &nextUpdate);
        // A revocation stays a revocation however old the answer is.
        if (!withinValidity(thisUpdate, nextUpdate, status != V_OCSP_CERTSTATUS_REVOKED, now, lines))
            return CertStatus::invalid;
        // The forced statuses apply only to a matching single response that has passed the window
        // check.
        if (settings.testMode && settings.forceRevoked) {
            lines.failure("Forced Failure - REVOKED OCSP Status.");
            return CertStatus::revoked;
        }
        if (settings.testMode && settings.forceUnknown) {
            lines.failure("Forced Failure - UNKNOWN OCSP Status");
            return CertStatus::unknown;
        }
        switch (status) {
        case V_OCSP_CERTSTATUS_GOOD:
            lines.tracef("SSL certificate status: %s (%d)\n", OCSP_cert_status_str(status), status);
            return CertStatus::good;
        case V_OCSP_CERTSTATUS_REVOKED:
            lines.failuref("SSL certificate revocation reason: %s (%d)\n", OCSP_crl_reason_str(reason), reason);
            return CertStatus::revoked;
        case V_OCSP_CERTSTATUS_UNKNOWN:
            lines.tracef("SSL certificate status: %s (%d)\n", OCSP_cert_status_str(status), status);
            return CertStatus::unknown;
        // An unrecognised status moves on to the next single response.
        default:
            break;
        }
    }
    // Also reached when no single response names the id.
    lines.failure("OCSP response does not name the certificate\n");
    return CertStatus::invalid;
}

} // namespace ocsp
} // namespace cx
