// LOB-locator and BFILE records: initial state and release.

#include "stmt/lob_lctr.h"

#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_handle.h"
#include "rvi/rvi_msg.h"

#include <stddef.h>

namespace {

// The two 32 KiB areas of a locator record: kept by the store as its release left them, wiped
// there up to their marks, so that a locator costs its header and the bytes its values took,
// not 66 KB of clears at each end.
constexpr rvi_hndl_span kLobAreas[] = {
    {offsetof(rvi_lob_lctr, info) + offsetof(lob_info, data), RVI_LOB_DATA_AREA},
    {offsetof(rvi_lob_lctr, piece), RVI_LOB_PIECE_CAP},
};
constexpr size_t kLobAreasN = sizeof kLobAreas / sizeof kLobAreas[0];
static_assert(offsetof(rvi_lob_lctr, info) + offsetof(lob_info, data) + RVI_LOB_DATA_AREA <=
                  offsetof(rvi_lob_lctr, piece),
              "the areas are in ascending order and apart");

} // namespace

extern "C" {

rvi_lob_lctr* rvi_lob_rec_alloc(void)
{
    return static_cast<rvi_lob_lctr*>(
        rvi_hndl_rec_alloc_keep(RVSQL_HANDLE_LOB_LOCATOR, sizeof(rvi_lob_lctr), kLobAreas, kLobAreasN));
}

void rvi_init_lob(struct rvi_con* con, rvi_lob_lctr* lob)
{
    lob->con = con;
    lob->dtype = dtype_info{};
    lob->svr = 0;
    lob->bound_svr = -1;
    lob->gen = 0;
    rvi_init_lob_info(&lob->info);
    rvi_lob_forget_server_state(lob);
    lob->lnk = rvi_lnk{nullptr, nullptr};
    rvi_init_diag(&lob->diag, RVSQL_HANDLE_LOB_LOCATOR, lob);
    hhead_set_magic(lob, RVSQL_HANDLE_LOB_LOCATOR); // last: valid only when complete
}

void rvi_init_bfile(struct rvi_con* con, rvi_bfile* bf)
{
    bf->con = con;
    bf->dir[0] = '\0';
    bf->name[0] = '\0';
    bf->id = 0;
    bf->svr = 0;
    bf->gen = 0;
    bf->lnk = rvi_lnk{nullptr, nullptr};
    rvi_init_diag(&bf->diag, RVSQL_HANDLE_BFILE, bf);
    hhead_set_magic(bf, RVSQL_HANDLE_BFILE);
}

int32_t rvi_lob_session_check(rvi_lob_lctr* lob)
{
    rvi_con* con = lob->con;
    if (rvi_msg_session_is(con, lob->gen, lob->svr) != 0)
        return 0;
    rvi_diag_add_rec(&lob->diag, RVI_ERR_SWITCHED, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, con->cnvt.lang,
                     con->cnvt.client_code);
    return RVI_ERR_SWITCHED;
}

void rvi_lob_forget_server_state(rvi_lob_lctr* lob)
{
    lob->pos_value = 0;
    lob->cached_len = 0;
    lob->len_known = 0;
    lob->piece_len = 0;
    lob->piece_last = 0;
    lob->piece_state = 0;
}

void rvi_lob_take_position(rvi_lob_lctr* lob)
{
    lob->owner_id = lob->info.tab_id;
    lob->owner_sub = lob->info.col_id;
    lob->cur_pos_hi = static_cast<int16_t>(lob->info.file_id);
    lob->cur_pos = static_cast<int32_t>(lob->info.page_no);
}

void rvi_free_lob_locator_low(rvi_lob_lctr* lob)
{
    hhead_bzero(lob);
    rvi_diag_release(&lob->diag);
    // Every write into the areas raised its mark: past the marks they are still zero.
    rvi_hndl_clear(lob->info.data, lob->data_hw < RVI_LOB_DATA_AREA ? lob->data_hw : RVI_LOB_DATA_AREA);
    rvi_hndl_clear(lob->piece, lob->piece_hw < RVI_LOB_PIECE_CAP ? lob->piece_hw : RVI_LOB_PIECE_CAP);
    rvi_hndl_rec_release_scratch(RVSQL_HANDLE_LOB_LOCATOR, lob, sizeof(rvi_lob_lctr), kLobAreas, kLobAreasN);
}

void rvi_free_bfile_low(rvi_bfile* bf)
{
    hhead_bzero(bf);
    rvi_diag_release(&bf->diag);
    rvi_hndl_rec_release(RVSQL_HANDLE_BFILE, bf, sizeof(rvi_bfile));
}

} // extern "C"
