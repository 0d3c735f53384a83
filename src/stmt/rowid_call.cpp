// ROWID calls on a connection: build, binary to text, text to binary.

#include "stmt/rowid_call.h"

#include "calc/rowid.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"

#include <string.h>

namespace {

// Exclusive bound of the row number: the highest one accepted is 281,474,976,710,655, which fills
// six bytes. With a 16-bit node and a 32-bit partition that makes the 12 bytes of the binary form.
constexpr uint64_t kRowLimit = uint64_t{1} << 48;

// Returns the error code so that a check can record and leave in one statement; con must not be
// null.
int32_t fail(rvi_con* con, int32_t code)
{
    rvi_con_add_rec(con, code, nullptr);
    return RVSQL_ERROR;
}

// Clears the old records before any argument is checked, so that what the connection holds
// afterwards comes from this call. With null there is nowhere to put a record, hence the bare
// invalid-handle answer of the callers.
rvi_con* enter(void* handle)
{
    rvi_con* con = rvi_con_of_handle(handle);
    if (con != nullptr)
        rvi_diag_clear_inl(&con->diag);
    return con;
}

} // namespace

extern "C" {

int32_t rvi_build_rowid_inner(void* handle, int32_t node, int64_t part, uint64_t row, uint8_t* buf,
                              uint32_t buf_len, uint32_t* out_len)
{
    rvi_con* con = enter(handle);
    if (con == nullptr)
        return RVSQL_INVALID_HANDLE;
    // The partition bound is a signed comparison on purpose: negative partitions pass and are
    // written as their low 32 bits, which callers may rely on.
    if (node < -1 || node > 65535 || part > 65534 || row < 1 || row >= kRowLimit || buf == nullptr ||
        buf_len < ZVRD_BIN_LEN || out_len == nullptr)
        return fail(con, RVI_ERR_ARGUMENT);
    zvrd rd{};
    rd.node_no = node == -1 ? 0 : static_cast<uint16_t>(node);
    // -1 stands for no partition and becomes 0, unlike the other negatives: -2 is written as
    // 0xFFFFFFFE.
    rd.part_no = part == -1 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(part));
    rd.row_no = static_cast<int64_t>(row);
    zvrd_to_bin(&rd, buf);
    *out_len = ZVRD_BIN_LEN;
    return RVSQL_SUCCESS;
}

int32_t rvi_rowid_to_char_inner(void* handle, const uint8_t* rowid, uint32_t len, char* buf, uint32_t buf_len,
                                uint32_t* out_len)
{
    rvi_con* con = enter(handle);
    if (con == nullptr)
        return RVSQL_INVALID_HANDLE;
    // Checked even for a length query, because the length depends on the ROWID's value.
    if (rowid == nullptr || len != ZVRD_BIN_LEN)
        return fail(con, RVI_ERR_ARGUMENT);
    // zvrd_from_bin reads twelve 0xFF bytes as the undefined ROWID, whose row number the binary
    // form cannot hold whole.
    zvrd rd{};
    zvrd_from_bin(rowid, &rd);
    const bool empty = zvrd_is_equal(rd, zvrd_zero_create()) != 0 || zvrd_is_equal(rd, zvrd_undef_create()) != 0;
    const uint32_t text_len = empty ? 0 : ZVRD_TEXT_LEN;
    // A null buffer asks for the length only, so out_len is required here and optional below. The
    // length leaves out the terminator.
    if (buf == nullptr) {
        if (out_len == nullptr)
            return fail(con, RVI_ERR_INDICATOR_POINTER);
        *out_len = text_len;
        return RVSQL_SUCCESS;
    }
    // Text and terminator need 19 bytes, and an empty ROWID must bring the same room although it
    // writes one byte.
    if (buf_len <= ZVRD_TEXT_LEN)
        return fail(con, RVI_ERR_STRING_LENGTH);
    if (!empty)
        zvrd_base64_from_zvrd_bin(rowid, ZVRD_BIN_LEN, buf, ZVRD_TEXT_LEN);
    buf[text_len] = '\0';
    if (out_len != nullptr)
        *out_len = text_len;
    return RVSQL_SUCCESS;
}

int32_t rvi_char_to_rowid_inner(void* handle, const char* text, uint32_t len, uint8_t* buf, uint32_t buf_len,
                                uint32_t* out_len)
{
    rvi_con* con = enter(handle);
    if (con == nullptr)
        return RVSQL_INVALID_HANDLE;
    if (text == nullptr || len != ZVRD_TEXT_LEN)
        return fail(con, RVI_ERR_ARGUMENT);
    // The length query answers before the text is decoded, so malformed text goes unnoticed here.
    if (buf == nullptr) {
        if (out_len == nullptr)
            return fail(con, RVI_ERR_INDICATOR_POINTER);
        *out_len = ZVRD_BIN_LEN;
        return RVSQL_SUCCESS;
    }
    if (buf_len < ZVRD_BIN_LEN)
        return fail(con, RVI_ERR_ARGUMENT);
    if (zvrd_base64_to_zvrd_bin(text, ZVRD_TEXT_LEN, buf, ZVRD_BIN_LEN) < 0)
        return fail(con, RVI_ERR_CONVERT_STRING);
    if (out_len != nullptr)
        *out_len = ZVRD_BIN_LEN;
    return RVSQL_SUCCESS;
}

} // extern "C"
