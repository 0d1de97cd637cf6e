#pragma once
// Small fixtures the session and result tests share: a parsed service reply and the settings of
// a password login to the emulator's test account.

#include "Platform/session/Connection.h"
#include "Platform/values/Json.h"

#include <gtest/gtest.h>

#include <string>

namespace cxtest {

inline picojson::value ParseJson(const std::string& text)
{
    picojson::value value;
    EXPECT_EQ(cx::json::parse(text, value), "") << text;
    return value;
}

inline cx::SessionSettings PasswordSettings()
{
    cx::SessionSettings settings;
    settings.host = "127.0.0.1";
    settings.account = "testacct";
    settings.user = "alice";
    settings.password = "pw";
    return settings;
}

} // namespace cxtest
