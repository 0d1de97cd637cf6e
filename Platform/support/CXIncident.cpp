/*
 * Builds CXIncident objects that copy an ErrorException and add a generated id, a UTC creation
 * time, the error's message key in UTF-8 and a site signature. raise makes the underlying general
 * error from a key and its parameters and forms that signature. qualifiedFunctionName cuts the
 * qualified function name out of pretty-function text for that signature.
 */
#include "Platform/support/CXIncident.h"

#include "KitCodes.h"
#include "Platform/support/UUID.h"
#include "Support/TimeText.h"


namespace cx {

CXIncident::CXIncident(std::string signature, const Simba::Support::ErrorException& error)
    : ErrorException(error), m_createdOn(currentTimestamp()), m_messageKey(error.GetMessageKey().GetAsUTF8()),
      m_signature(std::move(signature))
{
    // Without randomness the incident still describes the failure; only its id is blank.
    const std::optional<UUID> id = UUID::tryGenerate(systemRandomBytes);
    m_uuid = (id ? *id : UUID()).toString();
}

CXIncident CXIncident::raise(const char* key, const char* file, const std::string& function, int line,
                             std::vector<simba_wstring> parameters)
{
    const Simba::Support::ErrorException error(Simba::Support::DIAG_GENERAL_ERROR,
                                               Simba::Support::DRIVER_COMPONENT_ID, simba_wstring(key),
                                               std::move(parameters));
    std::string signature = std::string(key) + " At " + file + ":" + function + ":" + std::to_string(line);
    return CXIncident(std::move(signature), error);
}

std::string CXIncident::formatTimestamp(int64_t millisecondsSinceEpoch)
{
    return Simba::Support::FormatUtcMilliseconds(millisecondsSinceEpoch, "%Y-%m-%d %H:%M:%S");
}

std::string CXIncident::currentTimestamp()
{
    return formatTimestamp(Simba::Support::NowMilliseconds());
}

std::string qualifiedFunctionName(const char* prettyFunction)
{
    const std::string text(prettyFunction);
    // The parameter list opens at the first '(' outside template brackets; the name is the
    // word before it, back to the blank that ends the return type.
    int depth = 0;
    // Example: for "void cx::Foo::bar(int)" the forward scan stops at the '(' after "bar", and the
    // backward scan stops at the blank after "void", giving "cx::Foo::bar".
    size_t open = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Depth counting skips a '(' inside template arguments, such as one in a function-type
        // argument.
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (c == '(' && depth == 0) {
            open = i;
            break;
        }
    }
    if (open == std::string::npos)
        return text;
    depth = 0;
    size_t start = 0;
    // Writing i-- > 0 runs i from open-1 down to 0 without wrapping the unsigned index.
    for (size_t i = open; i-- > 0;) {
        const char c = text[i];
        if (c == '>')
            ++depth;
        else if (c == '<' && depth > 0)
            --depth;
        else if (c == ' ' && depth == 0) {
            start = i + 1;
            break;
        }
    }
    // With no blank before the name, start stays 0: "cx::A::A()" gives "cx::A::A".
    return text.substr(start, open - start);
}

} // namespace cx
