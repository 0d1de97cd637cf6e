/*
 * Checks the cx::json helpers over picojson values: typed and defaulted getters, member and
 * element lookup, number limits, agreement with picojson's own parser, the written layout, and the
 * reference-counted SharedJsonValue handle. Parse fails the test on any parse error but still
 * hands back the value. RaisedId turns a thrown CXIncident assertion into its id string. Because a
 * table cell can then hold either a result or a failure id, most cases run as data in one loop.
 * Access maps a getter name to its call.
 */
#include "Platform/values/Json.h"

#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using cx::json::get;
using cx::json::getd;

// Parses with cx::json::parse and records a non-fatal failure naming the text when the error
// string is not empty. It still returns whatever value the parser left, so the calling case keeps
// running after a bad input.
picojson::value Parse(const std::string& text)
{
    picojson::value value;
    const std::string error = cx::json::parse(text, value);
    EXPECT_EQ(error, "") << text;
    return value;
}

// The id of the assertion an access raises, or "" when it raises nothing.
std::string RaisedId(const std::function<void()>& access, std::string* signature = nullptr)
{
    // Only CXIncident is caught here; any other exception escapes to the test and fails it.
    try {
        access();
    } catch (const cx::CXIncident& incident) {
        // An assertion incident is expected to carry exactly one parameter, the id, which is what
        // callers compare.
        EXPECT_EQ(incident.messageKey(), "CXAssertionFailure");
        EXPECT_EQ(incident.GetParameters().size(), 1u);
        // The signature is filled only on the throwing path, so a caller's string stays unchanged
        // when nothing is raised.
        if (signature)
            *signature = incident.signature();
        return incident.GetParameters().at(0).GetAsUTF8();
    }
    return "";
}

// One row of the typed-access table. RaisedId returns an empty id on success, so a row's expected
// column holds either the printed result or the assertion id.
struct GetterCase {
    const char* json;     // the value, as JSON text
    const char* getter;   // which access
    const char* expected; // its result as text, or the assertion id
};

// Runs one access by name and writes its result as text.
std::string Access(const picojson::value& v, const std::string& getter)
{
    // Booleans are spelled true or false so they can share the text column with numbers and
    // strings.
    if (getter == "get<bool>") return get<bool>(v) ? "true" : "false";
    if (getter == "get<int>") return std::to_string(get<int>(v));
    if (getter == "get<int64_t>") return std::to_string(get<int64_t>(v));
    if (getter == "get<string>") return get<std::string>(v);
    // Containers are reduced to their element or member count, e.g. [1,2] gives "2".
    if (getter == "get<array>") return std::to_string(get<picojson::array>(v).size());
    if (getter == "get<object>") return std::to_string(get<picojson::object>(v).size());
    // The defaults passed here (true, 7, 7u, "dflt") are what the table expects back for null
    // input, e.g. null with getd<short> yields "7".
    if (getter == "getd<bool>") return getd<bool>(v, true) ? "true" : "false";
    if (getter == "getd<short>") return std::to_string(getd<short>(v, 7));
    if (getter == "getd<int>") return std::to_string(getd<int>(v, 7));
    if (getter == "getd<unsigned>") return std::to_string(getd<unsigned int>(v, 7u));
    if (getter == "getd<int64_t>") return std::to_string(getd<int64_t>(v, 7));
    if (getter == "getd<uint64_t>") return std::to_string(getd<uint64_t>(v, 7u));
    if (getter == "getd<string>") return getd<std::string>(v, "dflt");
    if (getter == "is<int>") return cx::json::is<int>(v) ? "true" : "false";
    if (getter == "to_string") return cx::json::to_string(v);
    // std::logic_error is not caught by RaisedId, so a misspelt getter in the table fails the test
    // instead of matching silently.
    throw std::logic_error("unknown getter " + getter);
}

TEST(JsonTypedAccess, EachGetterOnTheRightAndTheWrongType)
{
    // Integer getters accept only integers inside the target type's range. 2147483648 fails
    // get<int>, and 5.0 fails every integer getter because it is held as a double. getd<unsigned>
    // refuses -1, yet getd<uint64_t> turns -1 into 18446744073709551615. to_string prints doubles
    // with six decimals and names containers by kind.
    const GetterCase cases[] = {
        {"true", "get<bool>", "true"},
        {"1", "get<bool>", "json_type_mismatch"},
        {"null", "get<bool>", "json_type_mismatch"},
        {"2147483647", "get<int>", "2147483647"},
        {"-2147483648", "get<int>", "-2147483648"},
        {"2147483648", "get<int>", "json_type_mismatch"},
        {"5.0", "get<int>", "json_type_mismatch"},
        {"\"5\"", "get<int>", "json_type_mismatch"},
        {"9223372036854775807", "get<int64_t>", "9223372036854775807"},
        {"-9223372036854775808", "get<int64_t>", "-9223372036854775808"},
        {"5.0", "get<int64_t>", "json_type_mismatch"},
        {"\"x\"", "get<string>", "x"},
        {"5", "get<string>", "json_type_mismatch"},
        {"[1,2]", "get<array>", "2"},
        {"{}", "get<array>", "json_type_mismatch"},
        {"{\"a\":1}", "get<object>", "1"},
        {"[]", "get<object>", "json_type_mismatch"},
        {"null", "getd<bool>", "true"},
        {"false", "getd<bool>", "false"},
        {"0", "getd<bool>", "json_type_mismatch"},
        {"1", "getd<bool>", "json_type_mismatch"},
        {"null", "getd<short>", "7"},
        {"-32768", "getd<short>", "-32768"},
        {"32767", "getd<short>", "32767"},
        {"32768", "getd<short>", "json_type_mismatch"},
        {"-32769", "getd<short>", "json_type_mismatch"},
        {"null", "getd<int>", "7"},
        {"-2147483648", "getd<int>", "-2147483648"},
        {"2147483648", "getd<int>", "json_type_mismatch"},
        {"5.0", "getd<int>", "json_type_mismatch"},
        {"true", "getd<int>", "json_type_mismatch"},
        {"4294967295", "getd<unsigned>", "4294967295"},
        {"4294967296", "getd<unsigned>", "json_type_mismatch"},
        {"-1", "getd<unsigned>", "json_type_mismatch"},
        {"-9223372036854775808", "getd<int64_t>", "-9223372036854775808"},
        {"5.0", "getd<int64_t>", "json_type_mismatch"},
        {"-1", "getd<uint64_t>", "18446744073709551615"},
        {"null", "getd<uint64_t>", "7"},
        {"5.0", "getd<uint64_t>", "json_type_mismatch"},
        {"null", "getd<string>", "dflt"},
        {"\"\"", "getd<string>", ""},
        {"5", "getd<string>", "json_type_mismatch"},
        {"2147483647", "is<int>", "true"},
        {"2147483648", "is<int>", "false"},
        {"1.0", "is<int>", "false"},
        {"\"1\"", "is<int>", "false"},
        {"null", "to_string", "null"},
        {"true", "to_string", "true"},
        {"-42", "to_string", "-42"},
        {"1.5", "to_string", "1.500000"},
        {"-0.25", "to_string", "-0.250000"},
        {"1e20", "to_string", "100000000000000000000.000000"},
        {"\"a\\\"b\"", "to_string", "a\"b"},
        {"[1]", "to_string", "array"},
        {"{}", "to_string", "object"},
    };
    for (const GetterCase& c : cases) {
        const picojson::value v = Parse(c.json);
        std::string result;
        const std::string id = RaisedId([&] { result = Access(v, c.getter); });
        // When an id was raised it replaces the result in the comparison, so one EXPECT covers
        // both outcomes.
        EXPECT_EQ(id.empty() ? result : id, c.expected) << c.getter << " on " << c.json;
    }
}

// Each access function puts its own name into the incident signature, after the header path and
// before a line number. get<int> and get with a key both report picojson::value::get.
TEST(JsonTypedAccess, AssertionNamesTheHeaderAndTheAccessFunction)
{
    const picojson::value number = Parse("5.5");
    const std::pair<std::function<void()>, const char*> sites[] = {
        {[&] { get<int>(number); }, "picojson::value::get"},
        {[&] { get(number, "k"); }, "picojson::value::get"},
        {[&] { getd<int>(number, 0); }, "picojson::value::getd"},
        {[&] { getd<std::string>(number, ""); }, "picojson::value::getd"},
        {[&] { cx::json::contains(number, 0); }, "picojson::value::contains"},
    };
    for (const auto& [access, function] : sites) {
        std::string signature;
        RaisedId(access, &signature);
        EXPECT_THAT(signature, testing::MatchesRegex(std::string("CXAssertionFailure At Platform/values/Json.h:") +
                                                     function + ":[0-9]+"));
    }
}

TEST(JsonTypedAccess, MembersAndElements)
{
    const picojson::value doc = Parse(R"({"a":1,"n":null,"list":[10,20],"s":"t"})");
    // Present, present with null, absent.
    EXPECT_TRUE(cx::json::contains(doc, "n"));
    EXPECT_TRUE(get(doc, "n").is<picojson::null>());
    // A present null and an absent member behave alike for getd: both give the default.
    EXPECT_EQ(getd<int>(get(doc, "n"), 7), 7);
    EXPECT_FALSE(cx::json::contains(doc, "missing"));
    EXPECT_EQ(getd<int>(get(doc, "missing"), 7), 7);
    // Absent members and elements are the shared nulls: nothing is allocated for them.
    EXPECT_EQ(&get(doc, "missing"), &get(doc, "other"));
    const picojson::value& list = get(doc, "list");
    EXPECT_EQ(get<int>(get(list, 1)), 20);
    EXPECT_TRUE(cx::json::contains(list, 1));
    EXPECT_FALSE(cx::json::contains(list, 2));
    EXPECT_TRUE(get(list, 2).is<picojson::null>());
    // Every out-of-range index yields the same shared null object, so its address does not depend
    // on the index.
    EXPECT_EQ(&get(list, 2), &get(list, 99));
    // Wrong container kinds.
    EXPECT_EQ(RaisedId([&] { get(get(doc, "missing"), "deeper"); }), "json_not_object");
    EXPECT_EQ(RaisedId([&] { get(list, "k"); }), "json_not_object");
    EXPECT_EQ(RaisedId([&] { get(get(doc, "s"), "k"); }), "json_not_object");
    EXPECT_EQ(RaisedId([&] { cx::json::contains(list, "k"); }), "json_not_object");
    // Index access on an object raises json_not_array, the mirror of key access on an array.
    EXPECT_EQ(RaisedId([&] { get(doc, 0); }), "json_not_array");
    EXPECT_EQ(RaisedId([&] { cx::json::contains(doc, 0); }), "json_not_array");
}

TEST(JsonNumbers, IntegersAtAndBeyondSixtyFourBitsAreNeverClamped)
{
    // Within range: integers. Beyond: doubles, so an integer getter refuses them instead of
    // handing out a clamped, wrong number.
    EXPECT_TRUE(Parse("9223372036854775807").is<int64_t>());
    EXPECT_TRUE(Parse("-9223372036854775808").is<int64_t>());
    for (const char* beyond : {"9223372036854775808", "-9223372036854775809", "123456789012345678901234567890"}) {
        const picojson::value v = Parse(beyond);
        EXPECT_FALSE(v.is<int64_t>()) << beyond;
        EXPECT_EQ(RaisedId([&] { get<int64_t>(v); }), "json_type_mismatch") << beyond;
        EXPECT_EQ(RaisedId([&] { getd<uint64_t>(v, 0); }), "json_type_mismatch") << beyond;
    }
    // A value beyond int64 is kept as a double, so to_string writes it with six decimals.
    EXPECT_EQ(cx::json::to_string(Parse("9223372036854775808")), "9223372036854775808.000000");
    // 5 is an integer and 5.0 a double.
    EXPECT_TRUE(Parse("5").is<int64_t>());
    // A decimal point or an exponent makes a double even when the value is whole.
    EXPECT_FALSE(Parse("5.0").is<int64_t>());
    EXPECT_FALSE(Parse("5e0").is<int64_t>());
}

TEST(JsonNumbers, ANumberBeyondADoubleIsAParseErrorNotAnException)
{
    picojson::value v;
    // 1e999 overflows a double. The parser reports a non-empty error without throwing and leaves
    // the output as null.
    EXPECT_NE(cx::json::parse("[1e999]", v), "");
    EXPECT_TRUE(v.is<picojson::null>());
}

// The reader is the library's parser made faster: for every text it gives the library's value,
// or the library's error text and what the library leaves in the output.
TEST(JsonParse, AgreesWithTheLibraryParserOnEveryText)
{
    // picojson::parse can throw std::overflow_error on out-of-range numbers. The wrapper turns
    // that into an error text and a null output, which cx::json::parse must match.
    const auto library = [](const std::string& text, picojson::value& out) -> std::string {
        try {
            return picojson::parse(out, text);
        } catch (const std::overflow_error&) {
            out = picojson::value();
            return "number out of range";
        }
    };
    const auto check = [&](const std::string& text) {
        // Both outputs start as the integer 7, so the comparison also catches a difference in what
        // each parser leaves behind on failure.
        picojson::value ours(int64_t(7));
        picojson::value theirs(int64_t(7));
        const std::string ourError = cx::json::parse(text, ours);
        // A fatal assertion here only returns from the lambda; the remaining texts still run.
        ASSERT_EQ(ourError, library(text, theirs)) << text;
        ASSERT_EQ(ours, theirs) << text;
    };
    // The texts cover truncated literals, trailing and leading commas, unquoted keys, raw control
    // bytes, surrogate pairs and lone halves, bad escapes, raw high bytes, number edge forms,
    // trailing text and duplicate keys.
    const char* const texts[] = {
        "", " ", "null", "nul", "true", "tru", "false", " [ ] ", "{}", "{ }", "[1,]", "[,1]", "{\"a\":}",
        "{\"a\" 1}", "{\"a\":1,}", "{a:1}", "\"abc", "\"a\x01b\"", "\"a\tb\"", "\"\\u00e9\\ud83d\\ude00\"",
        "\"\\ud83d\"", "\"\\ude00\"", "\"\\u12g4\"", "\"\\x\"", "\"run\\n\\\"after\"", "\"\xC3\xA9\xff\"",
        "\"a\\/b\\bc\\f\\r\\t\\\\\"", "\"\\u0041\\\"x\\ny\\u00e9\\\"\"", "\"\\\"", "\"abc\\", "\"\\u00\"",
        "0", "-0", "-", "01", "1.", ".5", "1e5", "1E+5", "1e-400", "1e999", "-1e999", "+1", "1-2", "1.5.5",
        "9223372036854775807", "9223372036854775808", "-9223372036854775809", "12345678901234567890123",
        "[1] trailing", "{\"a\":1}}", "{\"k\":1,\"k\":[2]}", "{\"k\":[1,2],\"k\":3}", "[\"x\",null,true,{\"y\":[]}]",
        "\t\r\n{\"a\" : [ 1 , 2.5 , \"s\" ] }\n",
    };
    for (const char* text : texts)
        check(text);
    // Nesting around the depth where the library's own rule applies, with arrays and objects.
    for (int depth : {10, 63, 64, 65, 99, 100, 101, 150}) {
        check(std::string(depth, '[') + std::string(depth, ']'));
        std::string objects;
        // Nested objects each open with key k, e.g. depth 2 gives {"k":{"k":1}}.
        for (int i = 0; i < depth; ++i)
            objects += "{\"k\":";
        check(objects + "1" + std::string(depth, '}'));
        // Even levels open an array and odd levels an object with key k. The closing loop walks
        // levels in reverse so each closer matches its opener; depth 3 gives [{"k":[]}].
        std::string mixed;
        for (int i = 0; i < depth; ++i)
            mixed += i % 2 ? "{\"k\":" : "[";
        for (int i = depth - 1; i >= 0; --i)
            mixed += i % 2 ? "}" : "]";
        check(mixed);
    }
    // Texts put together from pieces, well-formed or not.
    std::mt19937 random(20261215);
    // Broken pieces (fals, a lone quote, a control byte, a backslash) make most joined texts
    // malformed. The fixed seed means every run tries the same 5000 texts.
    const std::vector<std::string> pieces = {"[", "]", "{", "}", ",", ":", " ", "\"k\"", "\"a\\\"b\"", "\"\\u00e9\"",
                                             "1", "-2.5e3", "1e999", "null", "true", "fals", "\"", "\x01", "\\"};
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        // Each text joins between 1 and 12 pieces.
        for (int n = 1 + static_cast<int>(random() % 12); n > 0; --n)
            text += pieces[random() % pieces.size()];
        check(text);
    }
}

// Applications may run under any LC_NUMERIC; the wire text must not follow it. The German
// locale is compiled into a private folder when the system has none installed.
class UnderDecimalCommaLocale : public testing::Test {
protected:
    // Tries the installed locale first. If it is missing, compiles one with localedef into the
    // temporary folder, points LOCPATH there and tries again, skipping the test when that also
    // fails. The final check makes sure the decimal point really is a comma, else the test would
    // prove nothing.
    void SetUp() override
    {
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
            const std::string command = "localedef -i de_DE -f UTF-8 " + dir.file("de_DE.UTF-8") + " >/dev/null 2>&1";
            if (std::system(command.c_str()) == 0)
                setenv("LOCPATH", dir.path().c_str(), 1);
            if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
                GTEST_SKIP() << "no locale with a decimal comma can be had";
        }
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    }
    // Restores the C numeric locale so later tests in the same process are unaffected.
    void TearDown() override { std::setlocale(LC_NUMERIC, "C"); }

    // Folder that receives the compiled locale and that LOCPATH names.
    cxtest::TempDir dir;
};

TEST_F(UnderDecimalCommaLocale, DoublesAreWrittenAndReadWithAPoint)
{
    const picojson::value v = Parse(R"({"x":1.5,"y":[-0.25]})");
    // Under a comma locale both to_string and serialize still write 1.500000 with a point.
    EXPECT_EQ(cx::json::to_string(get(v, "x")), "1.500000");
    EXPECT_EQ(cx::json::serialize(v), "{\n\t\"x\":1.500000,\n\t\"y\":[-0.250000]\n}\n");
}

TEST(JsonWriteLayout, ByteForByte)
{
    picojson::object doc;
    doc["b"] = picojson::value(int64_t(1));
    doc["a"] = picojson::value(picojson::array{picojson::value(int64_t(1)), picojson::value(2.5),
                                               picojson::value("x")});
    // Members come out in key order, a before b although b was set first. Each member sits on its
    // own tab-indented line with no space after the colon, arrays stay on one line, and the text
    // ends with a newline.
    EXPECT_EQ(cx::json::serialize(picojson::value(doc)), "{\n\t\"a\":[1,2.500000,\"x\"],\n\t\"b\":1\n}\n");

    const std::pair<const char*, const char*> cases[] = {
        {"{}", "{\n\n}\n"},
        {"[]", "[]\n"},
        {"null", "null\n"},
        {R"("a/b")", "\"a/b\"\n"},
        {R"({"o":{"i":{}},"z":[{"k":true},[]]})",
         "{\n\t\"o\":{\n\t\t\"i\":{\n\n\t\t}\n\t},\n\t\"z\":[{\n\t\t\"k\":true\n\t},[]]\n}\n"},
        {R"("q\"b\\s\b\f\n\r\t\u0001\u007f\u00e9")", "\"q\\\"b\\\\s\\b\\f\\n\\r\\t\\u0001\\u007f\xc3\xa9\"\n"},
        {R"({"\u0000k":0})", "{\n\t\"\\u0000k\":0\n}\n"},
    };
    for (const auto& [json, written] : cases)
        EXPECT_EQ(cx::json::serialize(Parse(json)), written) << json;
}

TEST(JsonWriteLayout, WrittenTextReadsBackAsTheSameDocument)
{
    const picojson::value doc = Parse(R"({"k":[1,-2,{"x":"\u0002y"}],"e":{},"t":"tab\there","f":0.5})");
    // Writing and reading back must give an equal document, including a control character and a
    // tab inside strings.
    EXPECT_EQ(Parse(cx::json::serialize(doc)), doc);
}

TEST(SharedJsonValue, CopiesAndAliasesKeepTheWholeDocument)
{
    cx::SharedJsonValue alias;
    cx::SharedJsonValue copy;
    {
        cx::SharedJsonValue root(Parse(R"({"data":{"token":"t1"},"other":[1,2,3]})"));
        EXPECT_EQ(root.useCount(), 1);
        copy = root;
        alias = root.member("data");
        // root, copy and alias share one count: the copy and the member alias each add one, giving
        // 3.
        EXPECT_EQ(root.useCount(), 3);
    }
    // The original is gone; both handles still reach valid data (ASan would see a freed tree).
    EXPECT_EQ(get<std::string>(get(*alias, "token")), "t1");
    EXPECT_EQ(get<picojson::array>(get(*copy, "other")).size(), 3u);
    EXPECT_EQ(alias.useCount(), 2);
    // Resetting copy drops the count to 1; alias alone now keeps the whole tree alive.
    copy = cx::SharedJsonValue();
    EXPECT_EQ(alias.useCount(), 1);
    EXPECT_EQ(get<std::string>(get(*alias, "token")), "t1");

    // Self-assignment changes nothing; an absent member aliases the shared null.
    alias = *&alias;
    EXPECT_EQ(alias.useCount(), 1);
    // member on an absent key still returns a handle that shares the document's count, raising it
    // to 2.
    const cx::SharedJsonValue absent = alias.member("missing");
    EXPECT_TRUE(absent->is<picojson::null>());
    EXPECT_EQ(alias.useCount(), 2);
    // Calling member on that null handle raises json_not_object, just as get does on a null.
    EXPECT_EQ(RaisedId([&] { absent.member("x"); }), "json_not_object");
}

TEST(SharedJsonValue, HandlesAreSafeAcrossThreads)
{
    const cx::SharedJsonValue root(Parse(R"({"data":{"rows":[1,2,3]}})"));
    std::vector<std::thread> threads;
    std::atomic<int64_t> sum{0};
    // 8 threads each copy the root and alias a member 20000 times, adding element 2 of rows (3)
    // each time. The sum must be 8 × 20000 × 3 = 480000, and after joining only root holds the
    // document.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&root, &sum] {
            for (int i = 0; i < 20000; ++i) {
                cx::SharedJsonValue copy = root;
                const cx::SharedJsonValue data = copy.member("data");
                sum += get<int>(get(get(*data, "rows"), 2));
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(sum.load(), 8 * 20000 * 3);
    // A count that lost an update would not come back to exactly one.
    EXPECT_EQ(root.useCount(), 1);
}

} // namespace
