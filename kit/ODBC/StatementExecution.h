#pragma once
// Executing a statement's prepared query: the bound parameters of every parameter set are
// converted into parameter sources, data-at-execution parameters are collected first, the
// executor runs (SQLCancel may reach it meanwhile), and the statuses and the first result
// reach the application.
#include "ODBC/Handles.h"

#include <sql.h>

#include <string>
#include <vector>

namespace Simba {
namespace ODBC {

/// A data-at-execution sequence: the parameters whose values come through SQLPutData, in the
/// order SQLParamData names them (set by set, parameter by parameter).
struct DataAtExecution {
    struct Slot {
        SQLULEN set = 0;
        SQLUSMALLINT number = 0;
        std::string bytes;      // the pieces, joined
        bool isNull = false;
        bool isDefault = false;
        int pieces = 0;
    };
    std::vector<Slot> slots;
    size_t named = 0;   // slots SQLParamData has named so far

    const Slot* Find(SQLULEN set, SQLUSMALLINT number) const;
    Slot& Current() { return slots[named - 1]; }
};

/// True for the length/indicator values that announce data at execution.
inline bool IsDataAtExecution(SQLLEN indicator)
{
    return indicator == SQL_DATA_AT_EXEC || indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

/// Runs the statement's executor with every parameter set. SQL_NEED_DATA when parameters are
/// bound for data at execution and their values have not come yet.
SQLRETURN ExecuteStatement(StatementHandle& statement);

/// SQLParamData: names the next parameter that needs data (SQL_NEED_DATA), or executes once
/// every value has come.
SQLRETURN NextParameterData(StatementHandle& statement, SQLPOINTER* value);

/// SQLPutData: a piece of the named parameter's value.
void PutParameterData(StatementHandle& statement, SQLPOINTER data, SQLLEN length);

} // namespace ODBC
} // namespace Simba
