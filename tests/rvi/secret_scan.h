// Copies of a secret in the process's memory, for the tests that check that the library wipes
// what it holds of a login: random texts kept on pages of their own, and a count of the places
// in the process's writable anonymous memory (the heap, the thread stacks, the sanitizers' heaps)
// that hold one of them, those pages left out.  The memory is read through /proc/self/mem, so
// that neither an unmapped page nor a sanitizer's poisoned bytes stop the read (only pages ever
// written, by the page map), into a buffer of its own that is wiped after each piece.
#ifndef RVI_TESTS_RVI_SECRET_SCAN_H
#define RVI_TESTS_RVI_SECRET_SCAN_H

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace secretscan {

// An anonymous mapping that the scans leave out.
class Page {
  public:
    explicit Page(size_t len) : len_(len)
    {
        void* p = mmap(nullptr, len_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        p_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    }
    ~Page()
    {
        if (p_ != nullptr) {
            explicit_bzero(p_, len_);
            munmap(p_, len_);
        }
    }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    char* data() const { return p_; }
    size_t size() const { return len_; }

  private:
    char* p_ = nullptr;
    size_t len_;
};

// Fills out with n random letters and digits and a terminator (out holds n + 1 bytes); false
// without a random source.
inline bool random_text(char* out, size_t n)
{
    static const char kSet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(fd, out + got, n - got);
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    close(fd);
    if (got < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        out[i] = kSet[static_cast<uint8_t>(out[i]) % (sizeof kSet - 1)];
    out[n] = '\0';
    return true;
}

class Scanner {
  public:
    // skip: the pages holding the texts looked for (and anything else of the test's own).
    explicit Scanner(std::vector<const Page*> skip) : skip_(std::move(skip)), buf_(kPiece) {}

    // The number of places holding the n bytes of text, or -1 when the memory cannot be read.
    long copies(const char* text, size_t n)
    {
        std::vector<long> found = copies_of({text}, n);
        return found[0];
    }
    // The same for several texts of n bytes at once, in their order.
    std::vector<long> copies_of(const std::vector<const char*>& texts, size_t n)
    {
        std::vector<long> found(texts.size(), -1);
        if (buf_.data() == nullptr || n == 0 || n > kOverlap)
            return found;
        FILE* maps = fopen("/proc/self/maps", "re");
        if (maps == nullptr)
            return found;
        std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
        char line[512];
        while (fgets(line, sizeof line, maps) != nullptr) {
            unsigned long lo = 0, hi = 0;
            char perms[8] = {0};
            int path_at = 0;
            if (sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &lo, &hi, perms, &path_at) < 3)
                continue;
            std::string path = path_at > 0 ? std::string(line + path_at) : std::string();
            while (!path.empty() && (path.back() == '\n' || path.back() == ' '))
                path.pop_back();
            // Readable and writable, anonymous (the heap and the stacks included); the
            // sanitizers' shadow and reserved spaces (terabytes, mostly never touched) are not
            // what a copy lives in.
            if (perms[0] != 'r' || perms[1] != 'w' || hi - lo > kMaxMapping)
                continue;
            if (!path.empty() && path != "[heap]" && path != "[stack]" && path.rfind("[anon:", 0) != 0)
                continue;
            ranges.emplace_back(lo, hi);
        }
        fclose(maps);
        int fd = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
        int map_fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
        if (fd < 0 || map_fd < 0) {
            if (fd >= 0)
                close(fd);
            if (map_fd >= 0)
                close(map_fd);
            return found;
        }
        std::fill(found.begin(), found.end(), 0);
        for (const auto& r : ranges)
            for (const auto& part : without_skipped(r.first, r.second))
                for (const auto& run : in_memory(map_fd, part.first, part.second))
                    count_in(fd, run.first, run.second, texts, n, &found);
        close(fd);
        close(map_fd);
        return found;
    }

  private:
    static constexpr size_t kPiece = 1 << 20;
    static constexpr size_t kOverlap = 4096; // the longest text looked for
    static constexpr uintptr_t kMaxMapping = uintptr_t{1} << 30;

    std::vector<std::pair<uintptr_t, uintptr_t>> without_skipped(uintptr_t lo, uintptr_t hi) const
    {
        std::vector<std::pair<uintptr_t, uintptr_t>> parts{{lo, hi}};
        std::vector<std::pair<uintptr_t, uintptr_t>> skips;
        for (const Page* p : skip_)
            skips.emplace_back(reinterpret_cast<uintptr_t>(p->data()),
                               reinterpret_cast<uintptr_t>(p->data()) + p->size());
        skips.emplace_back(reinterpret_cast<uintptr_t>(buf_.data()),
                           reinterpret_cast<uintptr_t>(buf_.data()) + buf_.size());
        for (const auto& s : skips) {
            std::vector<std::pair<uintptr_t, uintptr_t>> next;
            for (const auto& p : parts) {
                if (s.second <= p.first || s.first >= p.second) {
                    next.push_back(p);
                    continue;
                }
                if (s.first > p.first)
                    next.emplace_back(p.first, s.first);
                if (s.second < p.second)
                    next.emplace_back(s.second, p.second);
            }
            parts.swap(next);
        }
        return parts;
    }

    // The runs of pages of [lo, hi) that were ever written (in memory or swapped out, by the
    // page map): a page never touched holds zeros, and reading one through /proc/self/mem would
    // fill it in (the sanitizers reserve hundreds of MiB that way).  Runs are cut at page
    // boundaries but for the first and the last.
    std::vector<std::pair<uintptr_t, uintptr_t>> in_memory(int map_fd, uintptr_t lo, uintptr_t hi) const
    {
        constexpr uintptr_t kPage = 4096;
        constexpr uint64_t kPresent = uint64_t{1} << 63, kSwapped = uint64_t{1} << 62;
        std::vector<std::pair<uintptr_t, uintptr_t>> runs;
        uint64_t entries[512];
        uintptr_t page = lo & ~(kPage - 1);
        while (page < hi) {
            const uintptr_t pages = (hi - page + kPage - 1) / kPage;
            const size_t want = pages < 512 ? static_cast<size_t>(pages) : 512;
            ssize_t got =
                pread(map_fd, entries, want * sizeof entries[0], static_cast<off_t>(page / kPage * 8));
            if (got <= 0)
                break;
            for (size_t i = 0; i < static_cast<size_t>(got) / sizeof entries[0]; ++i, page += kPage) {
                if ((entries[i] & (kPresent | kSwapped)) == 0)
                    continue;
                const uintptr_t a = page < lo ? lo : page;
                const uintptr_t b = page + kPage > hi ? hi : page + kPage;
                if (!runs.empty() && runs.back().second == a)
                    runs.back().second = b;
                else
                    runs.emplace_back(a, b);
            }
        }
        return runs;
    }

    // Adds the places in [lo, hi) holding each text, read piece by piece (each piece overlapping
    // the next by the texts' length less one); pages that cannot be read are stepped over.
    void count_in(int fd, uintptr_t lo, uintptr_t hi, const std::vector<const char*>& texts, size_t n,
                  std::vector<long>* found)
    {
        char* b = buf_.data();
        uintptr_t at = lo;
        while (at < hi) {
            const size_t want = static_cast<size_t>(hi - at < kPiece ? hi - at : kPiece);
            ssize_t got = pread(fd, b, want, static_cast<off_t>(at));
            if (got <= 0) {
                at = (at | 4095) + 1; // the next page
                continue;
            }
            const size_t len = static_cast<size_t>(got);
            match(b, len, texts, n, found);
            explicit_bzero(b, len);
            // A copy that straddles the end of the piece is found in the next one, which starts
            // n - 1 bytes back (never before this piece's start).
            at += len > n - 1 ? len - (n - 1) : len;
        }
    }

    // The loop over every byte read: it reads the scan's own buffer alone, which needs no
    // sanitizer's checks (they made a scan of the sanitized process take seconds).
    __attribute__((no_sanitize("address"))) static void match(const char* b, size_t len,
                                                              const std::vector<const char*>& texts, size_t n,
                                                              std::vector<long>* found)
    {
        bool first[256] = {};
        for (const char* t : texts)
            first[static_cast<uint8_t>(t[0])] = true;
        for (size_t i = 0; i + n <= len; ++i) {
            if (!first[static_cast<uint8_t>(b[i])])
                continue;
            for (size_t t = 0; t < texts.size(); ++t)
                if (b[i] == texts[t][0] && memcmp(b + i, texts[t], n) == 0)
                    ++(*found)[t];
        }
    }

    std::vector<const Page*> skip_;
    Page buf_;
};

} // namespace secretscan

#endif
