#pragma once
// The data engine of one statement: every prepared text becomes a query executor; every catalog
// function a metadata source.
#include "DSI/DSIDataEngine.h"

#include <string>

namespace Simba {
namespace Caldrix {

class CXConnection;
class CXStatement;

class CXDataEngine : public DSI::DSIDataEngine {
public:
    /// "CXAssertionFailure" (no_connection) for a statement without a connection.
    explicit CXDataEngine(CXStatement* statement);

    std::unique_ptr<DSI::IQueryExecutor> Prepare(const simba_wstring& sql) override;

    /// SQLTables, SQLColumns, SQLPrimaryKeys and SQLForeignKeys answer from the service's SHOW
    /// commands, SQLGetTypeInfo from the driver's own rows, the table-type list from the kit's;
    /// the other catalog functions have no rows.
    std::unique_ptr<DSI::DSIMetadataSource> MakeNewMetadataTable(DSI::MetadataSourceId id,
                                                                 const DSI::MetadataRestrictions& restrictions,
                                                                 const simba_wstring& escapeChar,
                                                                 const simba_wstring& identifierQuoteChar,
                                                                 bool filterAsIdentifier) override;

    /// "[(Key: 2,Value:SALES)(Key: 3,Value:T%)]", for the log.
    static std::string FormatRestrictions(const DSI::MetadataRestrictions& restrictions);

private:
    CXStatement& m_statement;
    CXConnection& m_connection;
};

} // namespace Caldrix
} // namespace Simba
