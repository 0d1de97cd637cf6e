#pragma once
// Prepares a statement's queries (each SQL text becomes a query executor) and makes the
// metadata source of each catalog function.
#include "DSI/DSIMetadataSource.h"
#include "DSI/IQueryExecutor.h"
#include "Support/simba_wstring.h"

#include <memory>

namespace Simba {
namespace DSI {

class DSIStatement;

class DSIDataEngine {
public:
    explicit DSIDataEngine(DSIStatement* statement) : m_statement(statement) {}
    virtual ~DSIDataEngine() = default;
    DSIDataEngine(const DSIDataEngine&) = delete;
    DSIDataEngine& operator=(const DSIDataEngine&) = delete;

    /// The executor of the query; its constructor may already describe or run it.
    virtual std::unique_ptr<IQueryExecutor> Prepare(const simba_wstring& sql) = 0;

    /// The rows of a catalog function's result, owned by the caller. The escape and quote
    /// characters are those of SQLGetInfo; `filterAsIdentifier` is SQL_ATTR_METADATA_ID.
    /// The kit offers no rows for any table id.
    virtual std::unique_ptr<DSIMetadataSource> MakeNewMetadataTable(MetadataSourceId id,
                                                                    const MetadataRestrictions& restrictions,
                                                                    const simba_wstring& escapeChar,
                                                                    const simba_wstring& identifierQuoteChar,
                                                                    bool filterAsIdentifier);

    DSIStatement* GetStatement() const { return m_statement; }
    /// False when the application declared ODBC 2 behaviour.
    bool IsODBC3() const { return m_isOdbc3; }
    void SetODBC3(bool isOdbc3) { m_isOdbc3 = isOdbc3; }

private:
    DSIStatement* m_statement;
    bool m_isOdbc3 = true;
};

} // namespace DSI
} // namespace Simba
