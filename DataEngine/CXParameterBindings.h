#pragma once
// The JSON "bindings" of a query request, built from the parameter values the kit converted into
// the representation of each parameter's SQL type: a member per parameter (its name, or its
// number from 1), the service's type name and the value text (or an array of texts, one per
// parameter set). Values never reach the log, only their types and lengths.
#include "DSI/Parameters.h"

#include <picojson.h>

#include <string>

namespace Simba {
namespace Caldrix {

struct BindingContext {
    bool timestampsAreNtz = false;   ///< CLIENT_TIMESTAMP_TYPE_MAPPING is TIMESTAMP_NTZ
};

class CXParameterBindings {
public:
    /// The bindings of every set of the iterator (rewound first); JSON null when the sets have
    /// no parameters. Throws "CXBindDataTypeUnsupported", "CXBindDefaultValueUnsupported" or
    /// "CXBindOutOfRangeTimestamp" before anything is sent.
    static picojson::value Build(DSI::ParameterSetIterator& inputs, const BindingContext& context);

    /// The service's type name of a parameter's SQL type ("TEXT", "FIXED", ...); throws
    /// "CXBindDataTypeUnsupported" for a type the service cannot be sent.
    static std::string ServiceType(int16_t sqlType, const BindingContext& context);

    /// The text of one value; sets `isText` for a floating-point value that is not finite.
    static std::string ValueText(const DSI::ParameterSource& parameter, const std::string& member,
                                 const BindingContext& context, bool& isText);
};

} // namespace Caldrix
} // namespace Simba
