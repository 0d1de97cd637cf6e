/*
 * Keeps one process-wide converter factory behind a mutex, starting as the kit's own. Converters
 * are built by asking the virtual custom hooks first and falling back to the kit's table
 * converters. Install swaps the held factory, and Installed returns a reference to whichever one
 * is held.
 */
#include "Conversion/SqlConverterFactory.h"

#include <mutex>

namespace Simba {
namespace Support {

namespace {

struct InstalledFactory {
    std::mutex lock;
    std::unique_ptr<SqlConverterFactory> factory = std::make_unique<SqlConverterFactory>();
};

InstalledFactory& Holder()
{
    // A function-local static is built on first use, whatever order other static objects are
    // initialized in.
    static InstalledFactory holder;
    return holder;
}

} // namespace

const SqlConverterFactory& SqlConverterFactory::Installed()
{
    std::lock_guard<std::mutex> guard(Holder().lock);
    return *Holder().factory;
}

void SqlConverterFactory::Install(std::unique_ptr<SqlConverterFactory> factory)
{
    std::lock_guard<std::mutex> guard(Holder().lock);
    // A null factory is ignored, so the holder always keeps a factory.
    if (factory)
        Holder().factory = std::move(factory);
}

std::unique_ptr<SqlToCConverter> SqlConverterFactory::CreateNewSqlToCConverter(const SqlTypeMetadata& source,
                                                                               const SqlCTypeMetadata& target) const
{
    if (auto custom = CreateCustomSqlToCConverter(source, target)) {
        return custom;
    }
    return std::make_unique<SqlToCConverter>(source, target);
}

std::unique_ptr<CToSqlConverter> SqlConverterFactory::CreateNewCToSqlConverter(int16_t cTdwType,
                                                                               const SqlTypeMetadata& target) const
{
    if (auto custom = CreateCustomCToSqlConverter(cTdwType, target)) {
        return custom;
    }
    return std::make_unique<CToSqlConverter>(cTdwType, target);
}

} // namespace Support
} // namespace Simba
