#pragma once
// Making a list of results the statement's current ones: the first result becomes current and a
// result set gets a cursor. Execution, SQLMoreResults and the catalog functions all end here.
#include "DSI/IResults.h"
#include "ODBC/Handles.h"

#include <memory>

namespace Simba {
namespace ODBC {

/// Statement functions need the driver's statement object (IM001 without one).
void RequireDriverStatement(Statement& statement, const char* function);
/// The statement's data engine, made on first use; it follows the application's ODBC version.
DSI::DSIDataEngine& StatementEngine(Statement& statement, const char* function);

/// Closes the cursor and forgets the results being read.
void CloseResults(Statement& statement);
/// Makes the current result of `results` the statement's: a cursor when it is a result set.
void OpenCurrentResult(Statement& statement, DSI::IResults& results);
/// A catalog function's result set becomes the statement's only result.
void OpenCatalogResult(Statement& statement, std::unique_ptr<DSI::IResult> result);

} // namespace ODBC
} // namespace Simba
