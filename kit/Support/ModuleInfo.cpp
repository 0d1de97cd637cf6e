/*
 * Finds the module folder by asking the dynamic loader which loaded file holds this function's own
 * address, then cutting that path at its last slash.
 */
#include "Support/ModuleInfo.h"

#include <dlfcn.h>

namespace Simba {
namespace Support {

std::string ModuleDirectory()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleDirectory), &info) == 0 || !info.dli_fname)
        return ".";
    const std::string path(info.dli_fname);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace Support
} // namespace Simba
