// The installer's entry point of the driver library (odbcinst.ini "Setup=" names it): adds,
// configures and removes the driver's data sources.
#include "Core/CXDSNConfigDialog.h"

#include <odbcinst.h>

extern "C" __attribute__((visibility("default"))) BOOL INSTAPI ConfigDSN(HWND parent, WORD request, LPCSTR driver,
                                                                         LPCSTR attributes)
{
    return Simba::Caldrix::ConfigureDataSource(Simba::Caldrix::OdbcInstaller(), parent, request, driver, attributes)
               ? 1
               : 0;
}
