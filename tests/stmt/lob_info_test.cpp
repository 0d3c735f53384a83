// LOB descriptors against bytes worked out by hand: in-row and out-of-row, with and without
// row information, both ROWID widths, and descriptors that lie about their length.

#include "rvi.h"
#include "rvi/rvi_con.h"
#include "stmt/lob_info.h"

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace rvi_t_lob_info_test { // own names: the test programs are unity builds

namespace {

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes zeros(size_t n)
{
    return Bytes(n, 0);
}

Bytes text(const char* s)
{
    return Bytes(s, s + strlen(s));
}

// A connection record as the decoders read it: protocol level and ROWID layout.  The old
// ROWID layout here: no node bits, 48 row bits, partitions up to 0xFFFF.
struct Con {
    explicit Con(uint16_t level)
    {
        memset(&c, 0, sizeof c);
        c.proto_level = level;
        c.rowid_layout.node_bits = 0;
        c.rowid_layout.row_bits = 48;
        c.rowid_layout.max_epno = 0xFFFF;
        c.rowid_layout.max_node = 0;
    }
    rvi_con c;
};

lob_info* fresh()
{
    static lob_info li;
    rvi_init_lob_info(&li);
    return &li;
}

// The bytes in a block of exactly their length, so that a read past them is caught.
std::unique_ptr<uint8_t[]> exact(const Bytes& b)
{
    std::unique_ptr<uint8_t[]> p(new uint8_t[b.size() + (b.empty() ? 1 : 0)]);
    memcpy(p.get(), b.data(), b.size());
    return p;
}

// Kind 1, LOB id 0x0102030405060708, length 2, group 0x1111, file 0x2222, page 0x33333333.
const Bytes kHead13 = Bytes{1, 8, 7, 6, 5, 4, 3, 2, 1, 2, 0, 0, 0};
const Bytes kIds = Bytes{0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x33, 0x33};
// Table id 0x456, column id 7.
const Bytes kTabCol = Bytes{0x56, 0x04, 0, 0, 7, 0};
// ROWID node 1, partition 2, row 3 in its 12-byte form.
const Bytes kRowid12 = Bytes{0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3};
// Old form (partition 5 << 48 | row 9), little-endian.
const Bytes kRowidOld = Bytes{9, 0, 0, 0, 0, 0, 5, 0};
const Bytes kWidenedOld = Bytes{0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 9};

TEST(LobInfo, InitAndResetDifferOnlyInTheNextPiecePage)
{
    lob_info a;
    lob_info b;
    memset(&a, 0x5C, sizeof a);
    memset(&b, 0xC5, sizeof b);
    rvi_init_lob_info(&a);
    rvi_reset_lob_info(&b);
    EXPECT_EQ(a.next_page, 0xFFFFFFFFu);
    EXPECT_EQ(b.next_page, 0x0000FFFFu);
    for (lob_info* li : {&a, &b}) {
        EXPECT_EQ(li->null_flag, 1);
        EXPECT_EQ(li->kind, 1);
        EXPECT_EQ(li->data_len, 0u);
        EXPECT_EQ(li->tab_id, 0xFFFFFFFFu);
        EXPECT_EQ(li->col_id, 0xFFFF);
        EXPECT_EQ(li->lob_id, -1);
        EXPECT_EQ(li->total_len, 0);
        EXPECT_EQ(li->group_id, 0xFFFF);
        EXPECT_EQ(li->file_id, 0xFFFF);
        EXPECT_EQ(li->page_no, 0xFFFFFFFFu);
        EXPECT_EQ(li->next_file, 0xFFFF);
        EXPECT_EQ(li->next_off, 0u);
        EXPECT_EQ(li->desc_read, 0);
        EXPECT_EQ(li->end, 0);
        for (uint8_t x : li->rowid)
            EXPECT_EQ(x, 0xFF); // the undefined ROWID
    }
}

TEST(LobInfo, InRowDescriptors)
{
    const struct {
        uint16_t level;
        uint8_t row_info;
        Bytes bytes;
        int32_t want;
        int64_t len;
        bool rowinfo;
        Bytes rowid;
        const char* why;
    } rows[] = {
        {9,
         0,
         Bytes{1} + zeros(8) + Bytes{3, 0, 0, 0} + text("abc"),
         13,
         3,
         false,
         {},
         "the plain in-row vector: 13 bytes, then the value"},
        {9, 1, kHead13 + kIds + kTabCol + kRowid12 + zeros(8) + text("hi"), 47, 2, true, kRowid12,
         "row information from level 9: 47 bytes"},
        {10, 1, kHead13 + kIds + kTabCol + kRowid12 + zeros(8) + text("hi"), 47, 2, true, kRowid12,
         "level 10 as 9"},
        {8, 1, kHead13 + kIds + kTabCol + kRowidOld + zeros(8) + text("hi"), 43, 2, true, kWidenedOld,
         "below level 9: 43 bytes, the old ROWID widened by the layout"},
        {9, 0, Bytes{1} + zeros(8) + zeros(4), 13, 0, false, {}, "an empty value"},
    };
    for (const auto& r : rows) {
        Con con(r.level);
        lob_info* li = fresh();
        EXPECT_EQ(rvi_read_inrow_lob_info_n(&con.c, li, r.bytes.data(), static_cast<uint32_t>(r.bytes.size()),
                                            r.row_info),
                  r.want)
            << r.why;
        EXPECT_EQ(li->kind, 1) << r.why;
        EXPECT_EQ(li->total_len, r.len) << r.why;
        EXPECT_EQ(li->desc_read, 1) << r.why;
        if (r.rowinfo) {
            EXPECT_EQ(li->lob_id, 0x0102030405060708) << r.why;
            EXPECT_EQ(li->tab_id, 0x456u) << r.why;
            EXPECT_EQ(li->col_id, 7) << r.why;
            EXPECT_EQ(Bytes(li->rowid, li->rowid + 12), r.rowid) << r.why;
        } else {
            EXPECT_EQ(li->lob_id, 0) << r.why;
            EXPECT_EQ(li->tab_id, 0xFFFFFFFFu) << r.why; // not carried: left as it was
        }
        // The value starts right after the descriptor.
        if (r.len > 0) {
            EXPECT_EQ(r.bytes[static_cast<size_t>(r.want)], r.len == 3 ? 'a' : 'h') << r.why;
        }
        // Without a count the descriptor says how far it goes: its kind's length and its value.
        const auto whole = exact(r.bytes);
        li = fresh();
        EXPECT_EQ(rvi_read_inrow_lob_info(&con.c, li, whole.get(), r.row_info), r.want) << r.why;
        EXPECT_EQ(li->total_len, r.len) << r.why;
    }
}

TEST(LobInfo, InRowDescriptorsThatDoNotFitAreRefused)
{
    const struct {
        uint16_t level;
        uint8_t row_info;
        Bytes bytes;
        const char* why;
    } rows[] = {
        {9, 0, Bytes{1} + zeros(8) + Bytes{4, 0, 0, 0} + text("abc"), "length one past the value"},
        {9, 0, Bytes{1} + zeros(8) + Bytes{0xFF, 0xFF, 0xFF, 0xFF}, "unknown length in row"},
        {9, 0, Bytes{1} + zeros(8) + Bytes{0, 0, 0}, "12 bytes: the descriptor is cut"},
        {9, 1, Bytes{1} + zeros(8) + Bytes{0, 0, 0, 0} + zeros(30), "row information cut at 43 of 47"},
        {8, 1, Bytes{1} + zeros(8) + Bytes{0, 0, 0, 0} + zeros(29), "row information cut at 42 of 43"},
        {9, 0, Bytes{}, "nothing at all"},
    };
    for (const auto& r : rows) {
        Con con(r.level);
        lob_info* li = fresh();
        li->total_len = 77;
        EXPECT_EQ(rvi_read_inrow_lob_info_n(&con.c, li, r.bytes.data(), static_cast<uint32_t>(r.bytes.size()),
                                            r.row_info),
                  RVI_ERR_COMM_MESSAGE)
            << r.why;
        EXPECT_EQ(li->total_len, 77) << r.why; // the record is left as it was
        EXPECT_EQ(li->desc_read, 0) << r.why;
    }
    lob_info* li = fresh();
    Con con(9);
    EXPECT_EQ(rvi_read_inrow_lob_info_n(&con.c, li, nullptr, 20, 0), RVI_ERR_COMM_MESSAGE);
}

TEST(LobInfo, OutOfRowDescriptors)
{
    // Kind 2: the 32-bit length at 9, unsigned.
    Bytes k2 = Bytes{2, 8, 7, 6, 5, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF} + kIds;
    // Kind 4: the 32-bit field is not read; the 64-bit length follows the row information.
    Bytes len64 = Bytes{0, 0, 0, 0, 1, 0, 0, 0}; // 4,294,967,296
    Bytes k4_9 = Bytes{4, 8, 7, 6, 5, 4, 3, 2, 1, 9, 0, 0, 0} + kIds + kTabCol + kRowid12 + len64;
    Bytes k4_8 = Bytes{4, 8, 7, 6, 5, 4, 3, 2, 1, 9, 0, 0, 0} + kIds + kTabCol + kRowidOld + len64;
    const struct {
        uint16_t level;
        uint8_t row_info;
        Bytes bytes;
        int32_t want;
        uint8_t kind;
        int64_t len;
        const char* why;
    } rows[] = {
        {9, 0, k2, 21, 2, 4294967295LL, "kind 2 with length 0xFFFFFFFF: 4,294,967,295, not -1"},
        {9, 1, k2 + kTabCol + kRowid12, 39, 2, 4294967295LL, "kind 2 with row information"},
        {9, 1, k4_9, 47, 4, 4294967296LL, "kind 4 at level 9: 47 bytes, length at 39"},
        {9, 0, k4_9, 47, 4, 4294967296LL, "kind 4 always carries the long form"},
        {8, 1, k4_8, 43, 4, 4294967296LL, "kind 4 below level 9: 43 bytes, length at 35"},
    };
    for (const auto& r : rows) {
        Con con(r.level);
        lob_info* li = fresh();
        EXPECT_EQ(rvi_read_outrow_lob_info_n(&con.c, li, r.bytes.data(),
                                             static_cast<uint32_t>(r.bytes.size()), r.row_info),
                  r.want)
            << r.why;
        EXPECT_EQ(li->kind, r.kind) << r.why;
        EXPECT_EQ(li->lob_id, 0x0102030405060708) << r.why;
        EXPECT_EQ(li->total_len, r.len) << r.why;
        EXPECT_EQ(li->group_id, 0x1111) << r.why;
        EXPECT_EQ(li->file_id, 0x2222) << r.why;
        EXPECT_EQ(li->page_no, 0x33333333u) << r.why;
        EXPECT_EQ(li->next_file, 0x2222) << r.why;
        EXPECT_EQ(li->next_page, 0x33333333u) << r.why;
        EXPECT_EQ(li->next_off, 0u) << r.why;
        EXPECT_EQ(li->desc_read, 1) << r.why;
        EXPECT_EQ(li->tab_id, r.row_info != 0 ? 0x456u : 0xFFFFFFFFu) << r.why;
        // Without a count: as long as its kind, layout flag and level say.
        EXPECT_EQ(rvi_lob_desc_len(&con.c, r.bytes.data(), r.row_info), static_cast<uint32_t>(r.want))
            << r.why;
        const auto whole = exact(r.bytes);
        li = fresh();
        EXPECT_EQ(rvi_read_outrow_lob_info(&con.c, li, whole.get(), r.row_info), r.want) << r.why;
        EXPECT_EQ(li->total_len, r.len) << r.why;
    }
    // Cut short: refused.
    Con con(9);
    lob_info* li = fresh();
    EXPECT_EQ(rvi_read_outrow_lob_info_n(&con.c, li, k4_9.data(), 46, 1), RVI_ERR_COMM_MESSAGE);
    EXPECT_EQ(rvi_read_outrow_lob_info_n(&con.c, li, k2.data(), 20, 0), RVI_ERR_COMM_MESSAGE);
    EXPECT_EQ(rvi_read_outrow_lob_info_n(&con.c, li, k2.data(), 38, 1), RVI_ERR_COMM_MESSAGE);
    EXPECT_EQ(li->desc_read, 0);
}

TEST(LobInfo, BlobHeadBytes)
{
    uint8_t head[RVI_LOB_DESC_KIND2_LEN];
    memset(head, 0x11, sizeof head);
    rvi_mk_blob_head(head);
    const uint8_t want[21] = {2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,   0,
                              0, 0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(memcmp(head, want, sizeof want), 0);
    // It reads back as an out-of-row value with no server LOB.
    Con con(9);
    lob_info* li = fresh();
    EXPECT_EQ(rvi_read_outrow_lob_info_n(&con.c, li, head, sizeof head, 0), 21);
    EXPECT_EQ(li->lob_id, -1);
    EXPECT_EQ(li->total_len, 0);
}

} // namespace

}  // namespace rvi_t_lob_info_test
