/* Whole-file replacement of the configuration writers. */
#include "params/cfg_text_file.h"

#include "os/file_util.h"

#include <atomic>

namespace {

// Checks the arguments, runs an optional test hook and passes the whole text to
// os_file_replace_whole, turning a failure there into one code.
constexpr int32_t kErrOpen = -140;
std::atomic<rvi::params::ReplaceWriteHook> g_hook{nullptr};

} // namespace

namespace rvi::params {

int32_t cfg_replace_text_file(const char* path, const char* text, size_t len)
{
    if (path == nullptr || path[0] == '\0' || (text == nullptr && len != 0))
        return kErrOpen;
    // Loaded once, so the pointer tested is the pointer called.
    ReplaceWriteHook hook = g_hook.load();
    if (hook != nullptr)
        hook(0, len);
    return os_file_replace_whole(path, text, len) == 0 ? 0 : kErrOpen;
}

void set_replace_write_hook_for_test(ReplaceWriteHook hook)
{
    g_hook.store(hook);
}

} // namespace rvi::params
