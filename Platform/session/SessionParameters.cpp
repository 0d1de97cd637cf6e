/*
 * Turns the service's "parameters" array into three maps by value kind, using fixed tables of
 * known boolean, integer and text names. The constructor checks each name against the boolean
 * table, then the integer table, then the text list; a name found in none is logged and dropped.
 * Boolean and integer values hand the table's fallback to json::getd, while text values are read
 * with json::get. TypeMappingFlags::load copies three of the booleans and changes only the flags
 * whose names are present.
 */
#include "Platform/session/SessionParameters.h"

#include "Platform/support/Logger.h"

#include <cstring>

namespace cx {

namespace {

const char* const NS = "cx";
const char* const CLS = "CommonSessionParameters";

struct BooleanParameter {
    const char* name;
    bool fallback;
};

// Names are compared exactly, so case matters; the fallback of the matching entry goes to
// json::getd.
const BooleanParameter kBooleans[] = {
    {"ODBC_ENABLE_COMPRESSION", false},
    {"ODBC_ENABLE_COMBINED_DESCRIBE", false},
    {"CLIENT_DISABLE_INCIDENTS", true},
    {"AUTOCOMMIT", true},
    {"CLIENT_METADATA_REQUEST_USE_CONNECTION_CTX", false},
    {"ODBC_USE_CUSTOM_SQL_DATA_TYPES", false},
    {"ODBC_TREAT_DECIMAL_AS_INT", false},
    {"ODBC_TREAT_BIG_NUMBER_AS_STRING", false},
    {"CLIENT_SESSION_KEEP_ALIVE", false},
    {"ODBC_ENABLE_PUT_GET", false},
    {"CLIENT_HONOR_CLIENT_TZ_FOR_TIMESTAMP_NTZ", true},
    {"ODBC_USE_NEW_JSON_PARSER2", false},
    {"ODBC_USE_BULK_FETCHING", false},
};

struct IntegerParameter {
    const char* name;
    uint32_t fallback;
};

const IntegerParameter kIntegers[] = {
    {"CLIENT_PREFETCH_THREADS", 4},
    {"CLIENT_MEMORY_LIMIT", 1536},
};

const char* const kTexts[] = {
    "CLIENT_TIMESTAMP_TYPE_MAPPING", "BINARY_OUTPUT_FORMAT", "SERVICE_NAME", "DATE_OUTPUT_FORMAT",
    "TIME_OUTPUT_FORMAT", "TIMESTAMP_OUTPUT_FORMAT", "TIMESTAMP_LTZ_OUTPUT_FORMAT",
    "TIMESTAMP_NTZ_OUTPUT_FORMAT", "TIMESTAMP_TZ_OUTPUT_FORMAT",
};

// decltype makes the return type a pointer to the table's own entry type, so one template serves
// both tables and returns null when no name matches.
template <typename Table>
auto lookup(const Table& table, const std::string& name) -> decltype(&table[0])
{
    for (const auto& entry : table)
        if (name == entry.name)
            return &entry;
    return nullptr;
}

bool isText(const std::string& name)
{
    for (const char* text : kTexts)
        if (name == text)
            return true;
    return false;
}

} // namespace

CommonSessionParameters::CommonSessionParameters(const picojson::value& parameters)
{
    // A null value leaves all three maps empty.
    if (parameters.is<picojson::null>())
        return;
    for (const picojson::value& element : json::get<picojson::array>(parameters)) {
        const std::string& name = json::get<std::string>(json::get(element, "name"));
        CX_LOG_WARN(NS, CLS, "CommonSessionParameters", "Setting Common Parameter: %s", name.c_str());
        const picojson::value& value = json::get(element, "value");
        // A name seen twice keeps the later element's value, since each map entry is assigned
        // again.
        if (const BooleanParameter* entry = lookup(kBooleans, name))
            booleans[name] = json::getd<bool>(value, entry->fallback);
        else if (const IntegerParameter* entry = lookup(kIntegers, name))
            integers[name] = static_cast<int32_t>(json::getd<unsigned int>(value, entry->fallback));
        else if (isText(name))
            texts[name] = json::get<std::string>(value);
        else
            CX_LOG_INFO(NS, CLS, "CommonSessionParameters", "Skipping Common Parameter: %s", name.c_str());
    }
}

void CommonSessionParameters::clear()
{
    booleans.clear();
    integers.clear();
    texts.clear();
}

void TypeMappingFlags::load(const CommonSessionParameters& parameters)
{
    const std::pair<const char*, bool*> flags[] = {
        {"ODBC_USE_CUSTOM_SQL_DATA_TYPES", &customTypes},
        {"ODBC_TREAT_DECIMAL_AS_INT", &decimalAsInt},
        {"ODBC_TREAT_BIG_NUMBER_AS_STRING", &bigNumberAsText},
    };
    for (const auto& flag : flags) {
        // A flag whose parameter is absent keeps its current value, so calling load again with
        // fewer parameters never resets a flag.
        const auto it = parameters.booleans.find(flag.first);
        if (it != parameters.booleans.end())
            *flag.second = it->second;
    }
}

} // namespace cx
