// The process's one host and the format objects it offers.
#include "host/host_state.h"

#include <algorithm>
#include <cstring>

namespace {

// Provides the host object that the registries and logging share, with lookups over its modules
// and formats. format_named searches through the exported pointers, so a lookup by name gives the
// same objects as the symbols do.
vel_format slin_format{"slin", VEL_MEDIA_AUDIO, 8000};
vel_format g729_format{"g729", VEL_MEDIA_AUDIO, 8000};

}  // namespace

extern "C" {
VEL_API vel_format* vel_format_slin = &slin_format;
VEL_API vel_format* vel_format_g729 = &g729_format;
}

namespace velhost::detail {

HostState& host()
{
    // Built on the first call, thread-safely, so it does not depend on static initialisation
    // order.
    static HostState* state = new HostState;
    return *state;
}

vel_module* find_module(HostState& state, const vel_module_info* info)
{
    for (const auto& module : state.modules) {
        if (module->info == info) return module.get();
    }
    return nullptr;
}

// Only compares addresses, so a null or unlisted handle is never read through.
bool is_known_module(HostState& state, const vel_module* module)
{
    return std::any_of(state.modules.begin(), state.modules.end(),
                       [module](const auto& known) { return known.get() == module; });
}

vel_format* format_named(const char* name)
{
    if (name == nullptr) return nullptr;
    for (vel_format* format : {vel_format_slin, vel_format_g729}) {
        if (format != nullptr && format->name != nullptr && std::strcmp(format->name, name) == 0) return format;
    }
    return nullptr;
}

}  // namespace velhost::detail
