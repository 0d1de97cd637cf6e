#include "ODBC/Descriptor.h"

namespace Simba {
namespace ODBC {

DescriptorRecord& Descriptor::Record(SQLSMALLINT number)
{
    if (number > Count())
        m_records.resize(static_cast<size_t>(number));
    return m_records[static_cast<size_t>(number) - 1];
}

const DescriptorRecord* Descriptor::Find(SQLSMALLINT number) const
{
    return number >= 1 && number <= Count() ? &m_records[static_cast<size_t>(number) - 1] : nullptr;
}

void Descriptor::SetCount(SQLSMALLINT count)
{
    m_records.resize(count < 0 ? 0 : static_cast<size_t>(count));
}

void Descriptor::Unbind(SQLSMALLINT number)
{
    if (number < 1 || number > Count())
        return;
    m_records[static_cast<size_t>(number) - 1] = DescriptorRecord{};
    while (!m_records.empty() && !m_records.back().IsBound())
        m_records.pop_back();
}

} // namespace ODBC
} // namespace Simba
