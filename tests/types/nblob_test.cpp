/*
 * Checks how an in-memory LOB handle is built from plain bytes or from a stored record field, and
 * how it is turned back into that field. Expected handles are put together byte by byte with cat,
 * fill and le64, so a part at the wrong offset shows as a mismatch. The fixture's value v is the
 * shared state: read loads a field into it and write stores it again, so write needs a successful
 * read first. Host hooks and global settings steer the node sequence, the host's check and, in the
 * last test, the comparison of binary values.
 */
#include "types/nblob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/le_bytes.h"
#include "types/dta_fixture.h"

namespace rvi_t_nblob_test { // own names: the test programs are unity builds

using dtatest::CountingMemobj;
using dtatest::DtaHost;
using dtatest::DtaTest;
using Bytes = std::vector<uint8_t>;

using lebytes::le64;

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes fill(size_t n, uint8_t c)
{
    return Bytes(n, c);
}

// The unset extension, bytes 21 to 46, worked out from the layout: i32 -1,
// i16 -1, the undefined ROWID (twelve 0xFF), then 8 bytes (0 below kind 4).
Bytes unset_extension()
{
    // 6 + 12 + 8 = 26 bytes, which completes the 21 front bytes to the 47-byte header.
    return cat({fill(6, 0xFF), fill(12, 0xFF), fill(8, 0)});
}

// Copies exactly v.len bytes, so comparing the result checks the length along with the contents.
Bytes handle_bytes(const nstr& v)
{
    const auto* p = reinterpret_cast<const uint8_t*>(rvi::types::nstr_bytes(&v));
    return Bytes(p, p + v.len);
}

class Nblob : public DtaTest {
  protected:
    CountingMemobj mo;
    nstr v = [] {
        nstr x;
        rvi::types::nstr_init(&x);
        return x;
    }();
    void TearDown() override
    {
        // v is cleared before the count is read, or data still held in a block would look like a
        // leak. Other values that take a block from mo must be cleared by the test itself.
        nstr_clear(&env, mo.get(), &v);
        EXPECT_EQ(mo.live_count(), 0u);
        DtaTest::TearDown();
    }
    int32_t read(const Bytes& field)
    {
        return nstr_lob_assign_const_ex(&env, mo.get(), &v, static_cast<uint32_t>(field.size()), field.data());
    }
    Bytes write(int32_t* code)
    {
        // 0x10000 bytes is more than a uint16_t length can express. Results from NBLOB_FLD_NULL
        // upward are markers and not lengths, so they come back as an empty vector.
        Bytes out(0x10000, 0xEE);
        const uint16_t n = nstr_lob_to_rec_fld(&env, reinterpret_cast<const uint8_t*>(v.data), v.len, out.data(), code);
        out.resize(n >= NBLOB_FLD_NULL ? 0 : n);
        return out;
    }
};

TEST_F(Nblob, BuiltFromBytes)
{
    // An empty source still gives a full header: kind 1, id -1, length 0, eight zero bytes and the
    // unset extension, 1 + 8 + 4 + 8 + 26 = 47.
    ASSERT_EQ(nblob_assign_const(&env, mo.get(), &v, "", 0), 0);
    EXPECT_EQ(v.len, 47u);
    EXPECT_EQ(v.data, v.buf) << "47 bytes live inline";
    const Bytes head0 = cat({{1}, fill(8, 0xFF), {0, 0, 0, 0}, fill(8, 0), unset_extension()});
    EXPECT_EQ(handle_bytes(v), head0);

    std::string data(100, 'd');
    ASSERT_EQ(nblob_assign_const(&env, mo.get(), &v, data.data(), 100), 0);
    EXPECT_EQ(v.len, 147u);
    // The block is exactly header plus data, 47 + 100.
    EXPECT_EQ(mo.size_of(v.data), 147u);
    const Bytes head100 = cat({{1}, fill(8, 0xFF), {100, 0, 0, 0}, fill(8, 0), unset_extension(), fill(100, 'd')});
    EXPECT_EQ(handle_bytes(v), head100);
    EXPECT_EQ(v.status, 1);
    EXPECT_EQ(v.n_blanks, 0u);

    // Its own data again: the bytes come from the block being replaced.
    ASSERT_EQ(nblob_assign_const(&env, mo.get(), &v, v.data + 47, 100), 0);
    EXPECT_EQ(handle_bytes(v), head100);
    // One live block means that the old one was released, and the matching bytes above mean that
    // they were copied out of it first.
    EXPECT_EQ(mo.live_count(), 1u);

    ASSERT_EQ(nblob_assign_const_with_blank(&env, mo.get(), &v, "ab", 2, 3), 0);
    // 47 header bytes, 2 characters and 3 blanks. The length field starts at offset 9, after the
    // kind and the id, with its low byte first.
    EXPECT_EQ(v.len, 52u);
    EXPECT_EQ(handle_bytes(v)[9], 5) << "length field counts the blanks";
    EXPECT_EQ(std::string(v.data + 47, 5), "ab   ");

    mo.fail = true;
    EXPECT_EQ(nblob_assign_const(&env, mo.get(), &v, data.data(), 100), -503);
    // A failed allocation takes the status from 1 to 0, the same mark that a refused field leaves.
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(top_name(), "nblob_assign_const");
}

TEST_F(Nblob, StoredSizesByKind)
{
    Bytes h = cat({{1}, le64(5), {10, 0, 0, 0}, fill(33, 0)});
    // An in-row field is a 13-byte head (kind, id, length) plus its data: 13 + 10 = 23.
    EXPECT_EQ(dop_lob_size_calc_to_rec(h.data()), 23u);
    EXPECT_EQ(nstr_lob_calc_rec_len(h.data()), 23u);
    // Kind 2 stores 1 + 8 + 12 = 21 bytes and kind 4 adds 8 more. Kinds 3 and 0 have no stored
    // form and give 0. The 10 still standing in the length bytes must not count for these kinds.
    for (auto [kind, size] : {std::pair{2, 21u}, {4, 29u}, {3, 0u}, {0, 0u}}) {
        h[0] = static_cast<uint8_t>(kind);
        EXPECT_EQ(dop_lob_size_calc_to_rec(h.data()), size) << kind;
    }
    const Bytes f1 = cat({{1}, le64(5), {3, 0, 0, 0}, {'x', 'y', 'z'}});
    // The other direction adds the whole header: 47 + 3 = 50 for in-row data, while a reference
    // has no data behind it and takes 47.
    EXPECT_EQ(dop_lob_size_calc_from_rec(f1.data(), 16), 50u);
    const Bytes f2 = cat({{2}, fill(20, 7)});
    EXPECT_EQ(dop_lob_size_calc_from_rec(f2.data(), 21), 47u);
}

TEST_F(Nblob, InRowFieldReadAndWrittenBack)
{
    const Bytes data = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const Bytes field = cat({{1}, le64(5), {10, 0, 0, 0}, data});
    ASSERT_EQ(field.size(), 23u);
    ASSERT_EQ(read(field), 0);
    EXPECT_EQ(v.len, 57u);
    EXPECT_EQ(v.status, 1);
    EXPECT_EQ(handle_bytes(v), cat({{1}, le64(5), {10, 0, 0, 0}, fill(8, 0), unset_extension(), data}));
    // Starts at 7 so that the check for 0 proves the writer set it.
    int32_t code = 7;
    EXPECT_EQ(write(&code), field);
    EXPECT_EQ(code, 0);
    Bytes head(13);
    EXPECT_EQ(nstr_lob_hdr_to_rec_fld(reinterpret_cast<const uint8_t*>(v.data), head.data()), 13u);
    EXPECT_EQ(head, Bytes(field.begin(), field.begin() + 13));
}

TEST_F(Nblob, ReferenceFields)
{
    const Bytes ref = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xAA, 0xBB};
    const Bytes f2 = cat({{2}, le64(77), ref});
    ASSERT_EQ(read(f2), 0);
    EXPECT_EQ(v.len, 47u);
    // The 21 field bytes become the front of the handle unchanged.
    EXPECT_EQ(handle_bytes(v), cat({f2, unset_extension()}));
    int32_t code;
    EXPECT_EQ(write(&code), f2);

    const Bytes f4 = cat({f2, le64(123456789)});
    Bytes k4 = f4;
    k4[0] = 4;
    ASSERT_EQ(read(k4), 0);
    // The field's last 8 bytes move from offset 21 to offset 39 of the handle, behind 18 bytes of
    // 0xFF: 21 + 18 + 8 = 47. Writing has to close that gap again.
    EXPECT_EQ(handle_bytes(v), cat({Bytes(k4.begin(), k4.begin() + 21), fill(18, 0xFF), le64(123456789)}));
    EXPECT_EQ(write(&code), k4);
    Bytes head(29);
    EXPECT_EQ(nstr_lob_hdr_to_rec_fld(reinterpret_cast<const uint8_t*>(v.data), head.data()), 29u);
    EXPECT_EQ(head, k4);
}

TEST_F(Nblob, NodeSequenceInTheId)
{
    mpp_cfg self{};
    self.ep_seqno = 3;
    mpp_cfg_sys_set_self(&self);
    const Bytes field = cat({{2}, le64(5), fill(12, 1)});
    ASSERT_EQ(read(field), 0);
    // The node number is added in the top 16 bits of the id, here 3 << 48 on top of 5.
    EXPECT_EQ(Bytes(v.data + 1, v.data + 9), le64(5 + (uint64_t{3} << 48)));
    int32_t code;
    EXPECT_EQ(write(&code), field) << "the stored id never carries it";

    // No node for this instance: the cluster mode asks the host.
    mpp_cfg_sys_set_self(nullptr);
    ASSERT_EQ(read(field), 0);
    EXPECT_EQ(Bytes(v.data + 1, v.data + 9), le64(5));
    install(DtaHost().set(DTA_HOOK_LOB_SEQ, +[]() -> uint16_t { return 7; }));
    ASSERT_EQ(read(field), 0);
    EXPECT_EQ(Bytes(v.data + 1, v.data + 9), le64(5)) << "asked only in the cluster mode";
    set_para(INI_P_QPC_MODE, 1);
    ASSERT_EQ(read(field), 0);
    EXPECT_EQ(Bytes(v.data + 1, v.data + 9), le64(5 + (uint64_t{7} << 48)));
    nblob_blobid_remove_ep_seq(reinterpret_cast<uint8_t*>(v.data));
    EXPECT_EQ(Bytes(v.data + 1, v.data + 9), le64(5));

    // The unassigned id -1 is no id: it neither takes nor loses a sequence.
    const Bytes unassigned = cat({{1}, le64(UINT64_MAX), {1, 0, 0, 0}, {'x'}});
    // The hook still answers 7 in cluster mode, so an id that was not exempt would wrap round and
    // come back changed.
    ASSERT_EQ(read(unassigned), 0);
    EXPECT_EQ(Bytes(v.data + 1, v.data + 9), le64(UINT64_MAX));
    EXPECT_EQ(write(&code), unassigned);
}

TEST_F(Nblob, FieldsThatDoNotHoldTheirKind)
{
    // The last row guards against 32-bit sums: 13 + 0xFFFFFFFF wraps to 12, which would seem to
    // fit the 13-byte field. The kind 3 row has the length of a reference, but its kind has no
    // stored form.
    const Bytes bad[] = {
        {},
        cat({{1}, le64(5), {10, 0, 0, 0}, fill(9, 'x')}),  // one data byte short
        cat({{1}, le64(5), {10, 0, 0, 0}, fill(11, 'x')}), // one too many
        cat({{1}, le64(5), {0, 0}}),                       // shorter than the head
        cat({{2}, fill(19, 0)}),
        cat({{4}, fill(27, 0)}),
        cat({{3}, fill(20, 0)}),
        cat({{1}, le64(5), {0xFF, 0xFF, 0xFF, 0xFF}}),     // length beyond the field
    };
    for (const auto& f : bad) {
        EXPECT_EQ(read(f), -9114) << f.size();
        EXPECT_EQ(v.status, 0);
        EXPECT_EQ(top_name(), "nstr_lob_assign_const_ex");
    }
    // A handle whose length field runs past its bytes is not written.
    Bytes h = cat({{1}, le64(5), {100, 0, 0, 0}, fill(34, 0)});
    // The 0xEE filling must survive, which shows that the length is checked before the first byte
    // is written.
    Bytes out(64, 0xEE);
    int32_t code = 0;
    EXPECT_EQ(nstr_lob_to_rec_fld(&env, h.data(), 47, out.data(), &code), 0xFFFF);
    EXPECT_EQ(code, -9114);
    EXPECT_EQ(out, Bytes(64, 0xEE));
}

TEST_F(Nblob, FormTooLongForAFieldIsRefusedBeforeWriting)
{
    const uint32_t data_len = 0xFFFE - 12; // stored form 0xFFFF bytes
    Bytes h = cat({{1}, le64(5), {0, 0, 0, 0}, fill(34, 0), fill(data_len, 'z')});
    memcpy(&h[9], &data_len, 4);
    // Sixteen bytes are enough because the form is refused up front. The result 0xFFFE tells this
    // case from the 0xFFFF of a malformed handle.
    Bytes out(16, 0xEE);
    int32_t code = 0;
    EXPECT_EQ(nstr_lob_to_rec_fld(&env, h.data(), static_cast<uint32_t>(h.size()), out.data(), &code), 0xFFFE);
    EXPECT_EQ(code, -6124);
    EXPECT_EQ(top_name(), "nstr_lob_to_rec_fld");
    EXPECT_EQ(out, Bytes(16, 0xEE)) << "nothing written";
}

struct CheckLog {
    // The hook is a plain function without state of its own, so the calls are recorded in static
    // members. These outlive a test, which is why the counter is reset before use.
    static inline int calls = 0;
    static inline int32_t last_reading = -1;
    static int32_t refuse(exec_env*, const uint8_t*, uint32_t, int32_t reading)
    {
        calls++;
        last_reading = reading;
        return -7;
    }
};

TEST_F(Nblob, HostLobCheck)
{
    CheckLog::calls = 0;
    install(DtaHost().set(DTA_HOOK_LOB_CHECK, &CheckLog::refuse));
    const Bytes field = cat({{2}, le64(5), fill(12, 1)});
    EXPECT_EQ(read(field), -7);
    // The host's code -7 reaches the caller unchanged. The last hook argument is 1 when a field is
    // read and 0 when it is written.
    EXPECT_EQ(CheckLog::last_reading, 1);
    EXPECT_EQ(top_name(), "nstr_lob_assign_const_ex");
    Bytes h = cat({field, unset_extension()});
    Bytes out(64);
    int32_t code = 0;
    EXPECT_EQ(nstr_lob_to_rec_fld(&env, h.data(), 47, out.data(), &code), 0xFFFF);
    EXPECT_EQ(code, -7);
    EXPECT_EQ(CheckLog::last_reading, 0);
    EXPECT_EQ(CheckLog::calls, 2);
}

// ---------------------------------------------------------------- binary comparison

struct BinRow {
    Bytes a, b;
    // Results with compat_mode 0 and with DTA_COMPAT_MSSQL. The second mode ignores trailing zero
    // bytes, so {1, 2} equals {1, 2, 0} there but sorts before it in the first.
    int32_t plain, mode3;
};

TEST_F(Nblob, BinaryComparison)
{
    const BinRow rows[] = {
        {{1, 2}, {1, 2, 0}, -1, 0},
        {{1, 2, 0, 0}, {1, 2}, 1, 0},
        {{1, 2}, {1, 2}, 0, 0},
        {{0x80}, {0x7F}, 1, 1},
        {{}, {}, 0, 0},
        {{}, {0}, -1, -1},
        {{0}, {}, 1, 1}, // the empty test comes before the zeros are dropped
        {{1, 3}, {1, 2, 9}, 1, 1},
    };
    auto make = [&](const Bytes& b) {
        nstr x;
        rvi::types::nstr_init(&x);
        EXPECT_EQ(binary_assign_const_ex(&env, mo.get(), &x, static_cast<uint32_t>(b.size()),
                                         reinterpret_cast<const char*>(b.data())),
                  0);
        return x;
    };
    // These values are short enough to take no block from mo, so the loop clears nothing.
    for (const auto& r : rows) {
        nstr a = make(r.a), b = make(r.b);
        global_dta_var.compat_mode = 0;
        EXPECT_EQ(nbin_cmp(&env, &a, &b), r.plain) << r.a.size() << "/" << r.b.size();
        global_dta_var.compat_mode = DTA_COMPAT_MSSQL;
        EXPECT_EQ(nbin_cmp(&env, &a, &b), r.mode3) << r.a.size() << "/" << r.b.size();
    }
    // The mode is global and would otherwise leak into later tests.
    global_dta_var.compat_mode = 0;
    nstr e = make({}), null;
    rvi::types::nstr_init(&null);
    // 2 lies outside the order -1, 0, 1 and marks a null on either side. An empty value is not
    // null, yet it gets 2 against one.
    EXPECT_EQ(nbin_cmp(&env, &e, &null), 2);
    EXPECT_EQ(nbin_cmp(&env, &null, &e), 2);
    Bytes la(60, 5), lb(60, 5);
    // The difference sits at index 55 of 60, so a comparison that stopped at the inline part would
    // miss it.
    lb[55] = 6;
    nstr x = make(la), y = make(lb);
    EXPECT_EQ(nbin_cmp(&env, &x, &y), -1) << "from the blocks";
    // Both values own blocks, which the count in TearDown would report.
    nstr_clear(&env, mo.get(), &x);
    nstr_clear(&env, mo.get(), &y);
}

} // namespace rvi_t_nblob_test
