#pragma once
// The test driver's command language, just large enough for the tests:
//   SELECT * FROM <table> [<rows>]            (<rows> only for the generated table "million")
//   CREATE TABLE <table> (<column> <type>[(<n>[, <m>])], ...)
//   INSERT INTO <table> VALUES (?, ?, ...)
//   DELETE FROM <table>
//   WAIT <seconds>
//   MULTI                                     (a row count, then a result set)
// Keywords and names are case-insensitive; names are kept in lower case.
#include "TDTable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Simba {
namespace TestDriver {

enum class CommandKind { Select, CreateTable, Insert, Delete, Wait, Multi };

struct Command {
    CommandKind kind = CommandKind::Select;
    std::string table;
    /// SELECT of the generated table: how many rows it has.
    uint64_t generatedRows = 0;
    bool hasGeneratedRows = false;
    /// CREATE TABLE: the declared columns.
    std::vector<ColumnSpec> columns;
    /// INSERT: the number of parameter markers.
    uint16_t parameterCount = 0;
    /// WAIT: how long, in milliseconds.
    int64_t waitMilliseconds = 0;
};

/// Parses one command; throws the driver's syntax error (42000) naming what was unexpected.
Command ParseCommand(const std::string& text);

} // namespace TestDriver
} // namespace Simba
