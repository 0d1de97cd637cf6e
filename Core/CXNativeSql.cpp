// Native-SQL translation: with TRANSLATE=on, SELECT statements and the query of INSERT ...
// SELECT are parsed by the kit's SQL engine and written again by CXSql92Generator. Whatever
// cannot be parsed or written is sent as the application wrote it.
#include "Core/CXConnection.h"
#include "Core/CXSql92Generator.h"
#include "DataEngine/StatementClassifier.h"
#include "Platform/support/Logger.h"
#include "SqlEngine/PSParser.h"

#include <stdexcept>
#include <string>

namespace Simba {
namespace Caldrix {

namespace {

const char* const NS = "Simba::Caldrix";
const char* const CLS = "CXConnection";

// Statement texts may hold secrets (credentials in DDL, stage URLs): they are logged only at
// the trace level.
void LogTranslation(const simba_wstring& in, const simba_wstring& out)
{
    CX_LOG_TRACE(NS, CLS, "ToNativeSQL", "in_sql: %s \n out_sql: %s \n", in.GetAsUTF8().c_str(),
                 out.GetAsUTF8().c_str());
}

simba_wstring Regenerate(const simba_wstring& sql)
{
    const auto tree = SQLEngine::PSParser::Parse(sql);
    cx::CXSql92Generator generator;
    return generator.GenerateSqlFragment(*tree);
}

/// Runs a translation; on any failure `out` is `in` and the failure is logged with `what`
/// ("sql" or "insert sql") naming the branch.
template <typename Translation>
void Translate(const simba_wstring& in, simba_wstring& out, const char* what, Translation&& translation)
{
    try {
        out = translation();
    } catch (const Support::ErrorException& error) {
        out = in;
        CX_LOG_TRACE(NS, CLS, "ToNativeSQL", "failed to translate %s due to exception, key: %s, message: %s", what,
                     error.GetMessageKey().GetAsUTF8().c_str(), error.what());
    } catch (const std::exception& error) {
        out = in;
        CX_LOG_TRACE(NS, CLS, "ToNativeSQL", "failed to translate %s due to exception %s", what, error.what());
    } catch (const char* error) {
        out = in;
        CX_LOG_TRACE(NS, CLS, "ToNativeSQL", "failed to translate %s due to exception %s", what, error);
    } catch (...) {
        out = in;
        CX_LOG_TRACE(NS, CLS, "ToNativeSQL", "failed to translate %s due to some unknown exception%s", what, "");
    }
    LogTranslation(in, out);
}

/// INSERT INTO t SELECT ... or INSERT INTO t (SELECT ...): the head as written and the query
/// regenerated; any other form (VALUES, nothing to cut at) leaves `out` as it is.
void TranslateInsert(const simba_wstring& in, simba_wstring& out)
{
    const std::u16string& text = in.Str();
    const size_t start = text.find_first_not_of(u" \t");
    const std::u16string lower = simba_wstring(text).ToLower().Str();
    if (start == std::u16string::npos || lower.compare(start, 6, u"insert") != 0)
        return;
    const size_t select = lower.find(u"select", start), paren = lower.find(u'(', start);
    if (lower.find(u"values", start) != std::u16string::npos ||
        (select == std::u16string::npos && paren == std::u16string::npos))
        return;
    const size_t cut = select == std::u16string::npos || (paren != std::u16string::npos && paren < select) ? paren
                                                                                                          : select;
    const simba_wstring head(text.substr(0, cut));
    const simba_wstring tail(text.substr(cut));
    Translate(in, out, "insert sql", [&] { return head + Regenerate(tail); });
}

} // namespace

void CXConnection::ToNativeSQL(const simba_wstring& in, simba_wstring& out)
{
    const cx::StatementType type = ClassifyStatement(in);
    CX_LOG_TRACE(NS, CLS, "ToNativeSQL", "in_sql: %s", in.GetAsUTF8().c_str());
    out = in;
    if (!m_settings.translate)
        return;
    if (type.id == cx::StatementType::SELECT)
        Translate(in, out, "sql", [&] { return Regenerate(in); });
    else if (type.belongsTo(cx::StatementType::DML))
        TranslateInsert(in, out);
}

} // namespace Caldrix
} // namespace Simba
