/*
 * Builds the test driver's chain of objects: the kit's factory makes a TDDriver, which makes
 * environments, which make connections, which make statements, whose data engines parse each SQL
 * text into a Command and wrap it in a TDQueryExecutor. Each data engine gets the table store of
 * its statement's connection, so every statement on one connection sees the same tables. The
 * driver's log is switched off and its properties are fixed when it is constructed.
 */
#include "TDDriver.h"

#include "KitCodes.h"
#include "TDQueryExecutor.h"

#include <dlfcn.h>

namespace Simba {
namespace TestDriver {

using Support::AttributeData;

namespace {

/// The load address of the library holding this unit: the instance id the kit keeps.
void* ModuleHandle()
{
    Dl_info info{};
    // dladdr looks up the shared object that holds this function and gives its base address; when
    // the lookup fails the handle is nullptr.
    return dladdr(reinterpret_cast<void*>(&ModuleHandle), &info) ? info.dli_fbase : nullptr;
}

} // namespace

DSI::DSIDriver* CreateTestDriver(void*& instanceId)
{
    // instanceId is an out-parameter and is set before the driver is constructed.
    instanceId = ModuleHandle();
    return new TDDriver();
}

TDDriver::TDDriver() : m_log(simba_wstring(u"cx_test_driver.log"))
{
    m_log.SetLogLevel(DSI::LOG_OFF);
    SetProperty(DSI::DSI_DRIVER_DRIVER_NAME, AttributeData::MakeWStringType(simba_wstring(u"CaldrixTestDriver")));
    SetProperty(DSI::DSI_DRIVER_DRIVER_VERSION, AttributeData::MakeWStringType(simba_wstring(u"1.0.0")));
    SetProperty(DSI::DSI_DRIVER_CHAR_ENCODING, AttributeData::MakeInt16Type(DSI::ENC_UTF8));
    SetProperty(DSI::DSI_DRIVER_WCHAR_ENCODING, AttributeData::MakeInt16Type(DSI::ENC_UTF16_LE));
    // This registers the same component id that DriverError stamps on every exception, so the
    // driver's message keys resolve through this source.
    GetMessageSource().RegisterMessages("TDMessages", Support::TEST_DRIVER_COMPONENT_ID);
    GetMessageSource().SetVendorName(simba_wstring(u"Caldrix"));
}

std::unique_ptr<DSI::DSIEnvironment> TDDriver::CreateEnvironment()
{
    return std::make_unique<TDEnvironment>(this);
}

std::unique_ptr<DSI::DSIConnection> TDEnvironment::CreateConnection()
{
    return std::make_unique<TDConnection>(this);
}

TDConnection::TDConnection(DSI::DSIEnvironment* environment) : DSIConnection(environment)
{
    SetProperty(DSI::DSI_DBMS_NAME, AttributeData::MakeWStringType(simba_wstring(u"In-memory tables")));
    SetProperty(DSI::DSI_DBMS_VER, AttributeData::MakeWStringType(simba_wstring(u"01.00.0000")));
}

std::unique_ptr<DSI::DSIStatement> TDConnection::CreateStatement()
{
    return std::make_unique<TDStatement>(this);
}

std::unique_ptr<DSI::DSIDataEngine> TDStatement::CreateDataEngine()
{
    return std::make_unique<TDDataEngine>(this, m_connection.Tables());
}

std::unique_ptr<DSI::IQueryExecutor> TDDataEngine::Prepare(const simba_wstring& sql)
{
    // The SQL is converted to UTF-8 before parsing. A syntax error from ParseCommand, or a lookup
    // error from the executor's constructor, surfaces from Prepare itself, before anything
    // executes.
    return std::make_unique<TDQueryExecutor>(m_tables, *GetStatement(), ParseCommand(sql.GetAsUTF8()));
}

} // namespace TestDriver
} // namespace Simba
