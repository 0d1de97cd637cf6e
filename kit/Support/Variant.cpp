/*
 * Reads the variant as text or as a boolean; a number is never null and reads as its decimal text.
 */
#include "Support/Variant.h"

namespace Simba {
namespace Support {

bool Variant::IsNull() const
{
    const auto* text = std::get_if<simba_wstring>(&m_value);
    return text && text->IsNull();
}

simba_wstring Variant::GetWString() const
{
    if (const auto* number = std::get_if<int64_t>(&m_value))
        return simba_wstring(std::to_string(*number));
    return std::get<simba_wstring>(m_value);
}

bool Variant::ToBoolean() const
{
    if (const auto* number = std::get_if<int64_t>(&m_value))
        return *number != 0;
    const simba_wstring& text = std::get<simba_wstring>(m_value);
    if (text.IsEmpty())
        return false;
    // Whole words are matched without regard to case, while a single character must be one of the
    // listed ones exactly, e.g. "No" and "N" are false but "2" and "yes" are true.
    for (const char16_t* falseText : {u"false", u"no"})
        if (text.IsEqual(simba_wstring(falseText), false))
            return false;
    if (text.GetLength() == 1) {
        switch (text.GetBuffer()[0]) {
        case u'0': case u'F': case u'f': case u'N': case u'n':
            return false;
        default:
            break;
        }
    }
    return true;
}

} // namespace Support
} // namespace Simba
