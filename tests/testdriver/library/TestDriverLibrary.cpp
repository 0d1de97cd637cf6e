// The test driver's shared library: the kit's ODBC entry points with the test driver behind them.
#include "TDDriver.h"

#include "DSI/DriverSingleton.h"

namespace {

// Installed while the library loads, before the driver manager calls any entry point.
const bool kFactoryRegistered = (Simba::DSI::RegisterDriverFactory(&Simba::TestDriver::CreateTestDriver), true);

} // namespace
