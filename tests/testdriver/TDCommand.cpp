/*
 * Parses the test driver's small command language into a Command. Tokenize splits the text into
 * lower-cased words, numbers and one-character symbols, and ends the list with an End token.
 * Parser reads the tokens left to right, with one method per grammar piece, and throws a syntax
 * error naming the offending token and the whole text at the first mismatch. Six forms are
 * accepted: SELECT * FROM t [n], CREATE TABLE, INSERT INTO t VALUES (?, ...), DELETE FROM t, WAIT
 * seconds and MULTI, each with an optional semicolon.
 */
#include "TDCommand.h"

#include "TDBuiltinTables.h"
#include "TDErrors.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cctype>
#include <cmath>

namespace Simba {
namespace TestDriver {

namespace {

enum class TokenKind { Word, Number, Symbol, End };

struct Token {
    TokenKind kind;
    std::string text;    // words in lower case
};

std::vector<Token> Tokenize(const std::string& text)
{
    std::vector<Token> tokens;
    size_t i = 0;
    // Reading past the end yields 0, which no character test accepts, so the inner loops stop at
    // the end without their own bounds checks.
    const auto at = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0; };
    while (i < text.size()) {
        const unsigned char c = at(i);
        if (std::isspace(c)) {
            ++i;
        } else if (std::isalpha(c) || c == '_') {
            std::string word;
            while (std::isalnum(at(i)) || at(i) == '_')
                word.push_back(static_cast<char>(std::tolower(at(i++))));
            tokens.push_back({TokenKind::Word, word});
        } else if (std::isdigit(c)) {
            const size_t start = i;
            while (std::isdigit(at(i)))
                ++i;
            // A dot joins the number only when a digit follows, so "1.5" is one number while "1."
            // is the number 1 followed by a "." symbol.
            if (at(i) == '.' && std::isdigit(at(i + 1))) {
                ++i;
                while (std::isdigit(at(i)))
                    ++i;
            }
            tokens.push_back({TokenKind::Number, text.substr(start, i - start)});
        } else {
            // Every other character, quotes and operators included, becomes a one-character
            // symbol; there are no string literals.
            tokens.push_back({TokenKind::Symbol, std::string(1, static_cast<char>(c))});
            ++i;
        }
    }
    // The End token lets Peek and Next work without bounds checks, and errors name it as "end of
    // text".
    tokens.push_back({TokenKind::End, ""});
    return tokens;
}

struct TypeName {
    const char* name;
    int16_t sqlType;
    // arguments says what may follow the type name in parentheses. The defaults apply when no
    // parentheses are given: varchar means VARCHAR(255), and timestamp keeps six fraction digits.
    enum { None, Length, PrecisionScale, Fraction } arguments;
    uint32_t defaultLength;
    int16_t defaultPrecision;
};

const TypeName kTypeNames[] = {
    {"char", SQL_CHAR, TypeName::Length, 1, 0},
    {"varchar", SQL_VARCHAR, TypeName::Length, 255, 0},
    {"longvarchar", SQL_LONGVARCHAR, TypeName::Length, 1u << 20, 0},
    {"wchar", SQL_WCHAR, TypeName::Length, 1, 0},
    {"wvarchar", SQL_WVARCHAR, TypeName::Length, 255, 0},
    {"wlongvarchar", SQL_WLONGVARCHAR, TypeName::Length, 1u << 20, 0},
    {"binary", SQL_BINARY, TypeName::Length, 1, 0},
    {"varbinary", SQL_VARBINARY, TypeName::Length, 255, 0},
    {"longvarbinary", SQL_LONGVARBINARY, TypeName::Length, 1u << 20, 0},
    {"bit", SQL_BIT, TypeName::None, 0, 0},
    {"tinyint", SQL_TINYINT, TypeName::None, 0, 0},
    {"smallint", SQL_SMALLINT, TypeName::None, 0, 0},
    {"integer", SQL_INTEGER, TypeName::None, 0, 0},
    {"bigint", SQL_BIGINT, TypeName::None, 0, 0},
    {"numeric", SQL_NUMERIC, TypeName::PrecisionScale, 0, 18},
    {"decimal", SQL_DECIMAL, TypeName::PrecisionScale, 0, 18},
    {"real", SQL_REAL, TypeName::None, 0, 0},
    {"float", SQL_FLOAT, TypeName::None, 0, 0},
    {"double", SQL_DOUBLE, TypeName::None, 0, 0},
    {"date", SQL_TYPE_DATE, TypeName::None, 0, 0},
    {"time", SQL_TYPE_TIME, TypeName::Fraction, 0, 0},
    {"timestamp", SQL_TYPE_TIMESTAMP, TypeName::Fraction, 0, 6},
    {"guid", SQL_GUID, TypeName::None, 0, 0},
};

class Parser {
public:
    explicit Parser(const std::string& text) : m_text(text), m_tokens(Tokenize(text)) {}

    Command Parse()
    {
        Command command;
        const std::string verb = Word();
        if (verb == "select") {
            Expect("*");
            Keyword("from");
            command.kind = CommandKind::Select;
            command.table = Name();
            // A trailing number sets the row count, and only for "million": "select * from million
            // 5000" asks for 5000 rows, while a number after any other table is a syntax error.
            if (Peek().kind == TokenKind::Number) {
                if (command.table != "million")
                    Fail();
                command.generatedRows = UnsignedNumber(UINT64_MAX);
                command.hasGeneratedRows = true;
            }
        } else if (verb == "create") {
            Keyword("table");
            command.kind = CommandKind::CreateTable;
            command.table = Name();
            Expect("(");
            // At least one column is required, because the first is read before any comma is
            // looked for.
            do
                command.columns.push_back(Column());
            while (Accept(","));
            Expect(")");
        } else if (verb == "insert") {
            Keyword("into");
            command.kind = CommandKind::Insert;
            command.table = Name();
            Keyword("values");
            Expect("(");
            do {
                // Only ? placeholders are accepted as values; parameterCount is how many there
                // are.
                Expect("?");
                ++command.parameterCount;
            } while (Accept(","));
            Expect(")");
        } else if (verb == "delete") {
            Keyword("from");
            command.kind = CommandKind::Delete;
            command.table = Name();
        } else if (verb == "wait") {
            command.kind = CommandKind::Wait;
            const Token& seconds = Next();
            // Seconds may have a fraction and are capped at 3600, so "wait 1.5" waits 1500
            // milliseconds.
            if (seconds.kind != TokenKind::Number || std::stod(seconds.text) > 3600)
                Fail(seconds);
            command.waitMilliseconds = std::llround(std::stod(seconds.text) * 1000);
        } else if (verb == "multi") {
            command.kind = CommandKind::Multi;
        } else {
            // Word already accepted the verb, so the error names the first token, which is the
            // unknown word.
            Fail(m_tokens[0]);
        }
        Accept(";");
        // After the optional semicolon nothing may follow, so "multi; multi" fails on the second
        // multi.
        if (Peek().kind != TokenKind::End)
            Fail();
        return command;
    }

private:
    const Token& Peek() const { return m_tokens[m_position]; }
    // At End the position stays put, so further reads keep returning End instead of running off
    // the vector.
    const Token& Next() { return m_tokens[m_position < m_tokens.size() - 1 ? m_position++ : m_position]; }

    [[noreturn]] void Fail() { Fail(Peek()); }
    [[noreturn]] void Fail(const Token& token)
    {
        throw DriverError(Support::DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION, u"TDSyntaxError",
                          {simba_wstring(token.kind == TokenKind::End ? std::string("end of text") : token.text),
                           simba_wstring(m_text)});
    }

    std::string Word()
    {
        const Token& token = Next();
        if (token.kind != TokenKind::Word)
            Fail(token);
        return token.text;
    }
    std::string Name() { return Word(); }
    void Keyword(const char* keyword)
    {
        const Token& token = Next();
        if (token.kind != TokenKind::Word || token.text != keyword)
            Fail(token);
    }
    void Expect(const char* symbol)
    {
        const Token& token = Next();
        if (token.kind != TokenKind::Symbol || token.text != symbol)
            Fail(token);
    }
    bool Accept(const char* symbol)
    {
        if (Peek().kind != TokenKind::Symbol || Peek().text != symbol)
            return false;
        ++m_position;
        return true;
    }
    uint64_t UnsignedNumber(uint64_t maximum)
    {
        const Token& token = Next();
        // Refusing fractions and numbers longer than 19 digits keeps stoull in range, since the
        // largest allowed value, 19 nines, is below 2^64.
        if (token.kind != TokenKind::Number || token.text.find('.') != std::string::npos || token.text.size() > 19)
            Fail(token);
        const uint64_t value = std::stoull(token.text);
        if (value > maximum)
            Fail(token);
        return value;
    }

    ColumnSpec Column()
    {
        ColumnSpec column;
        column.name = Name();
        const Token& typeToken = Next();
        const TypeName* type = nullptr;
        for (const auto& candidate : kTypeNames)
            if (typeToken.kind == TokenKind::Word && typeToken.text == candidate.name)
                type = &candidate;
        if (type == nullptr)
            Fail(typeToken);
        column.sqlType = type->sqlType;
        column.length = type->defaultLength;
        column.precision = type->defaultPrecision;
        // Parentheses are read only for types that take arguments, so "float(10)" leaves "("
        // unread and fails in the caller.
        if (type->arguments != TypeName::None && Accept("(")) {
            switch (type->arguments) {
            case TypeName::Length: column.length = static_cast<uint32_t>(UnsignedNumber(INT32_MAX)); break;
            case TypeName::PrecisionScale:
                column.precision = static_cast<int16_t>(UnsignedNumber(38));
                if (Accept(","))
                    column.scale = static_cast<int16_t>(UnsignedNumber(static_cast<uint64_t>(column.precision)));
                break;
            case TypeName::Fraction: column.precision = static_cast<int16_t>(UnsignedNumber(9)); break;
            case TypeName::None: break;
            }
            Expect(")");
        }
        // A zero length or precision is refused, so "char(0)" or "numeric(0)" is a syntax error at
        // the type.
        if ((type->arguments == TypeName::Length && column.length == 0) ||
            (type->arguments == TypeName::PrecisionScale && column.precision == 0))
            Fail(typeToken);
        return column;
    }

    // Holds a reference to the caller's text, so a Parser must not outlive the string it was built
    // on; ParseCommand uses it within one expression.
    const std::string& m_text;
    std::vector<Token> m_tokens;
    size_t m_position = 0;
};

} // namespace

Command ParseCommand(const std::string& text)
{
    Command command = Parser(text).Parse();
    // A SELECT from "million" without a row count gets kDefaultGeneratedRows; hasGeneratedRows
    // tells an explicit 0 apart from no number.
    if (command.kind == CommandKind::Select && command.table == "million" && !command.hasGeneratedRows)
        command.generatedRows = kDefaultGeneratedRows;
    return command;
}

} // namespace TestDriver
} // namespace Simba
