#pragma once
// The names of every connection setting and the session parameters a client may set, in one
// place. Internal linkage on purpose: each unit holds its own copies, so no unit depends on
// the construction order of another.

#include "Support/simba_wstring.h"

#include <map>
#include <string>

namespace cx {
namespace ConnectionKeys {

static const simba_wstring APPLICATION(u"APPLICATION");
static const simba_wstring DSN(u"DSN");
static const simba_wstring SERVER(u"SERVER");
static const simba_wstring PORT(u"PORT");
static const simba_wstring UID(u"UID");
static const simba_wstring PWD(u"PWD");
static const simba_wstring TOKEN(u"TOKEN");
static const simba_wstring AUTHENTICATOR(u"AUTHENTICATOR");
static const simba_wstring PASSCODE(u"PASSCODE");
static const simba_wstring PASSCODEINPASSWORD(u"PASSCODEINPASSWORD");
static const simba_wstring ACCOUNT(u"ACCOUNT");
static const simba_wstring DATABASE(u"DATABASE");
static const simba_wstring SCHEMA(u"SCHEMA");
static const simba_wstring WAREHOUSE(u"WAREHOUSE");
static const simba_wstring ROLE(u"ROLE");
static const simba_wstring TRACING(u"TRACING");
static const simba_wstring SSL(u"SSL");
static const simba_wstring CPTIMEOUT(u"CPTIMEOUT");
static const simba_wstring LOGIN_TIMEOUT(u"LOGIN_TIMEOUT");
static const simba_wstring NETWORK_TIMEOUT(u"NETWORK_TIMEOUT");
static const simba_wstring QUERY_TIMEOUT(u"QUERY_TIMEOUT");
static const simba_wstring INJECT_CURL_TIMEOUT(u"INJECT_CURL_TIMEOUT");
static const simba_wstring JWT_TIMEOUT(u"JWT_TIMEOUT");
static const simba_wstring PRIV_KEY_FILE("PRIV_KEY_FILE");
static const simba_wstring PRIV_KEY_FILE_PWD("PRIV_KEY_FILE_PWD");
static const simba_wstring TRANSLATE(u"TRANSLATE");
static const simba_wstring INJECT_INCIDENT1(u"INJECT_INCIDENT1");
static const simba_wstring PROXY(u"PROXY");
static const simba_wstring NO_PROXY(u"NO_PROXY");
static const simba_wstring OCSP_FAIL_OPEN(u"OCSP_FAIL_OPEN");
static const simba_wstring CLIENT_STORE_TEMPORARY_CREDENTIAL(u"CLIENT_STORE_TEMPORARY_CREDENTIAL");
static const simba_wstring OUT_OF_RANGE_TIMESTAMP_EXCEPTION(u"OUT_OF_RANGE_TIMESTAMP_EXCEPTION");
static const simba_wstring DESCRIPTION(u"DESCRIPTION");
static const simba_wstring DRIVER(u"DRIVER");
static const simba_wstring LOCALE(u"LOCALE");
static const simba_wstring SETUP(u"SETUP");
static const simba_wstring DriverODBCVer(u"DriverODBCVer");
static const simba_wstring APILevel(u"APILevel");
static const simba_wstring SQLLevel(u"SQLLevel");
static const simba_wstring ConnectFunctions(u"ConnectFunctions");
static const simba_wstring CABundleFile(u"CABundleFile");
static const simba_wstring ODBC_USE_STANDARD_TIMESTAMP_COLUMNSIZE(u"ODBC_USE_STANDARD_TIMESTAMP_COLUMNSIZE");

/// Every key above, in declaration order.
static const simba_wstring* const All[] = {
    &APPLICATION, &DSN, &SERVER, &PORT, &UID, &PWD, &TOKEN, &AUTHENTICATOR, &PASSCODE,
    &PASSCODEINPASSWORD, &ACCOUNT, &DATABASE, &SCHEMA, &WAREHOUSE, &ROLE, &TRACING, &SSL,
    &CPTIMEOUT, &LOGIN_TIMEOUT, &NETWORK_TIMEOUT, &QUERY_TIMEOUT, &INJECT_CURL_TIMEOUT,
    &JWT_TIMEOUT, &PRIV_KEY_FILE, &PRIV_KEY_FILE_PWD, &TRANSLATE, &INJECT_INCIDENT1, &PROXY,
    &NO_PROXY, &OCSP_FAIL_OPEN, &CLIENT_STORE_TEMPORARY_CREDENTIAL,
    &OUT_OF_RANGE_TIMESTAMP_EXCEPTION, &DESCRIPTION, &DRIVER, &LOCALE, &SETUP, &DriverODBCVer,
    &APILevel, &SQLLevel, &ConnectFunctions, &CABundleFile, &ODBC_USE_STANDARD_TIMESTAMP_COLUMNSIZE,
};

} // namespace ConnectionKeys

/// The session parameters a client may set, with the type their value is sent as: "BOOLEAN"
/// (a JSON boolean) or "TEXT" (a JSON string).
static const std::map<simba_wstring, std::string> SessionParameterTypes = {
    {simba_wstring(u"CLIENT_SESSION_KEEP_ALIVE"), "BOOLEAN"},
    {simba_wstring(u"CLIENT_TIMESTAMP_TYPE_MAPPING"), "TEXT"},
    {simba_wstring(u"CLIENT_METADATA_REQUEST_USE_CONNECTION_CTX"), "BOOLEAN"},
    {simba_wstring(u"TIMEZONE"), "TEXT"},
    {simba_wstring(u"CLIENT_STORE_TEMPORARY_CREDENTIAL"), "BOOLEAN"},
    {simba_wstring(u"SERVICE_NAME"), "TEXT"},
};

/// A server host ending with this (compared case-sensitively) is a private-link endpoint.
static constexpr char PrivateLinkSuffix[] = ".privatelink.caldrix.cloud";

} // namespace cx
