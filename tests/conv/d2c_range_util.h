// Helpers of the tests of the row-range road toward the application: a batch column made by
// hand, the arrays and status block of one range with a hook that records the diagnostic
// records asked for, and byte strings from hexadecimal text.
#ifndef RVI_TESTS_CONV_D2C_RANGE_UTIL_H
#define RVI_TESTS_CONV_D2C_RANGE_UTIL_H

#include "batch/bdta3.h"
#include "conv/d2c_range.h"
#include "conv/dtype2ctype.h"

#include <stdint.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

namespace d2crange {

// A batch column made by hand: status bytes, an 8-aligned value array of fixed-size elements
// and, for string kinds, the bytes each cell points at.
struct Col {
    template <typename T> static Col of(const std::vector<T>& vals, const std::vector<bool>& null = {})
    {
        Col c(sizeof(T), vals.size());
        for (size_t i = 0; i < vals.size(); ++i) {
            memcpy(c.values.data() + i * sizeof(T), &vals[i], sizeof(T));
            c.status[i] = i < null.size() && null[i] ? 0 : 1;
        }
        return c;
    }
    // Cells: the stored bytes and the trailing blanks the batch keeps as a count; nullopt-like
    // NULL through null.
    static Col strs(const std::vector<std::pair<std::string, uint32_t>>& cells, const std::vector<bool>& null = {})
    {
        Col c(sizeof(bdta3_colstr), cells.size());
        c.texts.reserve(cells.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            c.texts.push_back(cells[i].first);
            bdta3_colstr s{static_cast<uint32_t>(cells[i].first.size()), cells[i].second, c.texts.back().data()};
            memcpy(c.values.data() + i * sizeof s, &s, sizeof s);
            c.status[i] = i < null.size() && null[i] ? 0 : 1;
        }
        return c;
    }
    Col(size_t elem, size_t n) : status(n), values(elem * n + 8)
    {
        data.elem_size = static_cast<int16_t>(elem);
        data.capacity = static_cast<uint32_t>(n);
        data.status = status.data();
        data.values = values.data();
        col.data = &data;
    }
    Col(Col&& o) noexcept
        : status(std::move(o.status)), values(std::move(o.values)), texts(std::move(o.texts)), data(o.data),
          col(o.col)
    {
        data.status = status.data();
        data.values = values.data();
        col.data = &data;
    }
    std::vector<uint8_t> status;
    std::vector<uint8_t> values;
    std::vector<std::string> texts;
    bdta3_coldata data{};
    bdta3_col col{};
};

// Diagnostic records the status block asked for: code and row number.
inline std::vector<std::pair<int32_t, int32_t>> g_recs;
inline void record(rvi_diag*, int32_t code, int32_t row, int64_t, const char*, int32_t, int32_t)
{
    g_recs.emplace_back(code, row);
}

// The arrays of one range and its status block.
struct Range {
    explicit Range(uint32_t n, int64_t elem, bool with_ind = true, bool with_buf = true)
        : buf(static_cast<size_t>(elem) * n, 0xA5), ind(n, -77), len(n, -77), st(n, -77), consumed(n, 0xEEEE),
          stored(n, -77), flags(n, 0), row_status(n, 0xEEEE)
    {
        fi.buf = with_buf ? buf.data() : nullptr;
        fi.elem_len = with_buf ? elem : 0;
        fi.ind = with_ind ? ind.data() : nullptr;
        fi.len = len.data();
        fi.stored = st.data();
        ei.diag = reinterpret_cast<rvi_diag*>(this); // only handed to the recording hook
        ei.base = 10;
        ei.col = 2;
        ei.flags = flags.data();
        ei.flags_cap = n;
        ei.row_status = row_status.data();
        for (auto& s : row_status)
            s = 0;
        g_recs.clear();
        saved = rvi_conv_get_hooks();
        rvi_conv_set_hooks(&hooks);
    }
    // The session's table (when the library was started) comes back for the other tests.
    ~Range() { rvi_conv_set_hooks(saved); }
    Range(const Range&) = delete;
    Range& operator=(const Range&) = delete;
    const rvi_conv_hooks* saved = nullptr;
    int32_t run(const dtype_info& dt, Col& c, int16_t ctype, rvi_zone_info* ctx, uint32_t first = 0)
    {
        return rvi_dtype2ctype_ex(&dt, &c.col, first, static_cast<uint32_t>(flags.size()), ctype, ctx,
                                  consumed.data(), stored.data(), &fi, &ei);
    }
    std::vector<uint8_t> elem(uint32_t j, size_t n) const
    {
        const auto* p = buf.data() + j * static_cast<size_t>(fi.elem_len);
        return std::vector<uint8_t>(p, p + n);
    }
    rvi_conv_hooks hooks{nullptr, record};
    std::vector<uint8_t> buf;
    std::vector<int64_t> ind, len, st;
    std::vector<uint32_t> consumed;
    std::vector<int64_t> stored;
    std::vector<uint8_t> flags;
    std::vector<uint16_t> row_status;
    rvi_fill_info fi{};
    rvi_row_err_info ei{};
};

inline std::vector<uint8_t> hex(const std::string& h)
{
    std::vector<uint8_t> v;
    for (size_t i = 0; i + 1 < h.size(); i += 3)
        v.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return v;
}

} // namespace d2crange

#endif
