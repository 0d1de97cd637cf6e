/*
 * Raises incidents from a small sample type through CX_ASSERT and CX_THROW_INCIDENT, catches them,
 * and checks what each one carries: message key, SQL state, component, ordered parameters and a
 * signature made from the key, the file, the qualified function and the line. Copies keep an
 * incident's uuid and creation time, while each new raise gets its own uuid. The same incident is
 * also caught as the kit's ErrorException and formatted by a DSIMessageSource registered for
 * component 102.
 */
#include "Platform/support/CXIncident.h"

#include "DSI/DSIMessageSource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace sample {
struct Value {
    // CX_ASSERT(false, ...) raises an incident keyed CXAssertionFailure whose only parameter is
    // the message text.
    template <typename T>
    T get() const
    {
        CX_ASSERT(false, "json_type_mismatch");
        return T();
    }
    [[noreturn]] void reset(int code) const
    {
        // Key first, then three parameters; the int code is carried as its decimal text.
        CX_THROW_INCIDENT("CXCurlCallFailed", "curl_easy_init()", code, std::string("null returned"));
    }
};
} // namespace sample

namespace {

using testing::MatchesRegex;

// Returns a copy of the caught incident; a call that raises nothing throws instead, so that test
// fails rather than checking an empty incident.
cx::CXIncident Catch(const std::function<void()>& raise)
{
    try {
        raise();
    } catch (const cx::CXIncident& incident) {
        return incident;
    }
    throw std::runtime_error("nothing raised");
}

TEST(CXIncident, AssertionCarriesItsIdAndTheRaisingSite)
{
    const cx::CXIncident incident = Catch([] { sample::Value().get<bool>(); });
    EXPECT_EQ(incident.messageKey(), "CXAssertionFailure");
    EXPECT_EQ(incident.GetSqlState(), "HY000");
    EXPECT_EQ(incident.GetStateNumber(), Simba::Support::DIAG_GENERAL_ERROR);
    EXPECT_EQ(incident.GetComponentId(), 102);
    EXPECT_EQ(incident.GetRowNumber(), -1);
    EXPECT_EQ(incident.GetColumnNumber(), -1);
    ASSERT_EQ(incident.GetParameters().size(), 1u);
    EXPECT_EQ(incident.GetParameters()[0].GetAsUTF8(), "json_type_mismatch");
    // Key, ' At ', the file path, the qualified function without template arguments, and the line
    // number.
    EXPECT_THAT(incident.signature(),
                MatchesRegex("CXAssertionFailure At tests/unit/platform/support/CXIncident_test.cpp:sample::Value::get:[0-9]+"));
    EXPECT_TRUE(incident.requestId().empty());
}

TEST(CXIncident, FailureKeysKeepTheirParametersInOrderAndOutOfTheSignature)
{
    const cx::CXIncident incident = Catch([] { sample::Value().reset(7); });
    std::vector<std::string> params;
    for (const auto& p : incident.GetParameters())
        params.push_back(p.GetAsUTF8());
    EXPECT_EQ(params, (std::vector<std::string>{"curl_easy_init()", "7", "null returned"}));
    EXPECT_THAT(incident.signature(), testing::StartsWith("CXCurlCallFailed At "));
    // The message parameter is checked as absent, so parameter text does not feed the signature.
    EXPECT_THAT(incident.signature(), testing::Not(testing::HasSubstr("null returned")));

    // Caught as the kit's error, it is the same error.
    try {
        sample::Value().reset(7);
    } catch (const Simba::Support::ErrorException& error) {
        EXPECT_EQ(error.GetMessageKey(), simba_wstring(u"CXCurlCallFailed"));
        EXPECT_EQ(error.GetParameters().size(), 3u);
        EXPECT_EQ(error.GetSqlState(), "HY000");
    }
}

TEST(CXIncident, SameSiteSameSignatureNewIdAndCopiesKeepTheirIdentity)
{
    auto raise = [] { sample::Value().get<int>(); };
    const cx::CXIncident first = Catch(raise);
    const cx::CXIncident second = Catch(raise);
    EXPECT_EQ(first.signature(), second.signature());
    // Each raise gets a fresh uuid even from the same line; 36 characters of lowercase hex and
    // hyphens.
    EXPECT_NE(first.uuid(), second.uuid());
    EXPECT_TRUE(std::regex_match(first.uuid(), std::regex("[0-9a-f-]{36}")));

    cx::CXIncident copy(first);
    EXPECT_EQ(copy.uuid(), first.uuid());
    EXPECT_EQ(copy.createdOn(), first.createdOn());
    copy.setRequestId("a");
    // A later request id replaces the earlier one.
    copy.setRequestId("b");
    EXPECT_EQ(copy.requestId(), "b");
}

TEST(CXIncident, TimestampText)
{
    // 2021-03-04 05:06:07.089 UTC
    EXPECT_EQ(cx::CXIncident::formatTimestamp(1614834367089), "2021-03-04 05:06:07.089");
    // Milliseconds are zero-padded to three digits: 005, not 5.
    EXPECT_EQ(cx::CXIncident::formatTimestamp(1614834367005), "2021-03-04 05:06:07.005");
    // 23 characters is 'YYYY-MM-DD HH:MM:SS.mmm': 10 + 1 + 8 + 1 + 3.
    EXPECT_EQ(cx::CXIncident::currentTimestamp().size(), 23u);
}

TEST(CXIncident, WhatAnApplicationSees)
{
    Simba::DSI::DSIMessageSource messages;
    messages.RegisterMessages("CXMessages", 102);
    const cx::CXIncident incident = Catch([] { sample::Value().reset(6); });
    // The three parameters fill the registered text in order, with code 6 as its decimal digits.
    EXPECT_EQ(messages.FormatDiagnostic(incident).GetAsUTF8(),
              "[Caldrix][Caldrix ODBC Driver] The HTTP library call curl_easy_init() failed with code 6: null returned.");
}

TEST(QualifiedFunctionName, FromPrettyFunctionTexts)
{
    const std::pair<const char*, const char*> cases[] = {
        {"static cx::UUID cx::UUID::generate(const RandomSource&)", "cx::UUID::generate"},
        {"T picojson::value::get() const [with T = bool]", "picojson::value::get"},
        {"void cx::CurlDesc::reset(bool)", "cx::CurlDesc::reset"},
        {"std::map<int, std::basic_string<char> > cx::f(int)", "cx::f"},
        {"bool Simba::Caldrix::CXConnection::IsCustomProperty(int32_t)", "Simba::Caldrix::CXConnection::IsCustomProperty"},
        {"main", "main"},
    };
    // Return type, 'static', parameter list, trailing const and the '[with ...]' note are dropped,
    // even when the return type holds spaces and commas; a bare name is kept.
    for (const auto& [pretty, name] : cases)
        EXPECT_EQ(cx::qualifiedFunctionName(pretty), name) << pretty;
}

} // namespace
