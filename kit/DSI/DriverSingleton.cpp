/*
 * Keeps process-wide state behind one mutex: the registered factory, the shared driver, the count
 * of live DriverUser objects, and whether type utilities were installed. The first DriverUser
 * makes the driver through the factory, gives it its instance id, installs its type utilities if
 * none are installed yet, and logs start-up. The last DriverUser to be destroyed releases the
 * driver. CurrentDriver and CurrentMessageSource read the driver under the same lock.
 */
#include "DSI/DriverSingleton.h"
#include "DSI/DSIDriver.h"
#include "DSI/DSIMessageSource.h"

#include "Conversion/TypeUtilitiesProvider.h"
#include "Support/ErrorException.h"

#include <memory>
#include <mutex>

namespace Simba {
namespace DSI {

namespace {

struct SingletonState {
    std::mutex lock;
    DriverFactory factory = nullptr;
    std::unique_ptr<DSIDriver> driver;
    size_t users = 0;
    bool typesInstalled = false;   // the first driver that offers its types installs them
};

SingletonState& State()
{
    static SingletonState* state = new SingletonState();   // lives until exit, never destroyed early
    return *state;
}

const char* EncodingName(const std::unique_ptr<Support::AttributeData>& value)
{
    static const char* const names[] = {"UTF-8", "UTF-16LE", "UTF-16BE", "UTF-32LE",
                                        "UTF-32BE", "latin1", "cp1252", "US-ASCII"};
    // Anything but an INT16 value, and any code outside 0..7, reads as "unknown"; for example,
    // code 1 gives UTF-16LE.
    if (!value || value->GetAttributeType() != Support::ATTR_INT16)
        return "unknown";
    const int16_t code = value->GetInt16Value();
    return code >= 0 && code < 8 ? names[code] : "unknown";
}

void LogStartUp(DSIDriver& driver)
{
    DSIFileLogger* log = driver.GetDriverLog();
    if (!log)
        return;
    const auto version = driver.GetProperty(DSI_DRIVER_DRIVER_VERSION);
    // A missing version property is logged as an empty string.
    log->LogInfo("Simba::DSI", "DriverSingleton", "Initialize", "DSII Version: %s",
                 version ? version->GetWStringValue().GetAsUTF8().c_str() : "");
    log->LogInfo("Simba::DSI", "DriverSingleton", "Initialize", "Database WCHAR Encoding: %s",
                 EncodingName(driver.GetProperty(DSI_DRIVER_WCHAR_ENCODING)));
    log->LogInfo("Simba::DSI", "DriverSingleton", "Initialize", "Database CHAR Encoding: %s",
                 EncodingName(driver.GetProperty(DSI_DRIVER_CHAR_ENCODING)));
}

} // namespace

DriverFactory RegisterDriverFactory(DriverFactory factory)
{
    auto& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    const DriverFactory previous = state.factory;
    state.factory = factory;
    return previous;
}

DriverUser::DriverUser()
{
    auto& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.driver) {
        if (!state.factory)
            throw Support::ErrorException(Support::DIAG_GENERAL_ERROR, Support::KIT_COMPONENT_ID,
                                          u"NoDriverFactory");
        void* instanceId = nullptr;
        // The factory fills instanceId by reference. The unique_ptr owns the driver at once, so a
        // throw in the later steps deletes it, leaves state.driver null and the user count
        // unchanged, and the next DriverUser tries again.
        std::unique_ptr<DSIDriver> driver(state.factory(instanceId));
        driver->SetInstanceId(instanceId);
        // Types are installed once per process. A driver made after the last user left does not
        // install them again, but if a driver offers none, the next driver made is asked.
        if (!state.typesInstalled) {
            if (auto types = driver->CreateTypeUtilities()) {
                Support::TypeUtilitiesProvider::Install(*types);
                state.typesInstalled = true;
            }
        }
        LogStartUp(*driver);
        state.driver = std::move(driver);
    }
    ++state.users;
    m_driver = state.driver.get();
}

DriverUser::~DriverUser()
{
    auto& state = State();
    std::unique_ptr<DSIDriver> last;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // Decrementing under the lock means a constructor running at the same time sees either the
        // old driver with the count still above 0, or null, in which case it makes a new driver.
        if (--state.users == 0)
            last = std::move(state.driver);
    }
    // The driver is deleted outside the lock: its destructor may log.
}

DSIDriver* CurrentDriver()
{
    auto& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.driver.get();
}

DSIMessageSource& CurrentMessageSource()
{
    if (DSIDriver* driver = CurrentDriver())
        return driver->GetMessageSource();
    // With no current driver, diagnostics use one kit-only source, made on first need and never
    // freed.
    static DSIMessageSource* kitOnly = new DSIMessageSource();
    return *kitOnly;
}

} // namespace DSI
} // namespace Simba
