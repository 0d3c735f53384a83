// Bytes that end exactly where readable memory ends: the text is copied to
// the end of a page whose successor is mapped without access, so a reader
// that looks one byte past the given length faults in every build (not only
// under the address sanitizer).
#ifndef RVI_TESTS_SUPPORT_GUARDED_PAGE_H
#define RVI_TESTS_SUPPORT_GUARDED_PAGE_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace rvi_test {

class GuardedBytes {
  public:
    // Bytes longer than a page are refused (ok() false).
    explicit GuardedBytes(const std::string& bytes)
    {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        if (bytes.size() > page_)
            return;
        void* m = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            return;
        base_ = static_cast<char*>(m);
        if (mprotect(base_ + page_, page_, PROT_NONE) != 0)
            return;
        data_ = base_ + page_ - bytes.size();
        memcpy(data_, bytes.data(), bytes.size());
        size_ = bytes.size();
    }
    ~GuardedBytes()
    {
        if (base_ != nullptr)
            munmap(base_, 2 * page_);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    bool ok() const { return data_ != nullptr; }
    const char* data() const { return data_; }
    uint32_t size() const { return static_cast<uint32_t>(size_); }

  private:
    size_t page_ = 0;
    char* base_ = nullptr;
    char* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace rvi_test

#endif
