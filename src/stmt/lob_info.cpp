// LOB descriptors: decoding into the LOB information record, and the empty descriptor.

#include "stmt/lob_info.h"

#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_resp.h"

#include <string.h>

namespace {

void init_low(lob_info* li, uint32_t next_page)
{
    li->null_flag = 1;
    li->kind = RVI_LOB_KIND_INROW;
    li->data_len = 0;
    li->tab_id = 0xFFFFFFFFu;
    li->col_id = 0xFFFF;
    li->lob_id = -1;
    zvrd_undef_to_bin(li->rowid);
    li->total_len = 0;
    li->group_id = 0xFFFF;
    li->file_id = 0xFFFF;
    li->page_no = 0xFFFFFFFFu;
    li->next_file = 0xFFFF;
    li->next_page = next_page;
    li->next_off = 0;
    li->desc_read = 0;
    li->end = 0;
    li->got = 0;
}

bool wide_rowid(const rvi_con* con)
{
    return con->proto_level >= RVI_LOB_PROTO_ROWID12;
}

// Length of the row information block's end: table id, column id and the ROWID.
uint32_t row_info_end(const rvi_con* con)
{
    return RVI_LOB_DESC_ROWID_OFF + (wide_rowid(con) ? ZVRD_BIN_LEN : 8u);
}

// Table id, column id and ROWID at offset 21 into the record; the old ROWID form is widened
// with the connection's layout.  rd must hold them (checked by the caller).
void read_row_info(const rvi_con* con, rvi_rd* rd, lob_info* li)
{
    rd->off = RVI_LOB_DESC_ROWINFO_OFF;
    li->tab_id = rvi_rd_u32(rd);
    li->col_id = rvi_rd_u16(rd);
    if (wide_rowid(con)) {
        memcpy(li->rowid, rvi_rd_bytes(rd, ZVRD_BIN_LEN), ZVRD_BIN_LEN);
        return;
    }
    auto old = static_cast<uint64_t>(rvi_rd_i64(rd));
    const rvi_rowid_layout& l = con->rowid_layout;
    zvrd_bin_from_old_rowid(l.node_bits, l.row_bits, l.max_epno, l.max_node, old, li->rowid);
}

} // namespace

extern "C" {

lob_info* rvi_alloc_lob_info(void)
{
    auto* li = static_cast<lob_info*>(ri_malloc(&rvi_mem_mgmt, sizeof(lob_info), __FILE__, __LINE__));
    if (li != nullptr)
        rvi_init_lob_info(li);
    return li;
}

void rvi_init_lob_info(lob_info* li)
{
    init_low(li, 0xFFFFFFFFu);
}

void rvi_reset_lob_info(lob_info* li)
{
    init_low(li, 0x0000FFFFu);
}

uint32_t rvi_lob_desc_len(const rvi_con* con, const uint8_t* desc, uint8_t row_info)
{
    const uint32_t with_row_info = wide_rowid(con) ? RVI_LOB_DESC_LONG : RVI_LOB_DESC_LONG_OLD;
    switch (desc[0]) {
    case RVI_LOB_KIND_OUTROW_LEN64:
        return with_row_info;
    case RVI_LOB_KIND_OUTROW:
        return row_info != 0 ? row_info_end(con) : RVI_LOB_DESC_KIND2_LEN;
    default:
        return row_info != 0 ? with_row_info : RVI_LOB_DESC_INROW_LEN;
    }
}

int32_t rvi_read_inrow_lob_info_n(const rvi_con* con, lob_info* li, const uint8_t* desc, uint32_t avail,
                                  uint8_t row_info)
{
    uint32_t head = RVI_LOB_DESC_INROW_LEN;
    if (row_info != 0)
        head = wide_rowid(con) ? RVI_LOB_DESC_LONG : RVI_LOB_DESC_LONG_OLD;
    if (desc == nullptr || avail < head)
        return RVI_ERR_COMM_MESSAGE;
    rvi_rd rd{desc, avail, 1, 0};
    int64_t lob_id = rvi_rd_i64(&rd);
    uint32_t len = rvi_rd_u32(&rd);
    // The length decides how many bytes the caller copies out of the row: one that runs past
    // the value would copy whatever lies behind it.
    if (len > avail - head)
        return RVI_ERR_COMM_MESSAGE;
    // Everything is checked: the record changes only from here on.
    li->kind = RVI_LOB_KIND_INROW;
    li->lob_id = lob_id;
    li->total_len = len;
    if (row_info != 0)
        read_row_info(con, &rd, li);
    li->desc_read = 1;
    return static_cast<int32_t>(head);
}

int32_t rvi_read_outrow_lob_info_n(const rvi_con* con, lob_info* li, const uint8_t* desc, uint32_t avail,
                                   uint8_t row_info)
{
    if (desc == nullptr || avail < 1)
        return RVI_ERR_COMM_MESSAGE;
    uint8_t kind = desc[0];
    uint32_t need = RVI_LOB_DESC_KIND2_LEN;
    if (kind == RVI_LOB_KIND_OUTROW_LEN64)
        need = wide_rowid(con) ? RVI_LOB_DESC_LONG : RVI_LOB_DESC_LONG_OLD;
    else if (row_info != 0)
        need = row_info_end(con);
    if (avail < need)
        return RVI_ERR_COMM_MESSAGE;
    rvi_rd rd{desc, avail, 1, 0};
    li->kind = kind;
    li->lob_id = rvi_rd_i64(&rd);
    li->total_len = rvi_rd_u32(&rd); // a kind-2 length is unsigned: 0xFFFFFFFF stays 4,294,967,295
    li->group_id = rvi_rd_u16(&rd);
    li->file_id = rvi_rd_u16(&rd);
    li->page_no = rvi_rd_u32(&rd);
    if (row_info != 0)
        read_row_info(con, &rd, li);
    if (kind == RVI_LOB_KIND_OUTROW_LEN64) {
        rd.off = row_info_end(con);
        li->total_len = rvi_rd_i64(&rd);
    }
    li->next_file = li->file_id;
    li->next_page = li->page_no;
    li->next_off = 0;
    li->desc_read = 1;
    return static_cast<int32_t>(need);
}

int32_t rvi_read_inrow_lob_info(const rvi_con* con, lob_info* li, const uint8_t* desc, uint8_t row_info)
{
    if (desc == nullptr)
        return RVI_ERR_COMM_MESSAGE;
    // The descriptor's own length says how many value bytes follow it.
    const uint64_t whole =
        rvi_lob_desc_len(con, desc, row_info) + static_cast<uint64_t>(rvi_resp_le32(desc + 9));
    return rvi_read_inrow_lob_info_n(
        con, li, desc, whole > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(whole), row_info);
}

int32_t rvi_read_outrow_lob_info(const rvi_con* con, lob_info* li, const uint8_t* desc, uint8_t row_info)
{
    if (desc == nullptr)
        return RVI_ERR_COMM_MESSAGE;
    return rvi_read_outrow_lob_info_n(con, li, desc, rvi_lob_desc_len(con, desc, row_info), row_info);
}

void rvi_mk_blob_head(uint8_t out[RVI_LOB_DESC_KIND2_LEN])
{
    out[0] = RVI_LOB_KIND_OUTROW;
    memset(out + 1, 0xFF, 8);  // LOB id -1
    memset(out + 9, 0, 4);     // length 0
    memset(out + 13, 0xFF, 8); // group, file and page ids -1
}

} // extern "C"
