#pragma once
// The driver's SQL generator for native-SQL translation (TRANSLATE=on): the kit's SQL-92
// generator with the service's forms of CONVERT, scalar function calls and table names.
#include "SqlEngine/PSSql92Generator.h"

namespace cx {

class CXSql92Generator : public Simba::SQLEngine::PSSql92Generator {
public:
    CXSql92Generator() : PSSql92Generator(true, true) {}

protected:
    /// CATALOG.SCHEMA.TABLE, CATALOG..TABLE: plain names in upper case (as the service folds
    /// them), quoted names as written, since the quotes make their letters significant.
    simba_wstring GenerateTableName(const Simba::SQLEngine::PSParseNode& tableName) override;
    /// name(arguments): the escape braces dropped, the name as written.
    simba_wstring GenerateScalarFn(const Simba::SQLEngine::PSParseNode& scalarFn) override;
    /// CAST(value AS type) with the service's type for the ODBC type name.
    simba_wstring GenerateConvertScalarFn(const Simba::SQLEngine::PSParseNode& convert) override;
};

} // namespace cx
