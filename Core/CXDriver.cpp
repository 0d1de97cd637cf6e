/*
 * Builds the driver object that the ODBC layer asks for. A static initializer registers
 * CreateDriver as the driver factory. Each call of CreateDriver records this library's load
 * address as the instance id, sets the branding and constructs a CXDriver, whose constructor fills
 * in its properties and message source. The driver then hands out an environment, which creates a
 * CXConnection for each connection, along with ODBC semantics, type utilities and one file log
 * that is created on first use and shared behind a mutex.
 */
#include "Core/CXDriver.h"

#include "Core/CXConnection.h"
#include "conversion/CXTypeUtilities.h"
#include "DSI/DriverSingleton.h"
#include "Platform/support/Logger.h"
#include "Support/SettingReader.h"
#include "constants/Version.h"

#include <dlfcn.h>
#include <strings.h>

namespace Simba {
namespace Caldrix {

using Support::AttributeData;

namespace {

// The namespace text that every log call in this file passes.
const char* const NS = "Simba::Caldrix";

/// The load address of this library: the instance id the ODBC layer keeps.
void* ModuleHandle()
{
    Dl_info info{};
    // dladdr resolves a function of this library to the shared object that holds it, and dli_fbase
    // is that object's base address; when dladdr fails the id is null.
    return dladdr(reinterpret_cast<void*>(&ModuleHandle), &info) ? info.dli_fbase : nullptr;
}

// The comma expression runs the registration during static initialization of this file, and the
// bool gives it a namespace-scope home; CreateDriver touches it so it is not dropped as unused.
const bool kFactoryRegistered = (DSI::RegisterDriverFactory(&CreateDriver), true);

} // namespace

// Overwrites instanceId and returns a new driver on every call.
DSI::DSIDriver* CreateDriver(void*& instanceId)
{
    (void)kFactoryRegistered;
    instanceId = ModuleHandle();
    // Set before the driver is constructed, because its constructor reads a setting through the
    // same reader.
    Support::SimbaSettingReader::SetBranding("Caldrix");
    return new CXDriver();
}

std::string CXDriver::DriverVersionText()
{
    // Builds "2.21.0" from three numbers joined by dots; appendLatestVersion logs the same text.
    return std::to_string(2) + "." + std::to_string(21) + "." + std::to_string(0);
}

CXDriver::CXDriver()
{
    SetDriverPropertyValues();
    GetMessageSource().RegisterMessages("CXMessages", Support::DRIVER_COMPONENT_ID);
    GetMessageSource().SetVendorName(simba_wstring(u"Caldrix"));
}

CXDriver::~CXDriver() = default;

void CXDriver::SetDriverPropertyValues()
{
    SetProperty(DSI::DSI_DRIVER_DRIVER_NAME, AttributeData::MakeWStringType(simba_wstring(u"Caldrix")));
    const std::string version = DriverVersionText();
    CX_LOG_INFO(NS, "CXDriver", "SetDriverPropertyValues", "Driver version: %s", version.c_str());
    SetProperty(DSI::DSI_DRIVER_DRIVER_VERSION, AttributeData::MakeWStringType(simba_wstring(version)));
    SetProperty(DSI::DSI_DRIVER_CHAR_ENCODING, AttributeData::MakeInt16Type(DSI::ENC_UTF8));
    SetProperty(DSI::DSI_DRIVER_NATIVE_SQL_BEFORE_PREPARE, AttributeData::MakeInt32Type(1));
    SetProperty(DSI::DSI_DRIVER_RESERVED_12, AttributeData::MakeInt16Type(1));
    SetProperty(DSI::DSI_DRIVER_WCHAR_ENCODING, AttributeData::MakeInt16Type(DSI::ENC_UTF16_LE));
    SetProperty(DSI::DSI_DRIVER_RESERVED_6, AttributeData::MakeUInt16Type(0));
    // For example, "False" or "FALSE..." makes trailing zeros 1 and leading zero 0; an absent or
    // any other value gives 0 and 1.
    const std::string keepZeros = Support::SimbaSettingReader::ReadSetting("KeepLeadingTrailingZeros");
    const bool switchedOff = strncasecmp(keepZeros.c_str(), "false", 5) == 0;
    SetProperty(DSI::DSI_DRIVER_KEEP_TRAILING_ZEROS, AttributeData::MakeUInt32Type(switchedOff ? 1 : 0));
    SetProperty(DSI::DSI_DRIVER_LEADING_ZERO, AttributeData::MakeUInt32Type(switchedOff ? 0 : 1));
}

std::unique_ptr<DSI::DSIEnvironment> CXDriver::CreateEnvironment()
{
    CX_LOG_INFO(NS, "CXDriver", "CreateEnvironment", "Entering function");
    return std::make_unique<CXEnvironment>(this);
}

DSI::DSIFileLogger* CXDriver::GetDriverLog()
{
    // The lock makes concurrent first callers create only one logger; every later call returns
    // that same pointer, which the driver owns.
    std::lock_guard<std::mutex> guard(m_logLock);
    if (!m_driverLog)
        m_driverLog = std::make_unique<DSI::DSIFileLogger>(simba_wstring(u"caldrix_odbc_driver.log"));
    return m_driverLog.get();
}

std::unique_ptr<DSI::ODBCSemantics> CXDriver::CreateODBCSemantics()
{
    return std::make_unique<CXODBCSemantics>();
}

std::unique_ptr<Support::TypeUtilitiesProvider> CXDriver::CreateTypeUtilities()
{
    return std::make_unique<CXTypeUtilities>();
}

void CXDriver::appendLatestVersion(std::string latest)
{
    const std::string version = DriverVersionText();
    CX_LOG_WARN(NS, "CXDriver", "appendLatestVersion",
                "Your driver version (%s) is different from the latest driver version supported by Caldrix (%s)",
                version.c_str(), latest.c_str());
    // Replaces the driver name property on each call rather than adding to it, and the version
    // property stays as it is.
    SetProperty(DSI::DSI_DRIVER_DRIVER_NAME,
                AttributeData::MakeWStringType(simba_wstring("Caldrix - Latest version supported by Caldrix: " + latest)));
}

CXEnvironment::CXEnvironment(DSI::DSIDriver* driver) : DSIEnvironment(driver)
{
    CX_LOG_INFO(NS, "CXEnvironment", "CXEnvironment", "Entering function");
}

std::unique_ptr<DSI::DSIConnection> CXEnvironment::CreateConnection()
{
    CX_LOG_INFO(NS, "CXEnvironment", "CreateConnection", "Entering function");
    // Each call makes a new connection bound to this environment.
    return std::make_unique<CXConnection>(this);
}

} // namespace Caldrix
} // namespace Simba
