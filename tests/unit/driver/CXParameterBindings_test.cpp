// The "bindings" of a query request from the values the kit converted for each parameter's SQL
// type: member names, service type names, the text of every kind of value, NULLs, arrays of
// parameter sets, and the values that cannot be sent.
#include "DataEngine/CXParameterBindings.h"

#include "Support/ErrorException.h"
#include "TypeSystem/SqlTypeMetadata.h"
#include "conversion/CXSqlTypes.h"
#include "conversion/CXTypeUtilities.h"

#include <gtest/gtest.h>

#include <sqlext.h>
#include <sqlucode.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>

using namespace Simba;
using Caldrix::BindingContext;
using Caldrix::CXParameterBindings;

namespace {

/// A parameter value of an SQL type, filled as the kit's C-to-SQL conversion leaves it.
DSI::ParameterSource Param(uint16_t number, int16_t sqlType, const std::function<void(Support::SqlData&)>& fill,
                           bool isUnsigned = false)
{
    // One factory is shared by every call; the function-local static is built on first use.
    static const Caldrix::CXSqlTypeMetadataFactory types;
    auto metadata = types.CreateNewSqlTypeMetadata(sqlType, isUnsigned);
    // Wide character types get UTF-16LE encoding, so the bytes given through Bytes are read as
    // UTF-16LE.
    if (sqlType == SQL_WVARCHAR || sqlType == SQL_WCHAR)
        metadata->SetEncoding(Support::ENC_UTF16_LE);
    // The value is built from the metadata and then filled, and ownership moves into the
    // ParameterSource.
    auto value = std::make_unique<Support::SqlData>(*metadata);
    fill(*value);
    return DSI::ParameterSource(number, std::move(value));
}

template <typename T>
std::function<void(Support::SqlData&)> Fixed(T value)
{
    // The value is captured by copy and written only when the parameter is built.
    return [value](Support::SqlData& data) { data.SetFixed(value); };
}

std::function<void(Support::SqlData&)> Bytes(const std::string& bytes)
{
    // The length comes from the string, so embedded zero bytes count.
    return [bytes](Support::SqlData& data) { data.SetBytes(bytes.data(), bytes.size()); };
}

const std::function<void(Support::SqlData&)> kNull = [](Support::SqlData& data) { data.SetNull(); };

// Each set is one row of parameter values. Build reads the sets through the iterator, and the
// result is serialized to JSON text; the default context is empty.
std::string Encode(std::vector<DSI::ParameterSet> sets, BindingContext context = {})
{
    DSI::ParameterSetIterator inputs(std::move(sets));
    return CXParameterBindings::Build(inputs, context).serialize();
}

// Wraps a single parameter in a single set.
std::string One(DSI::ParameterSource parameter, BindingContext context = {})
{
    std::vector<DSI::ParameterSet> sets(1);
    sets[0].push_back(std::move(parameter));
    return Encode(std::move(sets), context);
}

struct ValueCase {
    const char* what;
    std::function<DSI::ParameterSource()> parameter;
    const char* json;
};

TEST(ParameterBindings, EveryKindOfValueAsTheServiceReadsIt)
{
    // With the zone set to UTC, local time equals UTC, so the bound date and time fields map
    // straight to epoch counts.
    setenv("TZ", "UTC", 1);
    tzset();
    // Worked values: an unsigned tinyint 200 stays 200, but a signed one reads as 200 − 256 = −56.
    // 1970-01-02 is 86400000, one day in milliseconds. 01:00:00.5 is 3600.5 s = 3600500000000 ns.
    // 1970-01-01 00:00:01 plus 5 ns is 1000000005 ns, and the 1969 values give negative counts.
    // The infinite double goes as TEXT. NULL keeps its type with a JSON null.
    const ValueCase cases[] = {
        {"varchar", [] { return Param(1, SQL_VARCHAR, Bytes("abc")); }, R"({"1":{"type":"TEXT","value":"abc"}})"},
        {"utf-8 char", [] { return Param(1, SQL_CHAR, Bytes("\xc3\xa9")); },
         "{\"1\":{\"type\":\"TEXT\",\"value\":\"\xc3\xa9\"}}"},
        {"utf-16 wide text", [] { return Param(1, SQL_WVARCHAR, Bytes(std::string("\xe9\x00\x3d\xd8\x00\xde", 6))); },
         "{\"1\":{\"type\":\"TEXT\",\"value\":\"\xc3\xa9\xf0\x9f\x98\x80\"}}"},
        {"bit", [] { return Param(1, SQL_BIT, Fixed<uint8_t>(1)); }, R"({"1":{"type":"BOOLEAN","value":"true"}})"},
        {"unsigned tinyint", [] { return Param(1, SQL_TINYINT, Fixed<uint8_t>(200), true); },
         R"({"1":{"type":"FIXED","value":"200"}})"},
        {"signed tinyint", [] { return Param(1, SQL_TINYINT, Fixed<uint8_t>(200)); },
         R"({"1":{"type":"FIXED","value":"-56"}})"},
        {"bigint", [] { return Param(1, SQL_BIGINT, Fixed<int64_t>(INT64_MIN)); },
         R"({"1":{"type":"FIXED","value":"-9223372036854775808"}})"},
        {"decimal", [] { return Param(1, SQL_DECIMAL, Fixed(Support::TDWExactNumericType::FromString("-12.50", 6))); },
         R"({"1":{"type":"FIXED","value":"-12.50"}})"},
        {"double", [] { return Param(1, SQL_DOUBLE, Fixed(1.5)); }, R"({"1":{"type":"REAL","value":"1.5"}})"},
        {"small double", [] { return Param(1, SQL_DOUBLE, Fixed(1.5e-12)); },
         R"({"1":{"type":"REAL","value":"1.5e-12"}})"},
        {"real", [] { return Param(1, SQL_REAL, Fixed(0.1f)); }, R"({"1":{"type":"REAL","value":"0.1"}})"},
        {"infinite double", [] { return Param(1, SQL_DOUBLE, Fixed(-std::numeric_limits<double>::infinity())); },
         R"({"1":{"type":"TEXT","value":"-inf"}})"},
        {"binary", [] { return Param(1, SQL_VARBINARY, Bytes("\x0a\xff")); },
         R"({"1":{"type":"BINARY","value":"0AFF"}})"},
        {"date", [] { return Param(1, SQL_TYPE_DATE, Fixed(Support::TDWDate{1970, 1, 2})); },
         R"({"1":{"type":"DATE","value":"86400000"}})"},
        {"date before 1970", [] { return Param(1, SQL_TYPE_DATE, Fixed(Support::TDWDate{1969, 12, 31})); },
         R"({"1":{"type":"DATE","value":"-86400000"}})"},
        {"time", [] { return Param(1, SQL_TYPE_TIME, Fixed(Support::TDWTime{1, 0, 0, 500000000})); },
         R"({"1":{"type":"TIME","value":"3600500000000"}})"},
        {"timestamp", [] { return Param(1, SQL_TYPE_TIMESTAMP, Fixed(Support::TDWTimestamp{1970, 1, 1, 0, 0, 1, 5})); },
         R"({"1":{"type":"TIMESTAMP","value":"1000000005"}})"},
        {"timestamp before 1970",
         [] { return Param(1, SQL_TYPE_TIMESTAMP, Fixed(Support::TDWTimestamp{1969, 12, 31, 23, 59, 59, 750000000})); },
         R"({"1":{"type":"TIMESTAMP","value":"-250000000"}})"},
        {"driver timestamp",
         [] { return Param(1, Caldrix::CX_SQL_TIMESTAMP_NTZ, Fixed(Support::TDWTimestamp{2020, 1, 5, 3, 4, 5, 7})); },
         R"({"1":{"type":"TEXT","value":"2020-1-5 3:4:5.000000007"}})"},
        {"null", [] { return Param(1, SQL_INTEGER, kNull); }, R"({"1":{"type":"FIXED","value":null}})"},
        {"named", [] {
             // A named parameter is keyed by its name instead of its number 2.
             DSI::ParameterSource p = Param(2, SQL_INTEGER, Fixed<int32_t>(-7));
             p.SetName(simba_wstring(u"qty"));
             return p;
         }, R"({"qty":{"type":"FIXED","value":"-7"}})"},
    };
    // parameter() is called per case, so each gets a fresh source.
    for (const ValueCase& c : cases)
        EXPECT_EQ(One(c.parameter()), c.json) << c.what;
}

TEST(ParameterBindings, TimestampsUnderTheNtzMappingAreSentAsBound)
{
    // In January 1970 New York is five hours behind UTC, so local 00:00:01 is 18000 + 1 = 18001 s
    // after the epoch, sent as 18001000000005 ns; under the NTZ mapping the fields are taken as
    // they are bound.
    setenv("TZ", "America/New_York", 1);
    tzset();
    const Support::TDWTimestamp bound{1970, 1, 1, 0, 0, 1, 5};
    BindingContext ntz;
    ntz.timestampsAreNtz = true;
    EXPECT_EQ(One(Param(1, SQL_TYPE_TIMESTAMP, Fixed(bound)), ntz),
              R"({"1":{"type":"TIMESTAMP_NTZ","value":"1000000005"}})");
    // Otherwise the bound fields are the machine's local time (five hours behind UTC there).
    EXPECT_EQ(One(Param(1, SQL_TYPE_TIMESTAMP, Fixed(bound))),
              R"({"1":{"type":"TIMESTAMP","value":"18001000000005"}})");
    // setenv changes the whole process, so UTC is set back for the other tests; EXPECT failures
    // above do not stop this from running.
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST(ParameterBindings, SeveralSetsMakeValueArrays)
{
    std::vector<DSI::ParameterSet> sets(3);
    const int32_t values[] = {10, 0, 30};
    for (size_t set = 0; set < sets.size(); ++set) {
        // Parameter 1 is NULL in the second set, and parameter 2 is NaN in the third.
        sets[set].push_back(Param(1, SQL_INTEGER, set == 1 ? kNull : Fixed(values[set])));
        sets[set].push_back(Param(2, SQL_DOUBLE, Fixed(set == 2 ? std::nan("") : 0.5)));
    }
    // Each parameter number becomes one member whose value is an array with one element per set.
    // The NaN makes all of parameter 2 go as TEXT, including the two 0.5 values that alone would
    // be REAL.
    EXPECT_EQ(Encode(std::move(sets)),
              R"({"1":{"type":"FIXED","value":["10",null,"30"]},"2":{"type":"TEXT","value":["0.5","0.5","nan"]}})");
    EXPECT_EQ(Encode({}), "null") << "no parameters: JSON null";
}

struct FailureCase {
    const char* what;
    std::function<DSI::ParameterSource()> parameter;
    // The message key of the expected error and its first message parameter.
    const char* key;
    const char* firstParameter;
};

TEST(ParameterBindings, ValuesThatCannotBeSentFailBeforeTheRequest)
{
    // The first message parameter is the SQL type number for the two standard types (SQL_GUID is
    // -11, SQL_INTERVAL_DAY is 103). It is the parameter number 3 for the default value and the
    // year 1500 for the out-of-range timestamp.
    const FailureCase cases[] = {
        {"guid", [] { return Param(1, SQL_GUID, Bytes(std::string(16, '\0'))); }, "CXBindDataTypeUnsupported", "-11"},
        {"interval", [] { return Param(1, SQL_INTERVAL_DAY, Bytes(std::string(28, '\0'))); },
         "CXBindDataTypeUnsupported", "103"},
        {"timestamp with a time zone", [] {
             return Param(1, Caldrix::CX_SQL_TIMESTAMP_TZ, Fixed(Support::TDWTimestamp{2020, 1, 1, 0, 0, 0, 0}));
         }, "CXBindDataTypeUnsupported", "2001"},
        {"variant", [] { return Param(1, Caldrix::CX_SQL_VARIANT, Bytes("{}")); }, "CXBindDataTypeUnsupported", "2005"},
        {"default value", [] {
             DSI::ParameterSource p = Param(3, SQL_INTEGER, kNull);
             // Marks the parameter as asking for the column default.
             p.SetInputDefaultValue(true);
             return p;
         }, "CXBindDefaultValueUnsupported", "3"},
        {"local time of no UTC time",
         [] { return Param(1, SQL_TYPE_TIMESTAMP, Fixed(Support::TDWTimestamp{1500, 6, 1, 0, 0, 0, 0})); },
         "CXBindOutOfRangeTimestamp", "1500"},
    };
    for (const FailureCase& c : cases) {
        // Any exception other than ErrorException escapes and fails the test; reaching ADD_FAILURE
        // means the value was encoded.
        try {
            One(c.parameter());
            ADD_FAILURE() << c.what << " was encoded";
        } catch (const Support::ErrorException& error) {
            EXPECT_EQ(error.GetMessageKey().GetAsUTF8(), c.key) << c.what;
            // Every one of these failures carries SQL state HY000.
            EXPECT_EQ(error.GetSqlState(), "HY000") << c.what;
            EXPECT_EQ(error.GetParameters().at(0).GetAsUTF8(), c.firstParameter) << c.what;
        }
    }
}

} // namespace
