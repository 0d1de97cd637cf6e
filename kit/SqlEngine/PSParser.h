#pragma once
// The SQL engine's parser entry: a query (SELECT with its set operations, ORDER BY and LIMIT)
// with ODBC escapes into a parse tree. The grammar is a subset: anything outside it, a comment
// or an unterminated literal is refused with SESyntaxErrorException, so a caller that rewrites
// only what parsed never changes a statement it does not understand.
#include "SqlEngine/PSParseNode.h"
#include "Support/ErrorException.h"

#include <memory>

namespace Simba {
namespace SQLEngine {

/// Text the parser does not accept (SQLSTATE 42000); the parameter tells where.
class SESyntaxErrorException : public Support::ErrorException {
public:
    explicit SESyntaxErrorException(const simba_wstring& where)
        : ErrorException(Support::DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION, Support::KIT_COMPONENT_ID,
                         simba_wstring(u"SqlSyntaxError"), {where}) {}
};

class PSParser {
public:
    /// The tree of a query; throws SESyntaxErrorException for text outside the grammar.
    static std::unique_ptr<PSParseNode> Parse(const simba_wstring& sql);

    /// How deep expressions and queries may nest: deeper text is refused, not recursed into.
    static constexpr int kMaxDepth = 200;
};

} // namespace SQLEngine
} // namespace Simba
