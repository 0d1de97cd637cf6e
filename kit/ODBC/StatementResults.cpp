#include "ODBC/StatementResults.h"

#include "DSI/DSISimpleResultSet.h"
#include "ODBC/ResultCursor.h"

namespace Simba {
namespace ODBC {

void CloseResults(Statement& statement)
{
    statement.cursor.reset();
    statement.results = nullptr;
    statement.catalogResults.reset();
}

void OpenCurrentResult(Statement& statement, DSI::IResults& results)
{
    statement.cursor.reset();
    statement.results = &results;
    DSI::IResult* current = results.GetCurrentResult();
    const bool isSet = current != nullptr && current->GetResultType() == DSI::RESULT_SET;
    if (isSet)
        statement.cursor = std::make_unique<ResultCursor>(statement, static_cast<DSI::DSISimpleResultSet&>(*current));
    statement.state = AfterExecute(isSet);
}

void OpenCatalogResult(Statement& statement, std::unique_ptr<DSI::IResult> result)
{
    CloseResults(statement);
    statement.catalogResults = std::make_unique<DSI::IResults>();
    statement.catalogResults->Add(std::move(result));
    OpenCurrentResult(statement, *statement.catalogResults);
}

} // namespace ODBC
} // namespace Simba
