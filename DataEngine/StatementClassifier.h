#pragma once
// The statement type the driver works out from the leading keyword of a statement's text, in
// the numbering the service uses for the "statementTypeId" of its replies: it decides whether a
// statement is described before it runs, which result it has and whether a cancel reaches it.
#include "Support/simba_wstring.h"

#include <cstdint>

namespace cx {

struct StatementType {
    static constexpr int64_t SELECT = 0x1000;
    static constexpr int64_t EXPLAIN = 0x2000;
    static constexpr int64_t DML = 0x3000;
    static constexpr int64_t COPY = 0x3600;
    static constexpr int64_t SHOW = 0x4400;
    static constexpr int64_t DESCRIBE = 0x4500;
    static constexpr int64_t LIST = 0x4701;
    static constexpr int64_t DDL = 0x6000;
    static constexpr int64_t FILE_TRANSFER = 0x7000;
    static constexpr int64_t GET = 0x7101;
    static constexpr int64_t PUT = 0x7102;
    static constexpr int64_t REMOVE = 0x7103;

    /// The zero record: a statement of no known type.
    StatementType() = default;
    explicit StatementType(int64_t code) : id(code), subgroup(code & 0xff00), group(code & 0xf000) {}

    /// The code is this statement's id, subgroup or group.
    bool belongsTo(int64_t code) const { return id == code || subgroup == code || group == code; }
    /// LIST and the stage commands GET, PUT and REMOVE.
    bool isFileCommand() const { return id == LIST || belongsTo(FILE_TRANSFER); }
    /// SELECT and the data-manipulation statements (COPY among them, through its group).
    bool isQueryKind() const { return id == SELECT || belongsTo(DML); }
    bool isKnown() const { return id != 0; }

    int64_t id = 0;
    int64_t subgroup = 0;
    int64_t group = 0;
};

} // namespace cx

namespace Simba {
namespace Caldrix {

/// The type of a statement from its first keyword, after blanks and comments; keywords match
/// in any case and as prefixes (so "describe" is DESC). Never fails: an unknown text, an empty
/// one or one inside an unterminated comment is the zero record.
cx::StatementType ClassifyStatement(const simba_wstring& sql);

/// The statement is a COMMIT or a ROLLBACK (first keyword, as above).
bool EndsTransaction(const simba_wstring& sql);

} // namespace Caldrix
} // namespace Simba
