#pragma once
// The connection record behind the public CX_CONNECTION handle.

#include "caldrix/core/Error.h"
#include "caldrix/core/caldrix_core.h"

#include <cstdint>
#include <mutex>

struct CX_CONNECTION {
    char* account = nullptr;
    char* region = nullptr;
    char* user = nullptr;
    char* password = nullptr;
    char* database = nullptr;
    char* schema = nullptr;
    char* warehouse = nullptr;
    char* role = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    char* protocol = nullptr;
    char* secondary_secret = nullptr;
    bool spare_flag = false;
    bool insecure_mode = false;
    bool autocommit = true;
    char* timezone = nullptr;
    char* service_name = nullptr;
    std::mutex parameters_mutex;
    char* authenticator = nullptr;
    char* application_name = nullptr;
    char* application_version = nullptr;
    // The tokens are replaced by a renewal while statements of the connection may run on other
    // threads: read and written only under token_mutex (see cx_connection_tokens).
    char* session_token = nullptr;
    char* master_token = nullptr;
    std::mutex token_mutex;
    int64_t login_timeout = 120;
    int64_t network_timeout = 0;
    int64_t sequence_counter = 0;
    std::mutex sequence_mutex;
    char request_id[37] = {};
    char* direct_query_url = nullptr;
    char* direct_query_url_param = nullptr;
    char* direct_query_token = nullptr;
    CX_ERROR_RECORD error = {};
};

/// Replaces the text in `slot` by a copy of `text` (null: none); false when out of memory.
bool cx_set_text(char** slot, const char* text);
/// Overwrites the text and its NUL with zeros, frees it and forgets it.
void cx_wipe_text(char** slot);

#include <cjson/cJSON.h>

/// The account, user and password checks and the host, region, protocol and port defaults;
/// 0 or CX_RC_ERROR with the error record set.
int cx_complete_connect_settings(CX_CONNECTION* connection);
int cx_apply_login_data(CX_CONNECTION* connection, const cJSON* data);
int cx_apply_session_settings(CX_CONNECTION* connection, const cJSON* parameters, const cJSON* info, bool check);
