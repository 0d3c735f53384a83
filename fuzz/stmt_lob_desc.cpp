// Random LOB descriptors into both decoders and the prefetch's reader of out-of-row ones.  The first byte chooses the row-information
// flag (bit 0), the in-row or out-of-row decoder (bit 1) and the protocol level (bits 2-3: 7,
// 8, 9 or 10); the rest is the value as a row carries it, in a block of exactly its size.
// Checks: a decoder answers RVI_ERR_COMM_MESSAGE or a descriptor length it may answer that
// lies inside the value; an in-row value's bytes after the descriptor are copied out as a
// caller would, so a length running past the value shows as an overread.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <vector>

#include "rvi.h"
#include "rvi/rvi_con.h"
#include "stmt/lob_data.h"
#include "stmt/lob_info.h"

namespace {

rvi_con* connection()
{
    static rvi_con* con = [] {
        auto* c = static_cast<rvi_con*>(calloc(1, sizeof(rvi_con)));
        c->rowid_layout.node_bits = 4;
        c->rowid_layout.row_bits = 44;
        c->rowid_layout.max_epno = 0xFFFF;
        c->rowid_layout.max_node = 15;
        return c;
    }();
    return con;
}

const uint16_t kLevels[4] = {7, 8, 9, 10};

bool one_of(int32_t v, std::initializer_list<int32_t> allowed)
{
    for (int32_t a : allowed)
        if (v == a)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t sel = data[0];
    const uint8_t row_info = sel & 1;
    rvi_con* con = connection();
    con->proto_level = kLevels[(sel >> 2) & 3];
    std::vector<uint8_t> value(data + 1, data + size);
    // An empty vector has no block; give the decoders a pointer to nothing readable then.
    const uint8_t* p = value.empty() ? nullptr : value.data();
    const auto avail = static_cast<uint32_t>(value.size());
    static lob_info li;
    rvi_init_lob_info(&li);
    if ((sel & 2) == 0) {
        int32_t r = rvi_read_inrow_lob_info_n(con, &li, p, avail, row_info);
        if (r == RVI_ERR_COMM_MESSAGE)
            return 0;
        if (!one_of(r, {13, 43, 47}) || li.total_len < 0 || static_cast<uint64_t>(r) + li.total_len > avail)
            abort();
        uint64_t n = static_cast<uint64_t>(li.total_len);
        if (n > RVI_LOB_DATA_MAX)
            n = RVI_LOB_DATA_MAX;
        memcpy(li.data, p + r, n);
        li.data_len = static_cast<uint32_t>(n);
    } else {
        // The prefetch's reader of the same descriptor: the fields or a refusal, within the value.
        rvi_lob_col el{};
        int32_t e = rvi_get_simple_outrow_lob_info_n(con, row_info, p, avail, &el);
        if (e != 0 && e != RVI_ERR_COMM_MESSAGE)
            abort();
        int32_t r = rvi_read_outrow_lob_info_n(con, &li, p, avail, row_info);
        if (r == RVI_ERR_COMM_MESSAGE)
            return 0;
        if (!one_of(r, {21, 35, 39, 43, 47}) || static_cast<uint32_t>(r) > avail || li.desc_read != 1)
            abort();
    }
    return 0;
}
