/*
 * Connects a statement to its driver statement, its data engine and the results it currently
 * exposes. StatementEngine creates the engine lazily and caches it on the statement.
 * OpenCurrentResult makes the current result of a result list the statement's own, creating a
 * cursor only for a result set, while OpenCatalogResult wraps a single catalog result in a list
 * that the statement owns.
 */
#include "ODBC/StatementResults.h"

#include "DSI/DSISimpleResultSet.h"
#include "ODBC/ApiSupport.h"
#include "ODBC/ResultCursor.h"

#include <sqlext.h>

namespace Simba {
namespace ODBC {

void RequireDriverStatement(Statement& statement, const char* function)
{
    if (!statement.Dsi())
        throw LayerError(Support::DIAG_DRIVER_NOT_SUPPORT_FUNCTION, u"FuncNotSupportedYet",
                         {simba_wstring(function)});
}

DSI::DSIDataEngine& StatementEngine(Statement& statement, const char* function)
{
    RequireDriverStatement(statement, function);
    // The engine is created once and reused; the second check covers a driver that creates none.
    if (!statement.engine)
        statement.engine = statement.Dsi()->CreateDataEngine();
    if (!statement.engine)
        throw LayerError(Support::DIAG_DRIVER_NOT_SUPPORT_FUNCTION, u"FuncNotSupportedYet",
                         {simba_wstring(function)});
    // This is reapplied on every call, and any version other than SQL_OV_ODBC2 counts as ODBC 3.
    statement.engine->SetODBC3(statement.Conn().Env().odbcVersion != SQL_OV_ODBC2);
    return *statement.engine;
}

void CloseResults(Statement& statement)
{
    statement.cursor.reset();
    statement.rowNumber = 0;
    statement.results = nullptr;
    statement.catalogResults.reset();
}

void OpenCurrentResult(Statement& statement, DSI::IResults& results)
{
    statement.cursor.reset();
    statement.results = &results;
    DSI::IResult* current = results.GetCurrentResult();
    // A missing current result, or a current result that is not a result set, leaves no cursor and
    // the state Executed.
    const bool isSet = current != nullptr && current->GetResultType() == DSI::RESULT_SET;
    if (isSet)
        statement.cursor = std::make_unique<ResultCursor>(statement, static_cast<DSI::DSISimpleResultSet&>(*current));
    statement.state = AfterExecute(isSet);
}

void OpenCatalogResult(Statement& statement, std::unique_ptr<DSI::IResult> result)
{
    // The previous cursor and results are released before catalogResults is replaced.
    CloseResults(statement);
    // The statement owns this list, so the pointer stored in `results` stays valid until
    // CloseResults.
    statement.catalogResults = std::make_unique<DSI::IResults>();
    statement.catalogResults->Add(std::move(result));
    OpenCurrentResult(statement, *statement.catalogResults);
}

} // namespace ODBC
} // namespace Simba
