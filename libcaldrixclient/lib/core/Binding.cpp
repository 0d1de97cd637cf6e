/*
 * Records the application's parameter bindings on a statement and turns them into the JSON
 * bindings object sent with an execution. The first binding on a statement fixes its kind.
 * Positional bindings go into the parameter store by position and raise highest_position. Named
 * ones go into the store by name and also append the name to name_list, whose order is first-bind
 * order. bound_count counts distinct positions or names, so rebinding one replaces it without
 * counting it again. cx_bindings_build later reads the store back, in position order or name-list
 * order, and adds one type/value entry per binding.
 */
#include "caldrix/core/CoreLog.h"
#include "caldrix/core/Memory.h"
#include "caldrix/core/Statement.h"

#include <cstdio>
#include <cstring>

namespace {

// Starting size of the name list; cx_name_list_put doubles it when it is full.
constexpr uint32_t InitialNameCapacity = 8;

// Binds one record. The first call creates the store, and for named binds the name list too. If
// either creation fails, the store is destroyed and params is reset, so the next bind starts over.
CX_STATUS bindOne(CX_STMT* statement, CX_BIND_INPUT* input)
{
    int kind = cx_bind_kind(input);
    if (!statement->params) {
        if (cx_param_store_create(kind, &statement->params) != CX_RC_OK ||
            (kind == CX_PARAMS_NAMED && cx_name_list_create(&statement->name_list) != CX_RC_OK)) {
            cx_param_store_destroy(statement->params);
            statement->params = nullptr;
            return CX_RC_OUT_OF_MEMORY;
        }
    }
    // One statement binds either by position or by name: a bind of the other kind would never be sent.
    if (kind != statement->params->kind) {
        CX_LOG_ERROR("caldrix_bind_parameter: a %s bind on a statement bound %s", kind == CX_PARAMS_NAMED ? "named" : "positional",
                     statement->params->kind == CX_PARAMS_NAMED ? "by name" : "by position");
        return CX_RC_BIND_FAILURE;
    }
    if (kind == CX_PARAMS_POSITIONAL) {
        // Position 0 reaches here only without a name, and it is refused like any position above
        // 65535.
        if (input->position == 0 || input->position > CX_MAX_BIND_POSITION) {
            CX_LOG_ERROR("caldrix_bind_parameter: position %u outside 1..%d", input->position, CX_MAX_BIND_POSITION);
            return CX_RC_BIND_FAILURE;
        }
        auto* list = static_cast<CX_PTR_LIST*>(statement->params->container);
        // Checked before the put. A position past the list's capacity, or one with an empty slot,
        // is new and counts once. A put at an occupied position replaces it and leaves bound_count
        // as it is. For example, binding 1, 2, then 2 again gives bound_count 2.
        bool fresh = input->position >= list->capacity || !list->slots[input->position];
        if (cx_param_store_put(statement->params, input, input->position, nullptr) != CX_RC_OK) {
            return CX_RC_BIND_FAILURE;
        }
        if (fresh) {
            ++statement->bound_count;
        }
        // cx_bindings_build walks 1..highest_position, so this must cover every bound position;
        // gaps below it are skipped there.
        if (input->position > statement->highest_position) {
            statement->highest_position = input->position;
        }
        return CX_RC_OK;
    }
    // Named binds are keyed by name with position 0. REPLACED means the name was already bound, so
    // the count and name list stay as they are. INSERTED appends the name at index bound_count,
    // which keeps name_list[0..bound_count) as the names in first-bind order.
    switch (cx_param_store_put(statement->params, input, 0, input->name)) {
    case CX_TREE_REPLACED:
        return CX_RC_OK;
    case CX_TREE_INSERTED:
        if (cx_name_list_put(statement->name_list, input->name, statement->bound_count) != CX_RC_OK) {
            return CX_RC_OUT_OF_MEMORY;
        }
        ++statement->bound_count;
        return CX_RC_OK;
    default:
        return CX_RC_BIND_FAILURE;
    }
}

// Adds the member {"type": ..., "value": ...} to bindings. Timestamps are typed TIMESTAMP_NTZ
// here. The value member is left out for a null value pointer or CX_C_TYPE_NULL, which gives a
// typed null. On an allocation failure the half-built entry is deleted.
bool addBinding(cJSON* bindings, const char* member, const CX_BIND_INPUT* input)
{
    cJSON* entry = cJSON_CreateObject();
    if (!entry || !cJSON_AddStringToObject(entry, "type", cx_service_type_name(cx_c_type_to_service_type(
                                                                 input->c_type, CX_SERVICE_TIMESTAMP_NTZ)))) {
        cJSON_Delete(entry);
        return false;
    }
    if (input->value && input->c_type != CX_C_TYPE_NULL) {
        // The converted text is freed right after use, since cJSON_AddStringToObject keeps its own
        // copy.
        char* text = cx_value_text(input->value, input->length, static_cast<CX_C_TYPE>(input->c_type));
        bool added = text && cJSON_AddStringToObject(entry, "value", text);
        CX_FREE(text);
        if (!added) {
            cJSON_Delete(entry);
            return false;
        }
    }
    cJSON_AddItemToObject(bindings, member, entry);
    return true;
}

} // namespace

// A record is named only when it has a name and position 0, so {position 3, name "a"} is
// positional. A null record has no kind.
int cx_bind_kind(const CX_BIND_INPUT* input)
{
    if (!input) {
        return CX_PARAMS_NONE;
    }
    return input->name && input->position == 0 ? CX_PARAMS_NAMED : CX_PARAMS_POSITIONAL;
}

int cx_param_store_kind_of(const CX_STMT* statement) { return statement->params ? statement->params->kind : CX_PARAMS_NONE; }

// Allocates a zeroed list with 8 null slots. On any failure it frees what was allocated and leaves
// *list null.
int cx_name_list_create(CX_NAME_LIST** list)
{
    *list = static_cast<CX_NAME_LIST*>(CX_CALLOC(1, sizeof(CX_NAME_LIST)));
    if (*list) {
        (*list)->names = static_cast<const char**>(CX_CALLOC(InitialNameCapacity, sizeof(const char*)));
        (*list)->capacity = InitialNameCapacity;
    }
    if (!*list || !(*list)->names) {
        cx_name_list_free(*list);
        *list = nullptr;
        return CX_RC_OUT_OF_MEMORY;
    }
    return CX_RC_OK;
}

// Stores the name pointer as given, without copying it. One doubling is enough because bindOne
// always passes bound_count, the next free index. For example, index 8 on capacity 8 grows the
// list to 16 and zeroes slots 8..15 before slot 8 is written.
int cx_name_list_put(CX_NAME_LIST* list, const char* name, uint32_t index)
{
    if (index >= list->capacity) {
        uint32_t capacity = list->capacity * 2;
        auto* grown = static_cast<const char**>(CX_REALLOC(list->names, capacity * sizeof(const char*)));
        if (!grown) {
            return CX_RC_OUT_OF_MEMORY;
        }
        std::memset(grown + list->capacity, 0, (capacity - list->capacity) * sizeof(const char*));
        list->names = grown;
        list->capacity = capacity;
    }
    list->names[index] = name;
    return CX_RC_OK;
}

void cx_name_list_free(CX_NAME_LIST* list)
{
    if (list) {
        CX_FREE(list->names);
        CX_FREE(list);
    }
}

// Maps an application value type to the service type named in the bindings. The caller chooses
// what a timestamp becomes, and any unknown type is sent as TEXT.
CX_SERVICE_TYPE cx_c_type_to_service_type(int c_type, CX_SERVICE_TYPE timestamp_type)
{
    switch (c_type) {
    case CX_C_TYPE_INT8: case CX_C_TYPE_UINT8: case CX_C_TYPE_INT64: case CX_C_TYPE_UINT64:
        return CX_SERVICE_FIXED;
    case CX_C_TYPE_FLOAT64: return CX_SERVICE_REAL;
    case CX_C_TYPE_STRING: return CX_SERVICE_TEXT;
    case CX_C_TYPE_TIMESTAMP: return timestamp_type;
    case CX_C_TYPE_BOOLEAN: return CX_SERVICE_BOOLEAN;
    case CX_C_TYPE_BINARY: return CX_SERVICE_BINARY;
    case CX_C_TYPE_NULL: return CX_SERVICE_ANY;
    default: return CX_SERVICE_TEXT;
    }
}

// Writes two uppercase hex digits per byte, high nibble first, and no terminating NUL. Returns the
// number of characters written. It returns 0 without writing when out_size / 2 < count: count 3
// needs out_size 6, and out_size 5 fails because 2 < 3.
size_t cx_bytes_to_hex(char* out, const uint8_t* bytes, size_t out_size, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    if (out_size / 2 < count) {
        return 0;
    }
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0xF];
    }
    return 2 * count;
}

// Returns null with *failed false when nothing is bound, so the caller can tell an unbound
// statement from a failure. A failure returns null with *failed true after the partial object is
// deleted.
cJSON* cx_bindings_build(CX_STMT* statement, bool* failed)
{
    *failed = false;
    if (!statement->params || statement->bound_count == 0) {
        return nullptr;
    }
    cJSON* bindings = cJSON_CreateObject();
    bool ok = bindings != nullptr;
    if (statement->params->kind == CX_PARAMS_POSITIONAL) {
        // Members are the positions as decimal text ("1", "2", ...); empty positions below
        // highest_position are skipped.
        for (uint32_t position = 1; ok && position <= statement->highest_position; ++position) {
            auto* input = static_cast<const CX_BIND_INPUT*>(cx_param_store_get(statement->params, position, nullptr));
            if (input) {
                char member[16];
                std::snprintf(member, sizeof member, "%u", position);
                ok = addBinding(bindings, member, input);
            }
        }
    } else {
        for (uint32_t i = 0; ok && i < statement->bound_count; ++i) {
            const char* name = statement->name_list->names[i];
            auto* input = static_cast<const CX_BIND_INPUT*>(cx_param_store_get(statement->params, 0, name));
            // A name in the list with no record is logged and left out; it does not fail the
            // build.
            if (!input) {
                CX_LOG_ERROR("_caldrix_execute_ex: No parameter by this name %s", name);
                continue;
            }
            ok = addBinding(bindings, name, input);
        }
    }
    if (!ok) {
        cJSON_Delete(bindings);
        *failed = true;
        return nullptr;
    }
    return bindings;
}

extern "C" {

// Resets only position, name and value; c_type, length and service_type keep whatever the caller
// set.
void caldrix_bind_input(CX_BIND_INPUT* input)
{
    if (!input) {
        CX_LOG_ERROR("caldrix_bind_input: bad param. user is supposed to allocate memory for input\n");
        return;
    }
    input->position = 0;
    input->name = nullptr;
    input->value = nullptr;
}

CX_STATUS caldrix_bind_parameter(CX_STMT* statement, CX_BIND_INPUT* input)
{
    if (!statement) {
        return CX_RC_NO_STATEMENT;
    }
    cx_error_clear(&statement->error);
    return input ? bindOne(statement, input) : CX_RC_NULL_ARGUMENT;
}

CX_STATUS caldrix_bind_parameters(CX_STMT* statement, CX_BIND_INPUT* inputs, size_t count)
{
    if (!statement) {
        return CX_RC_NO_STATEMENT;
    }
    cx_error_clear(&statement->error);
    if (!inputs) {
        return CX_RC_NULL_ARGUMENT;
    }
    // Binds in order and stops at the first failure; records bound before it stay bound.
    for (size_t i = 0; i < count; ++i) {
        CX_STATUS status = bindOne(statement, &inputs[i]);
        if (status != CX_RC_OK) {
            return status;
        }
    }
    return CX_RC_OK;
}

// Counts distinct positions or names bound, not the highest position: binding only position 5
// gives 1.
int64_t caldrix_num_params(CX_STMT* statement) { return statement ? statement->bound_count : 0; }
}
