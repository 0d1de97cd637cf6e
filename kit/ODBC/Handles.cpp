#include "ODBC/Handles.h"

#include "ODBC/Dispatch.h"
#include "ODBC/ResultCursor.h"
#include "ODBC/StatementExecution.h"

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
    layerAttributes[SQL_ATTR_METADATA_ID] = m_connection->layerAttributes[SQL_ATTR_METADATA_ID];
}

Statement::~Statement()
{
    for (SQLHANDLE& handle : implicitDescHandles)
        if (handle)
            HandleRegistry::Remove(handle);
    dataAtExecution.reset();
    cursor.reset();
    catalogResults.reset();
    executor.reset();
    engine.reset();
    m_dsi.reset();
    m_connection->Children()--;
}

Descriptor& Statement::Implicit(DescriptorKind kind)
{
    switch (kind) {
    case DescriptorKind::AppRow: return m_implicitArd;
    case DescriptorKind::AppParam: return m_implicitApd;
    case DescriptorKind::ImpRow: return m_ird;
    case DescriptorKind::ImpParam: return m_ipd;
    }
    return m_implicitArd;
}

DescriptorHandle::DescriptorHandle(std::shared_ptr<Connection> connection)
    : Handle(SQL_HANDLE_DESC), m_parent(connection.get()), m_connection(std::move(connection)),
      m_owned(std::make_unique<Descriptor>(DescriptorKind::AppRow, SQL_DESC_ALLOC_USER)), m_descriptor(m_owned.get())
{
    m_connection->Children()++;
}

DescriptorHandle::DescriptorHandle(const std::shared_ptr<Statement>& statement, Descriptor& implicit)
    : Handle(SQL_HANDLE_DESC), m_parent(statement.get()), m_statement(statement), m_descriptor(&implicit)
{
}

DescriptorHandle::~DescriptorHandle()
{
    if (m_connection)
        m_connection->Children()--;
}

void DescriptorHandle::AddUser(const std::shared_ptr<Statement>& statement)
{
    std::lock_guard<std::mutex> guard(m_usersLock);
    m_users.push_back(statement);
}

std::vector<std::shared_ptr<Statement>> DescriptorHandle::TakeUsers()
{
    std::lock_guard<std::mutex> guard(m_usersLock);
    std::vector<std::shared_ptr<Statement>> alive;
    for (const auto& user : m_users)
        if (auto statement = user.lock())
            alive.push_back(std::move(statement));
    m_users.clear();
    return alive;
}

} // namespace ODBC
} // namespace Simba
