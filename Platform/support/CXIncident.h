#pragma once
// The driver's exception for states that must not happen and steps that must not fail. To an
// application it is an ordinary error (HY000, a key of the driver's messages); beside that it
// carries what an incident report needs: an id, its time, its key, the raising site and the
// request it happened in.

#include "Support/ErrorException.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace cx {

class CXIncident : public Simba::Support::ErrorException {
public:
    CXIncident(std::string signature, const Simba::Support::ErrorException& error);
    ~CXIncident() override = default;

    /// Builds the error (state HY000, the driver's component, row and column -1) and the
    /// signature "KEY At file:function:line" of a raising site.
    static CXIncident raise(const char* key, const char* file, const std::string& function, int line,
                            std::vector<simba_wstring> parameters);

    std::string signature() const { return m_signature; }
    void setRequestId(std::string requestId) { m_requestId = std::move(requestId); }
    const std::string& requestId() const { return m_requestId; }
    const std::string& uuid() const { return m_uuid; }
    const std::string& createdOn() const { return m_createdOn; }
    const std::string& messageKey() const { return m_messageKey; }

    /// "YYYY-MM-DD HH:MM:SS.mmm" (UTC) for now.
    static std::string currentTimestamp();
    /// The same for a time in milliseconds since the Unix epoch.
    static std::string formatTimestamp(int64_t millisecondsSinceEpoch);

private:
    std::string m_uuid;
    std::string m_createdOn;
    std::string m_messageKey;
    std::string m_signature;
    std::string m_requestId;
};

/// "ns::Class::function" out of a compiler's pretty function text.
std::string qualifiedFunctionName(const char* prettyFunction);

inline simba_wstring incidentParameter(const char* text) { return simba_wstring(text); }
inline simba_wstring incidentParameter(const std::string& text) { return simba_wstring(text); }
inline simba_wstring incidentParameter(const simba_wstring& text) { return text; }
template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
simba_wstring incidentParameter(T number)
{
    return simba_wstring(std::to_string(number));
}

template <typename... Args>
std::vector<simba_wstring> incidentParameters(const Args&... args)
{
    return {incidentParameter(args)...};
}

} // namespace cx

/// Raises a CXIncident with a key of the driver's messages and its parameters.
#define CX_THROW_INCIDENT(key, ...)                                                                 \
    throw ::cx::CXIncident::raise(key, __FILE__, ::cx::qualifiedFunctionName(__PRETTY_FUNCTION__), \
                                  __LINE__, ::cx::incidentParameters(__VA_ARGS__))

/// Raises "CXAssertionFailure" with `id` as its one parameter when `condition` does not hold.
#define CX_ASSERT(condition, id)                                                                    \
    do {                                                                                            \
        if (!(condition))                                                                           \
            CX_THROW_INCIDENT("CXAssertionFailure", id);                                            \
    } while (0)
