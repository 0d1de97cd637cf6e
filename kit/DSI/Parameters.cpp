/*
 * Describes a query's parameters by 1-based number and holds one converted input value for each
 * parameter.
 */
#include "DSI/Parameters.h"

#include "Support/Exceptions.h"

namespace Simba {
namespace DSI {

ParameterDescription& ParameterManager::Get(uint16_t number)
{
    // With a count of 3, number 3 reads index 2, while 0 and 4 throw.
    if (number == 0 || number > m_descriptions.size())
        throw Support::DSIException(u"InvalidParamNumber", {simba_wstring(std::to_string(number))},
                                    Support::DIAG_INVALID_DESC_INDEX);
    return m_descriptions[number - 1];
}

ParameterSource::ParameterSource(uint16_t number, std::unique_ptr<Support::SqlData> value)
    : m_number(number), m_value(std::move(value))
{
}

} // namespace DSI
} // namespace Simba
