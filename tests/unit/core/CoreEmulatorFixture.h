/*
 * Supplies the fixture and JSON helpers the core's emulator tests share. One emulator serving
 * plain HTTP lives for the whole suite. Each test gets a fresh global init, an emulator reset and
 * the user alice. Connections built through connection() are terminated in teardown before the
 * leak report is checked. The helpers read the emulator's recorded requests, whose params and
 * headers are lists of [name, value] pairs.
 */
#pragma once
// The client core's tests against the service emulator: the shared fixture and JSON helpers.

#include "caldrix/core/Connection.h"
#include "caldrix/core/Globals.h"
#include "caldrix/core/Memory.h"
#include "caldrix/core/caldrix_core.h"
#include "support/Emulator.h"
#include "support/TempDir.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace coretest {

using Json = std::unique_ptr<cJSON, void (*)(cJSON*)>;

// The Json owner frees the tree with cJSON_Delete; text that fails to parse gives a null pointer.
inline Json parse(const std::string& text) { return Json(cJSON_Parse(text.c_str()), cJSON_Delete); }

inline std::string member(const cJSON* object, const char* name)
{
    const cJSON* item = cJSON_GetObjectItem(object, name);
    // Returns an empty string both for a missing member and for a non-string one, so callers can
    // compare without null checks.
    return cJSON_IsString(item) ? item->valuestring : "";
}

// The value of the first [name, value] pair called `name` in a recorded request's list.
inline std::string pairValue(const cJSON* request, const char* list, const char* name)
{
    const cJSON* pair;
    // A missing list makes cJSON_ArrayForEach run no iterations, so the function returns the empty
    // string.
    cJSON_ArrayForEach(pair, cJSON_GetObjectItem(request, list))
    {
        // The name is compared case-insensitively, so header names match whatever case the request
        // used.
        if (strcasecmp(cJSON_GetArrayItem(pair, 0)->valuestring, name) == 0) {
            return cJSON_GetArrayItem(pair, 1)->valuestring;
        }
    }
    return "";
}

// One emulator for the suite (plain HTTP), reset and given the user alice before every test;
// the connections made are ended and the core's leak report checked after it.
class CoreEmulatorFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        cxtest::Emulator::Options options;
        options.plainHttp = true;
        // Kept in a static pointer so one emulator outlives every test in the suite;
        // TearDownTestSuite deletes it.
        s_emulator = new cxtest::Emulator(options);
    }
    static void TearDownTestSuite()
    {
        delete s_emulator;
        s_emulator = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(caldrix_global_init(m_logs.path().c_str(), 1, nullptr), CX_RC_OK);
        // The emulator is reset before the user is registered, so each test starts from the same
        // emulator state.
        s_emulator->reset();
        s_emulator->control("POST", "users",
                            R"({"account": "testacct", "user": "alice", "password": "pw-alice", "database": "DB",
                                "schema": "PUBLIC", "warehouse": "WH", "role": "R"})");
    }
    void TearDown() override
    {
        // Only connections still in the list are terminated here; a test that terms a connection
        // itself calls forget first, so it is not terminated twice.
        for (CX_CONNECTION* connection : m_connections) {
            caldrix_connection_term(connection);
        }
        // The core's own leak report holds only the global state's blocks.
        size_t globalBlocks = (cx_global_user_agent() ? 1 : 0) + (cx_global_ca_bundle() ? 1 : 0);
        EXPECT_EQ(cx_mem_report(false), globalBlocks);
        caldrix_global_term();
    }

    // Registers the handle before setting attributes and points it at the emulator over http with
    // the given password and network timeout. Nothing is sent until caldrix_connect.
    CX_CONNECTION* connection(const std::string& password = "pw-alice", int64_t timeout = 10)
    {
        CX_CONNECTION* c = caldrix_connection_create();
        m_connections.push_back(c);
        const std::string port = std::to_string(s_emulator->port());
        caldrix_connection_attribute_set(c, CX_CON_ACCOUNT, "testacct");
        caldrix_connection_attribute_set(c, CX_CON_USER, "alice");
        caldrix_connection_attribute_set(c, CX_CON_PASSWORD, password.c_str());
        caldrix_connection_attribute_set(c, CX_CON_HOST, s_emulator->host().c_str());
        caldrix_connection_attribute_set(c, CX_CON_PORT, port.c_str());
        caldrix_connection_attribute_set(c, CX_CON_PROTOCOL, "http");
        caldrix_connection_attribute_set(c, CX_CON_NETWORK_TIMEOUT, &timeout);
        return c;
    }
    // c must be in the list, since erasing the end iterator that find returns for an absent value
    // is undefined.
    void forget(CX_CONNECTION* c) { m_connections.erase(std::find(m_connections.begin(), m_connections.end(), c)); }

    // An empty path asks for every recorded request; the reply holds them under "requests".
    static Json requests(const std::string& path = "") { return parse(s_emulator->requests(path)); }
    static int count(const std::string& path)
    {
        // A missing list counts as 0, because cJSON_GetArraySize returns 0 for null.
        return cJSON_GetArraySize(cJSON_GetObjectItem(requests(path).get(), "requests"));
    }
    // Hands the emulator a JSON list of scripted steps for the path.
    static void script(const std::string& path, const std::string& steps) { s_emulator->faults(path, steps); }

    static inline cxtest::Emulator* s_emulator = nullptr;
    cxtest::TempDir m_logs;
    std::vector<CX_CONNECTION*> m_connections;
};

} // namespace coretest
