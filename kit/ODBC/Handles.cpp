#include "ODBC/Handles.h"

#include "ODBC/ResultCursor.h"

#include <sqlext.h>

namespace Simba {
namespace ODBC {

Environment::Environment() : Handle(SQL_HANDLE_ENV), m_dsi(m_user.Driver().CreateEnvironment()) {}

Connection::Connection(std::shared_ptr<Environment> environment)
    : Handle(SQL_HANDLE_DBC), m_environment(std::move(environment)), m_dsi(m_environment->Dsi().CreateConnection())
{
    m_dsi->SetWarningListener(this);
    layerAttributes = {{SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED}, {SQL_ATTR_PACKET_SIZE, 0},
                       {SQL_ATTR_QUIET_MODE, 0}, {SQL_ATTR_METADATA_ID, SQL_FALSE},
                       {SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_OFF}};
    m_environment->Children()++;
}

Connection::~Connection()
{
    m_dsi->SetWarningListener(nullptr);
    m_dsi.reset();
    m_environment->Children()--;
}

Statement::Statement(std::shared_ptr<Connection> connection)
    : Handle(SQL_HANDLE_STMT), m_connection(std::move(connection)), m_dsi(m_connection->Dsi().CreateStatement())
{
    m_connection->Children()++;
}

Statement::~Statement()
{
    cursor.reset();
    catalogResults.reset();
    executor.reset();
    engine.reset();
    m_dsi.reset();
    m_connection->Children()--;
}

} // namespace ODBC
} // namespace Simba
