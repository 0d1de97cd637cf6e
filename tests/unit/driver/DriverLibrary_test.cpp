// The driver library as the driver manager sees it: it loads, and it exports the ODBC entry
// points and nothing of its dependencies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <regex>
#include <string>
#include <vector>

namespace {

// Runs nm over the library through a shell and keeps the last space-separated field of each line,
// which is the symbol name. The path is single-quoted for the shell. If the pipe cannot be opened,
// the list comes back empty.
std::vector<std::string> ExportedSymbols(const std::string& library)
{
    std::vector<std::string> symbols;
    const std::string command = "nm -D --defined-only '" + library + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return symbols;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe)) {
        std::string text(line);
        // Trailing newline and carriage return are removed so the name compares exactly.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const size_t space = text.rfind(' ');
        symbols.push_back(space == std::string::npos ? text : text.substr(space + 1));
    }
    pclose(pipe);
    return symbols;
}

TEST(DriverLibrary, LoadsAndExportsOnlyItsEntryPoints)
{
    // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here, with
    // dlerror's text in the message.
    void* handle = dlopen(CX_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    dlclose(handle);

    // Allowed names are SQL functions with an optional W suffix, ConfigDSN and ConfigDSNW, and the
    // two OCSP entry points.
    const std::regex allowed(R"(SQL[A-Za-z]+W?|ConfigDSNW?|initCertOCSP|checkCertOCSP)");
    for (const auto& symbol : ExportedSymbols(CX_DRIVER_LIBRARY)) {
        // Blank lines and names carrying an '@' version tag are not checked against the pattern.
        if (symbol.empty() || symbol.find('@') != std::string::npos)
            continue;
        EXPECT_TRUE(std::regex_match(symbol, allowed)) << "unexpected export: " << symbol;
    }
}

TEST(DriverLibrary, ExportsTheOdbcFunctionsInBothForms)
{
    void* handle = dlopen(CX_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    // Each name here must also be exported with a W suffix.
    const char* const ansiAndWide[] = {"SQLConnect", "SQLDriverConnect", "SQLBrowseConnect", "SQLGetInfo",
                                       "SQLSetConnectAttr", "SQLGetConnectAttr", "SQLGetDiagRec",
                                       "SQLGetDiagField", "SQLNativeSql", "SQLExecDirect", "SQLPrepare",
                                       "SQLDescribeCol", "SQLColAttribute", "SQLTables", "SQLColumns",
                                       "SQLGetTypeInfo", "SQLSetStmtAttr", "SQLGetStmtAttr",
                                       "SQLGetDescField", "SQLSetDescField", "SQLGetDescRec",
                                       "SQLPrimaryKeys", "SQLForeignKeys", "SQLStatistics",
                                       "SQLSpecialColumns", "SQLProcedures", "SQLProcedureColumns",
                                       "SQLTablePrivileges", "SQLColumnPrivileges"};
    // Both the plain and the wide form are looked up in the same library handle.
    for (const char* name : ansiAndWide) {
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
        EXPECT_NE(dlsym(handle, (std::string(name) + "W").c_str()), nullptr) << name << "W";
    }
    // These are exported in one form only.
    const char* const single[] = {"SQLAllocHandle", "SQLFreeHandle", "SQLFreeStmt", "SQLSetEnvAttr",
                                  "SQLGetEnvAttr", "SQLDisconnect", "SQLGetFunctions", "SQLEndTran",
                                  "SQLCancel", "SQLFetch", "SQLExecute",
                                  "SQLNumParams", "SQLDescribeParam", "SQLBindParameter", "SQLParamData",
                                  "SQLPutData", "SQLRowCount", "SQLMoreResults", "SQLCloseCursor",
                                  "SQLSetDescRec", "SQLCopyDesc", "SQLBindCol", "SQLGetData",
                                  "SQLFetchScroll", "SQLExtendedFetch", "SQLNumResultCols", "SQLSetPos"};
    for (const char* name : single)
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
    // The revocation check's entry points are defined (the checks themselves: ocsp_unit_tests).
    using InitCertOCSP = int (*)();
    const auto init = reinterpret_cast<InitCertOCSP>(dlsym(handle, "initCertOCSP"));
    ASSERT_NE(init, nullptr);
    EXPECT_NE(dlsym(handle, "checkCertOCSP"), nullptr);
    // The test expects init to return 0.
    EXPECT_EQ(init(), 0);
    // The installer's entry point, which odbcinst.ini's Setup= names.
    EXPECT_NE(dlsym(handle, "ConfigDSN"), nullptr);
    // Nothing of the installer library or of the kit's C++ classes is re-exported.
    const std::vector<std::string> symbols = ExportedSymbols(CX_DRIVER_LIBRARY);
    // dlsym on a handle also searches the library's dependencies, so re-exports are checked in
    // nm's list of the library's own definitions instead.
    for (const char* foreign : {"SQLGetPrivateProfileString", "SQLWriteDSNToIni", "SQLInstallDriverEx"})
        EXPECT_EQ(std::find(symbols.begin(), symbols.end(), foreign), symbols.end()) << foreign;
    dlclose(handle);
}

} // namespace
