// The component hooks of the parameter system: the table in force.

#include "params/ini_comp.h"

#include <atomic>

namespace {

constinit std::atomic<const ini_comp_hooks*> g_hooks{nullptr};

} // namespace

extern "C" {

void ini_set_comp_hooks(const ini_comp_hooks* hooks)
{
    g_hooks.store(hooks, std::memory_order_release);
}

const ini_comp_hooks* ini_get_comp_hooks(void)
{
    return g_hooks.load(std::memory_order_acquire);
}

} // extern "C"
