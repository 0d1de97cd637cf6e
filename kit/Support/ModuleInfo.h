#pragma once

#include <string>

namespace Simba {
namespace Support {

/// The folder of the loaded module that holds the kit (the driver library, or a test program
/// linking the kit statically), with no trailing slash; "." when it cannot be found.
std::string ModuleDirectory();

} // namespace Support
} // namespace Simba
