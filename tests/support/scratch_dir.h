// A scratch directory for programs without the test framework (benchmarks, fuzz targets):
// "<tag>_XXXXXX" under TMPDIR (else /tmp), removed with everything in it when the process
// exits normally.  The tests themselves use temp_dir.h.
#ifndef RVI_TESTS_SUPPORT_SCRATCH_DIR_H
#define RVI_TESTS_SUPPORT_SCRATCH_DIR_H

#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace rvi_scratch {

namespace detail {

inline std::mutex& mutex()
{
    static std::mutex m;
    return m;
}

// Made at the first call, before the exit handler below is registered, so that the handler
// runs while it still stands (handlers and static destructors run last first).
inline std::vector<std::string>& made()
{
    static std::vector<std::string> dirs;
    return dirs;
}

} // namespace detail

// A fresh directory; empty when none could be made.  Exit handlers registered after this call
// (the unloading of a library loaded from it, say) run before it is removed.
inline std::string scratch_dir(const char* tag)
{
    const char* tmp = getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/" + tag + "_XXXXXX";
    if (mkdtemp(path.data()) == nullptr)
        return std::string();
    std::lock_guard<std::mutex> lock(detail::mutex());
    std::vector<std::string>& dirs = detail::made();
    if (dirs.empty())
        atexit([] {
            std::lock_guard<std::mutex> g(detail::mutex());
            for (const std::string& d : detail::made()) {
                std::error_code ec;
                std::filesystem::remove_all(d, ec);
            }
        });
    dirs.push_back(path);
    return path;
}

} // namespace rvi_scratch

#endif
