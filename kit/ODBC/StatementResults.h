#pragma once
// Making a list of results the statement's current ones: the first result becomes current and a
// result set gets a cursor. Execution, SQLMoreResults and the catalog functions all end here.
#include "DSI/IResults.h"
#include "ODBC/Handles.h"

#include <memory>

namespace Simba {
namespace ODBC {

/// Closes the cursor and forgets the results being read.
void CloseResults(Statement& statement);
/// Makes the current result of `results` the statement's: a cursor when it is a result set.
void OpenCurrentResult(Statement& statement, DSI::IResults& results);
/// A catalog function's result set becomes the statement's only result.
void OpenCatalogResult(Statement& statement, std::unique_ptr<DSI::IResult> result);

} // namespace ODBC
} // namespace Simba
