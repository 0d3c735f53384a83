// A writer of packed batch blocks for tests: the sections are appended as
// the test spells them out, the header (and, in the extended form, the
// column offsets) filled in at the end.  Test tooling, not the library's
// packer: it writes exactly the bytes it is given, right or wrong.
#ifndef RVI_TESTS_BATCH_BLOCK_BUILDER_H
#define RVI_TESTS_BATCH_BLOCK_BUILDER_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cpr/cpr.h"

namespace batchtest {

class BlockBuilder {
  public:
    BlockBuilder(uint32_t rows, std::vector<uint16_t> types, bool ext) : rows_(rows), types_(std::move(types)), ext_(ext)
    {
        for (uint16_t t : types_)
            put(t);
        if (ext_)
            body_.resize(body_.size() + 4 * types_.size());
    }

    // Starts a column section: its flag, and its status bytes when it is 0.
    BlockBuilder& col(int32_t all_not_null, std::vector<uint8_t> statuses = {})
    {
        offsets_.push_back(static_cast<uint32_t>(body_.size()));
        put(all_not_null);
        body_.insert(body_.end(), statuses.begin(), statuses.end());
        return *this;
    }
    template <typename T> BlockBuilder& put(T v)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        body_.insert(body_.end(), p, p + sizeof v);
        return *this;
    }
    BlockBuilder& raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        body_.insert(body_.end(), b, b + n);
        return *this;
    }
    // A character or binary value: blank count, length, bytes.
    BlockBuilder& str(const std::string& bytes, int32_t blanks = 0)
    {
        put(blanks);
        put(static_cast<int32_t>(bytes.size()));
        return raw(bytes.data(), bytes.size());
    }

    // The body as written (column offsets relative to the body when given
    // a base of 0, to the block start with the default base 15).
    std::vector<uint8_t> body(uint32_t base = 15) const
    {
        std::vector<uint8_t> b = body_;
        if (ext_)
            for (size_t i = 0; i < offsets_.size() && i < types_.size(); i++) {
                const uint32_t at = offsets_[i] + base;
                memcpy(b.data() + 2 * types_.size() + 4 * i, &at, 4);
            }
        return b;
    }

    // The uncompressed block.
    std::vector<uint8_t> block() const
    {
        std::vector<uint8_t> b = body();
        return with_header(b, static_cast<uint32_t>(b.size() + 15), static_cast<uint32_t>(b.size() + 15), 0);
    }

    // The block with its body compressed by the library's zlib binding
    // (loaded by the caller); empty when that fails.
    std::vector<uint8_t> compressed() const
    {
        const std::vector<uint8_t> b = body(0);
        std::vector<uint8_t> z(b.size() + b.size() / 100 + 64);
        uint32_t n = static_cast<uint32_t>(z.size());
        if (cpr_compress(z.data(), &n, b.data(), static_cast<uint32_t>(b.size())) != 0)
            return {};
        z.resize(n);
        return with_header(z, n + 15, static_cast<uint32_t>(b.size()), 1);
    }

    std::vector<uint8_t> with_header(const std::vector<uint8_t>& body, uint32_t blk_len, uint32_t org_len,
                                     uint8_t flags) const
    {
        std::vector<uint8_t> out(15 + body.size());
        const uint16_t n_cols = static_cast<uint16_t>(types_.size());
        memcpy(out.data(), &rows_, 4);
        memcpy(out.data() + 4, &n_cols, 2);
        memcpy(out.data() + 6, &blk_len, 4);
        memcpy(out.data() + 10, &org_len, 4);
        out[14] = flags;
        if (!body.empty())
            memcpy(out.data() + 15, body.data(), body.size());
        return out;
    }

  private:
    uint32_t rows_;
    std::vector<uint16_t> types_;
    bool ext_;
    std::vector<uint8_t> body_;
    std::vector<uint32_t> offsets_;
};

} // namespace batchtest

#endif
