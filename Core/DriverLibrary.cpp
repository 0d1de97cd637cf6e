// The driver library. Its ODBC entry points live in the kit; this unit anchors the driver's
// own units in the library.
#include "constants/Version.h"
