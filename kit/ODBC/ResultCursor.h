#pragma once
// The cursor over a statement's current result set: describes its columns into the IRD when
// opened, and closes the driver's cursor when it goes.
#include "DSI/DSISimpleResultSet.h"

namespace Simba {
namespace ODBC {

class Statement;

class ResultCursor {
public:
    /// Fills the statement's IRD from the set's columns.
    ResultCursor(Statement& statement, DSI::DSISimpleResultSet& resultSet);
    /// Closes the driver's cursor (DoCloseCursor).
    ~ResultCursor();
    ResultCursor(const ResultCursor&) = delete;
    ResultCursor& operator=(const ResultCursor&) = delete;

private:
    Statement& m_statement;
    DSI::DSISimpleResultSet& m_resultSet;
};

} // namespace ODBC
} // namespace Simba
