// Any text given to the SQL engine either parses or is refused with SESyntaxErrorException,
// and its escapes are either rewritten or refused with an ErrorException: never a crash, a hang
// or a deep recursion. What parses is written back so that it parses again to the same text,
// with the kit's generator and with the driver's.

#include "Core/CXSql92Generator.h"
#include "SqlEngine/OdbcEscapes.h"
#include "SqlEngine/PSParser.h"
#include "SqlEngine/PSSql92Generator.h"

#include <cstddef>
#include <cstdint>

namespace {

using Simba::SQLEngine::PSParser;

template <typename Generator>
simba_wstring Regenerated(const simba_wstring& sql)
{
    const auto tree = PSParser::Parse(sql);
    Generator generator;
    return generator.GenerateSqlFragment(*tree);
}

class KitGenerator : public Simba::SQLEngine::PSSql92Generator {
public:
    KitGenerator() : PSSql92Generator(true, false) {}
};

template <typename Generator>
void CheckRoundTrip(const simba_wstring& sql)
{
    simba_wstring once;
    try {
        once = Regenerated<Generator>(sql);
    } catch (const Simba::Support::ErrorException&) {
        return;   // refused
    }
    // Written text must parse again and come back unchanged: a generator that joined two
    // tokens into one (or into a comment) would fail here.
    if (Regenerated<Generator>(once) != once)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const simba_wstring sql = simba_wstring::FromUtf8(reinterpret_cast<const char*>(data), size);
    CheckRoundTrip<KitGenerator>(sql);
    CheckRoundTrip<cx::CXSql92Generator>(sql);
    try {
        (void)Simba::SQLEngine::ProcessOdbcEscapes(sql);
    } catch (const Simba::Support::ErrorException&) {
    }
    return 0;
}
