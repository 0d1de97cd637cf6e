#include "ODBC/ResultCursor.h"

#include "ODBC/Handles.h"

namespace Simba {
namespace ODBC {

ResultCursor::ResultCursor(Statement& statement, DSI::DSISimpleResultSet& resultSet)
    : m_statement(statement), m_resultSet(resultSet)
{
}

ResultCursor::~ResultCursor()
{
    m_resultSet.CloseCursor();
}

} // namespace ODBC
} // namespace Simba
