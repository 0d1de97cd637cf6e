// The PUT/GET reply record: the transfer instructions a statement keeps from a PUT or GET reply.

#include "caldrix/core/Envelope.h"
#include "caldrix/core/Memory.h"
#include "caldrix/core/Statement.h"

#include <utility>

// Allocates the response with its encryption material, stage info and stage credentials, all
// zeroed. If any of the four allocations fails, the partly built response goes through
// cx_put_get_response_free and null is returned.
CX_PUT_GET_RESPONSE* cx_put_get_response_new(void)
{
    auto* response = static_cast<CX_PUT_GET_RESPONSE*>(CX_CALLOC(1, sizeof(CX_PUT_GET_RESPONSE)));
    if (!response) {
        return nullptr;
    }
    response->encryption_material = static_cast<CX_ENCRYPTION_MATERIAL*>(CX_CALLOC(1, sizeof(CX_ENCRYPTION_MATERIAL)));
    response->stage_info = static_cast<CX_STAGE_INFO*>(CX_CALLOC(1, sizeof(CX_STAGE_INFO)));
    if (response->stage_info) {
        response->stage_info->credentials =
            static_cast<CX_STAGE_CREDENTIALS*>(CX_CALLOC(1, sizeof(CX_STAGE_CREDENTIALS)));
    }
    if (!response->encryption_material || !response->stage_info || !response->stage_info->credentials) {
        cx_put_get_response_free(response);
        return nullptr;
    }
    return response;
}

// Accepts null and checks each sub-object before entering it, so the partial objects left by
// cx_put_get_response_new can be passed here. The stage master key and the four credential texts
// go through cx_wipe_text, while the plain stage texts are only freed.
void cx_put_get_response_free(CX_PUT_GET_RESPONSE* response)
{
    if (!response) {
        return;
    }
    cJSON_Delete(response->src_locations);
    cJSON_Delete(response->encryption_material_array);
    if (response->encryption_material) {
        cx_wipe_text(&response->encryption_material->queryStageMasterKey);
        CX_FREE(response->encryption_material);
    }
    if (CX_STAGE_INFO* stage = response->stage_info) {
        for (char** text : {&stage->locationType, &stage->location, &stage->path, &stage->region,
                            &stage->storageAccount, &stage->endPoint}) {
            CX_FREE(*text);
        }
        if (CX_STAGE_CREDENTIALS* creds = stage->credentials) {
            for (char** secret : {&creds->AWS_KEY_ID, &creds->AWS_SECRET_KEY, &creds->AWS_TOKEN, &creds->AZURE_SAS_TOKEN}) {
                cx_wipe_text(secret);
            }
            CX_FREE(creds);
        }
        CX_FREE(stage);
    }
    CX_FREE(response->localLocation);
    CX_FREE(response);
}

// ok turns false only on a CX_JSON_NO_MEMORY status; absent or mistyped fields leave their targets
// as they were and do not fail. Once ok is false, the short-circuiting && skips every later
// allocating read, yet fixed-buffer, integer and boolean fields are still filled.
bool cx_put_get_response_fill(CX_PUT_GET_RESPONSE* r, cJSON* data)
{
    auto noMemory = [](int status) { return status == CX_JSON_NO_MEMORY; };
    bool ok = !noMemory(cx_json_take_array_named(&r->src_locations, data, "src_locations"));
    cx_json_get_text_into(r->command, data, "command", sizeof r->command);
    cx_json_get_int64(&r->parallel, data, "parallel");
    cx_json_get_bool(&r->autoCompress, data, "autoCompress");
    cx_json_get_bool(&r->overwrite, data, "overwrite");
    cx_json_get_text_into(r->sourceCompression, data, "sourceCompression", sizeof r->sourceCompression);
    cx_json_get_bool(&r->clientShowEncryptionParameter, data, "clientShowEncryptionParameter");
    cJSON* material = cJSON_GetObjectItem(data, "encryptionMaterial");
    // An array is kept whole in encryption_material_array, a single object fills
    // encryption_material, and anything else leaves both untouched.
    if (cJSON_IsArray(material)) {
        ok = ok && !noMemory(cx_json_take_array_named(&r->encryption_material_array, data, "encryptionMaterial"));
    } else if (cJSON_IsObject(material)) {
        ok = ok && !noMemory(cx_json_get_text_alloc(&r->encryption_material->queryStageMasterKey, material,
                                                    "queryStageMasterKey"));
        cx_json_get_text_into(r->encryption_material->queryId, material, "queryId", sizeof r->encryption_material->queryId);
        cx_json_get_int64(&r->encryption_material->smkId, material, "smkId");
    }
    const cJSON* stage = cJSON_GetObjectItem(data, "stageInfo");
    // Without a stageInfo object every stage and credential text keeps its previous value.
    if (cJSON_IsObject(stage)) {
        CX_STAGE_INFO* s = r->stage_info;
        const std::pair<char**, const char*> texts[] = {
            {&s->locationType, "locationType"}, {&s->location, "location"}, {&s->path, "path"},
            {&s->region, "region"}, {&s->storageAccount, "storageAccount"}, {&s->endPoint, "endPoint"}};
        for (const auto& text : texts) {
            ok = ok && !noMemory(cx_json_get_text_alloc(text.first, stage, text.second));
        }
        const cJSON* creds = cJSON_GetObjectItem(stage, "creds");
        CX_STAGE_CREDENTIALS* c = s->credentials;
        const std::pair<char**, const char*> secrets[] = {{&c->AWS_SECRET_KEY, "AWS_SECRET_KEY"},
                                                          {&c->AWS_KEY_ID, "AWS_KEY_ID"},
                                                          {&c->AWS_TOKEN, "AWS_TOKEN"},
                                                          {&c->AZURE_SAS_TOKEN, "AZURE_SAS_TOKEN"}};
        for (const auto& secret : secrets) {
            ok = ok && !noMemory(cx_json_get_text_alloc(secret.first, creds, secret.second));
        }
    }
    // localLocation is read whether or not stageInfo was present, and ok is the only result
    // reported.
    ok = ok && !noMemory(cx_json_get_text_alloc(&r->localLocation, data, "localLocation"));
    return ok;
}
