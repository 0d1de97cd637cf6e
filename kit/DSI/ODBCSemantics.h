#pragma once
// Answers the ODBC layer asks of the driver about ODBC behaviour that differs between data
// stores. The catalog functions read them.
#include "Support/simba_wstring.h"

namespace Simba {
namespace DSI {

class DSIConnection;

class ODBCSemantics {
public:
    virtual ~ODBCSemantics() = default;
    /// The catalog a catalog function uses when the application passes none: by default the
    /// connection's current catalog.
    virtual simba_wstring GetDefaultCatalogFilter(DSIConnection& connection);
    /// Whether an empty catalog filter matches objects without a catalog.
    virtual bool EmptyCatalogFilterMatchesAll() { return true; }
};

} // namespace DSI
} // namespace Simba
