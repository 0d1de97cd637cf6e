/*
 * Keeps OCSP responses in a cJSON object keyed by the Base64 DER certificate id, each value a
 * two-element array of query time and Base64 DER response. Lookups decode every member name and
 * compare ids with OCSP_id_cmp, while merge builds an index keyed by identityOf so that a large
 * downloaded document merges in one pass. Every added or removed member sets m_modified, which
 * tells the owner the document has changed.
 */
#include "ocsp/ResponseCache.h"

#include "ocsp/Codecs.h"
#include "ocsp/ResponseCheck.h"

#include <cmath>
#include <unordered_map>

namespace cx {
namespace ocsp {

namespace {

// Returns null when the name is missing, is not Base64 or is not a DER certificate id; each case
// leaves a trace line.
CertIdPtr decodeName(const char* name, TransferLines& lines)
{
    if (!name) {
        lines.trace("Base64 input is NULL for decoding OCSP CertID\n");
        return nullptr;
    }
    const std::optional<std::string> der = base64Decode(name);
    if (!der) {
        lines.trace("Failed to decode OCSP CertID in the cache. Ignored: not Base64\n");
        return nullptr;
    }
    CertIdPtr id = certIdFromDer(*der);
    if (!id)
        lines.trace("Failed to decode OCSP CertID.\n");
    return id;
}

/// What OCSP_id_cmp compares: the hash algorithm, both issuer hashes and the serial number.
std::string identityOf(const OCSP_CERTID* id)
{
    // The four pointers are borrowed from id and not freed here; a failed call gives the empty
    // key.
    ASN1_OCTET_STRING* nameHash = nullptr;
    ASN1_OBJECT* algorithm = nullptr;
    ASN1_OCTET_STRING* keyHash = nullptr;
    ASN1_INTEGER* serial = nullptr;
    if (!OCSP_id_get0_info(&nameHash, &algorithm, &keyHash, &serial, const_cast<OCSP_CERTID*>(id)))
        return {};
    char oid[80] = {};
    // The numeric dotted form is used, so the key does not depend on how the algorithm is named.
    OBJ_obj2txt(oid, sizeof oid, algorithm, 1);
    std::string key = oid;
    for (const ASN1_STRING* part : {static_cast<const ASN1_STRING*>(nameHash), static_cast<const ASN1_STRING*>(keyHash),
                                    static_cast<const ASN1_STRING*>(serial)}) {
        key += '|';
        // V_ASN1_NEG is set in the type only for a negative INTEGER, so both hashes add "0" and a
        // serial of -5 gets a different key from 5.
        key += std::to_string(ASN1_STRING_type(part) & V_ASN1_NEG);   // the serial's sign
        key.append(reinterpret_cast<const char*>(ASN1_STRING_get0_data(part)), ASN1_STRING_length(part));
    }
    return key;
}

} // namespace

void ResponseCache::ensure()
{
    // Throws bad_alloc rather than leaving the cache absent, so callers can rely on m_root once
    // ensure returns.
    if (!m_root)
        m_root.reset(cJSON_CreateObject());
    if (!m_root)
        throw std::bad_alloc();
}

void ResponseCache::release()
{
    m_root.reset();
    m_modified = false;
}

bool ResponseCache::load(const std::string& text)
{
    m_modified = false;
    m_root.reset(cJSON_ParseWithLength(text.data(), text.size()));
    if (m_root && cJSON_IsObject(m_root.get()))
        return true;
    // A parse that yields a non-object, such as an array, is discarded too, and the cache starts
    // empty.
    m_root.reset();
    ensure();
    return false;
}

std::string ResponseCache::print() const
{
    if (!m_root)
        return "{}";
    char* text = cJSON_PrintUnformatted(m_root.get());
    if (!text)
        throw std::bad_alloc();
    std::string out(text);
    // The text came from cJSON's allocator, so it is freed with cJSON_free once copied.
    cJSON_free(text);
    return out;
}

size_t ResponseCache::size() const
{
    return m_root ? static_cast<size_t>(cJSON_GetArraySize(m_root.get())) : 0;
}

cJSON* ResponseCache::find(const OCSP_CERTID* id, TransferLines& lines) const
{
    if (!m_root)
        return nullptr;
    // The search is linear: every member's name is decoded on each call, undecodable names are
    // skipped, and the first equal id wins.
    for (cJSON* member = m_root->child; member; member = member->next) {
        const CertIdPtr memberId = decodeName(member->string, lines);
        if (!memberId) {
            lines.trace("Failed to decode OCSP CertID in the cache.\n");
            continue;
        }
        if (OCSP_id_cmp(memberId.get(), id) == 0)
            return member;
    }
    return nullptr;
}

void ResponseCache::removeMember(cJSON* member)
{
    cJSON_Delete(cJSON_DetachItemViaPointer(m_root.get(), member));
    m_modified = true;
}

ResponsePtr ResponseCache::lookup(const OCSP_CERTID* id, std::time_t now, TransferLines& lines)
{
    // Calling ensure means that a lookup on an absent cache creates an empty one.
    ensure();
    cJSON* member = find(id, lines);
    if (!member)
        return nullptr;
    // A non-array value is reported but kept in place, whereas a bad query time or bad response
    // text deletes the member.
    if (!cJSON_IsArray(member)) {
        lines.trace("OCSP Cache value is invalid\n");
        return nullptr;
    }
    const cJSON* queryTime = cJSON_GetArrayItem(member, 0);
    if (!cJSON_IsNumber(queryTime)) {
        lines.trace("OCSP Cache Last query time is invalid\n");
        removeMember(member);
        return nullptr;
    }
    // A query time in the future counts as expired, as an age of five days or more does.
    const double age = static_cast<double>(now) - std::trunc(queryTime->valuedouble);
    // Example: with now 1000000, a stored time of 999000.7 truncates to 999000, so the age is 1000
    // and the member is usable; a stored 1000100 gives an age of -100 and counts as expired.
    // Expired members are not removed here.
    if (!(age >= 0 && age < static_cast<double>(kMaxAgeSeconds))) {
        lines.trace("OCSP Response Cache Expired\n");
        return nullptr;
    }
    const cJSON* text = cJSON_GetArrayItem(member, 1);
    if (!cJSON_IsString(text)) {
        lines.trace("OCSP Response cache is invalid. Deleting it from the cache.\n");
        removeMember(member);
        return nullptr;
    }
    const std::optional<std::string> der = base64Decode(text->valuestring);
    // Undecodable Base64 or DER keeps the member, so the next insert for the same id replaces it.
    if (!der) {
        lines.trace("Failed to decode OCSP response from base64 string: not Base64\n");
        return nullptr;
    }
    ResponsePtr response = responseFromDer(*der);
    if (!response) {
        lines.trace("Failed to decode OCSP response cache from der format\n");
        return nullptr;
    }
    // Only the update windows of every single response are checked; no signature is verified here.
    if (!checkResponseValidity(response.get(), now, lines))
        return nullptr;
    lines.tracef("OCSP Response Cache found!!!: %s\n", member->string);
    return response;
}

void ResponseCache::insert(const OCSP_CERTID* id, const OCSP_RESPONSE* response, std::time_t now, TransferLines& lines)
{
    // Both encodings happen before the cache is touched, so an encoding failure leaves it
    // unchanged.
    const std::optional<std::string> idDer = derOfCertId(id);
    if (!idDer) {
        lines.trace("Failed to encode OCSP CertId\n");
        return;
    }
    const std::optional<std::string> responseDer = derOfResponse(response);
    if (!responseDer) {
        lines.trace("Failed to encode OCSP response");
        return;
    }
    ensure();
    // Removing the old member keeps at most one member per id in the object.
    if (cJSON* old = find(id, lines))
        removeMember(old);
    cJSON* value = cJSON_CreateArray();
    // cJSON_AddItemToObject copies the key, so the temporary Base64 string may die. A null child
    // from cJSON_CreateNumber or cJSON_CreateString makes the add fail, and the whole array is
    // freed.
    if (!value || !cJSON_AddItemToArray(value, cJSON_CreateNumber(static_cast<double>(now))) ||
        !cJSON_AddItemToArray(value, cJSON_CreateString(base64Encode(*responseDer).c_str())) ||
        !cJSON_AddItemToObject(m_root.get(), base64Encode(*idDer).c_str(), value)) {
        cJSON_Delete(value);
        throw std::bad_alloc();
    }
    m_modified = true;
}

void ResponseCache::remove(const OCSP_CERTID* id, TransferLines& lines)
{
    if (cJSON* member = find(id, lines))
        removeMember(member);
}

void ResponseCache::merge(const std::string& documentText, TransferLines& lines)
{
    ensure();
    // A document that is not a JSON object is ignored, leaving the cache as it was apart from
    // ensure.
    std::unique_ptr<cJSON, JsonFree> document(cJSON_ParseWithLength(documentText.data(), documentText.size()));
    if (!document || !cJSON_IsObject(document.get()))
        return;
    // Every name is decoded once: a document of thousands of members merges in linear time.
    std::unordered_map<std::string, cJSON*> members;
    // Members whose names do not decode are not indexed and stay untouched.
    for (cJSON* member = m_root->child; member; member = member->next)
        if (const CertIdPtr id = decodeName(member->string, lines))
            members[identityOf(id.get())] = member;
    for (const cJSON* member = document->child; member; member = member->next) {
        const CertIdPtr id = decodeName(member->string, lines);
        if (!id) {
            lines.trace("CertID is NULL\n");
            continue;
        }
        // The slot is repointed at the copy, so when the document names one id twice the later
        // member replaces the earlier copy. Example: cache {A} merged with document {A', B} gives
        // {A', B}.
        cJSON*& slot = members[identityOf(id.get())];
        if (slot)
            removeMember(slot);
        // A deep copy is made because the parsed document is freed when merge returns.
        cJSON* copy = cJSON_Duplicate(member, true);
        if (!copy || !cJSON_AddItemToObject(m_root.get(), member->string, copy)) {
            cJSON_Delete(copy);
            throw std::bad_alloc();
        }
        slot = copy;
        m_modified = true;
    }
}

} // namespace ocsp
} // namespace cx
