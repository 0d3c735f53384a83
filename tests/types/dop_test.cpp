/*
 * Pins down how dop_data cells, each a value with its status word, are laid out, made, copied,
 * cleared, measured and freed. Most tests take cells from a counting memory object, fill them, run
 * the function under test, give the cells back and expect no live block at the end. The same
 * object can be told to refuse requests, which drives the out-of-memory paths. The bind-parameter
 * tests copy into a heap instead and first use up most of the configured limit, so that the room
 * left decides whether a value is copied whole, cut or refused. The calculation tests pass a
 * linked list of items through create, clear and free in that order.
 */
#include "types/dop.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "calc/dec_text.h"
#include "mem/heap.h"
#include "types/dta_fixture.h"
#include "types/nblob.h"

namespace rvi_t_dop_test { // own names: the test programs are unity builds

using dtatest::CountingMemobj;
using dtatest::DtaTest;
using dtatest::nt;
using std::string;

// Every test gets its own fixture object and so its own mo, which keeps a block left by one test
// out of another's count. Cells made with cell() belong to the test, which must hand them back
// with dop_data_free under the type id they were made with.
class Dop : public DtaTest {
  protected:
    CountingMemobj mo;
    // Uses EXPECT and not ASSERT because gtest's ASSERT macros return without a value, which a
    // function returning a pointer does not allow. A failed creation is therefore reported with
    // its type id, and the null pointer still goes to the caller.
    dop_data* cell(uint16_t type)
    {
        dop_data* c = dop_null_data_create(&env, mo.get(), type);
        EXPECT_NE(c, nullptr) << type;
        return c;
    }
    // Returns void so that ASSERT_EQ can be used; a failed assert leaves this helper and not the
    // calling test. A long text takes a block of its own from mo beside the cell: 70 bytes bring
    // live_count() to 2 in ClearAndFree.
    void set_text(dop_data* c, const string& s)
    {
        ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &c->str, static_cast<uint32_t>(s.size()), s.data()), 0);
    }
};

// ---------------------------------------------------------------- layout

TEST(DopLayout, PinnedOffsets)
{
    // BOOLEAN: status word, then the i32 value (0 or 1).
    EXPECT_EQ(offsetof(dop_data, i.v), 4u);
    // Values that need 8-byte alignment start at 8 and leave bytes 4 to 7 as a gap after the
    // 4-byte status word. The decimal and date values below start right behind the status, at 4.
    EXPECT_EQ(offsetof(dop_data, l.v), 8u);
    EXPECT_EQ(offsetof(dop_data, rowid.v), 8u);
    EXPECT_EQ(offsetof(dop_data, dec.v), 4u);
    EXPECT_EQ(offsetof(dop_data, dt.v), 4u);
    EXPECT_EQ(sizeof(nstr), 80u);
    // The version cell: first word @0, second @8, roll-back parts @16, @20,
    // @24; bytes 18-19 and 26-31 are zero fields.
    EXPECT_EQ(sizeof(dop_mvcc), 32u);
    EXPECT_EQ(alignof(dop_mvcc), 8u);
    EXPECT_EQ(offsetof(dop_mvcc, trx1), 0u);
    EXPECT_EQ(offsetof(dop_mvcc, trx2), 8u);
    EXPECT_EQ(offsetof(dop_mvcc, roll1), 16u);
    // roll1 ends at byte 18 and roll2 starts at 20, so zero18 fills the two bytes between, as
    // zero26 and zero28 fill the end of the cell. Being named fields, they are set to zero by the
    // m{} below, which the word checks rely on.
    EXPECT_EQ(offsetof(dop_mvcc, zero18), 18u);
    EXPECT_EQ(offsetof(dop_mvcc, roll2), 20u);
    EXPECT_EQ(offsetof(dop_mvcc, roll3), 24u);
    EXPECT_EQ(offsetof(dop_mvcc, zero26), 26u);
    EXPECT_EQ(offsetof(dop_mvcc, zero28), 28u);
    // The 24-byte packed form's words: the parts in the low two and high
    // four bytes of word 2 and the low two bytes of word 3.
    dop_mvcc m{};
    m.roll1 = 0x1122;
    m.roll2 = 0x33445566;
    m.roll3 = 0x7788;
    uint64_t w[4];
    // Copied out with memcpy, since reading the struct through a uint64_t pointer would break the
    // aliasing rule.
    memcpy(w, &m, sizeof w);
    // In little-endian order roll1 (0x1122, bytes 16-17) is the low end of the word, the zero
    // field gives 0000 above it, and roll2 (0x33445566, bytes 20-23) fills the high four bytes.
    EXPECT_EQ(w[2], 0x3344556600001122ull);
    EXPECT_EQ(w[3], 0x7788ull);
}

TEST(DopLayout, NodeSizes)
{
    // The node-size table: BOOLEAN (13) and the NULL type (29) have no entry
    // there, though their cells are made with 8 bytes (NullCellsOfEveryKind).
    const uint16_t want[30] = {80, 80, 80, 8, 0,  8,  8,  8,  16, 36, 8,  16, 80, 0,  20,
                               20, 20, 80, 80, 80, 16, 28, 20, 20, 36, 36, 20, 20, 24, 0};
    // Table and function must agree for each id from 0 to 29, so that code may use either. The
    // MVCC type and id 41 are checked through the function alone.
    for (uint16_t id = 0; id < 30; id++) {
        EXPECT_EQ(dop_node_size_array[id], want[id]) << id;
        const ntype t = nt(id);
        EXPECT_EQ(dop_calc_node_size(&t), want[id]) << id;
    }
    const ntype mvcc = nt(NTYPE_MVCC), obj = nt(41);
    EXPECT_EQ(dop_calc_node_size(&mvcc), 32);
    EXPECT_EQ(dop_calc_node_size(&obj), 0);
    const ntype row[] = {nt(NTYPE_INT), nt(NTYPE_VARCHAR, 100), nt(NTYPE_DEC, 10, 2), nt(NTYPE_CHAR, 5)};
    // Strings add their declared length to the cell, other types do not: 8 for INTEGER, 80 + 100
    // for VARCHAR(100), 36 for the decimal whatever its precision, and 80 + 5 for CHAR(5),
    // together 309.
    EXPECT_EQ(dop_estimate_row_max_size(row, 4), 8u + 80 + 100 + 36 + 80 + 5);
    EXPECT_EQ(dop_estimate_row_max_size(row, 0), 0u);
    const ntype small[] = {nt(NTYPE_BOOLEAN), nt(NTYPE_NULL), nt(NTYPE_SMALLINT)};
    EXPECT_EQ(dop_estimate_row_max_size(small, 3), 8u) << "the table's 0 for BOOLEAN and the NULL type";
}

// ---------------------------------------------------------------- making and copying

TEST_F(Dop, NullCellsOfEveryKind)
{
    for (uint16_t id : {0, 2, 12, 19}) {
        dop_data* c = cell(id);
        EXPECT_EQ(mo.size_of(c), 80u);
        EXPECT_EQ(c->status, 0);
        EXPECT_EQ(c->str.len, 0u);
        // An empty string uses the buffer inside its own cell. A string cell must therefore not be
        // moved bytewise: the copy's data would still point into the old cell.
        EXPECT_EQ(c->str.data, c->str.buf);
        EXPECT_EQ(c->str.owner, nullptr);
        dop_data_free(&env, mo.get(), c, id);
    }
    for (uint16_t id : {NTYPE_BOOLEAN, NTYPE_NULL, NTYPE_INT}) {
        dop_data* c = cell(id);
        EXPECT_EQ(mo.size_of(c), 8u) << "BOOLEAN and NULL cells are 8 bytes wherever made";
        dop_data_free(&env, mo.get(), c, id);
    }
    dop_data* m = cell(NTYPE_MVCC);
    EXPECT_EQ(mo.size_of(m), 32u);
    dop_data_free(&env, mo.get(), m, NTYPE_MVCC);
    // An id without a cell kind gives null, the same answer as a refused allocation below, so the
    // result alone does not tell the two cases apart.
    EXPECT_EQ(dop_null_data_create(&env, mo.get(), NTYPE_UNKNOWN), nullptr);
    EXPECT_EQ(dop_null_data_create(&env, mo.get(), 40), nullptr);
    mo.fail = true;
    EXPECT_EQ(dop_null_data_create(&env, mo.get(), NTYPE_INT), nullptr);
    mo.fail = false;
    EXPECT_EQ(mo.live_count(), 0u);
}

TEST_F(Dop, CopiesAreDeep)
{
    dop_data* s = cell(NTYPE_VARCHAR);
    set_text(s, string(100, 'v'));
    dop_data* c = dop_data_copy(&env, mo.get(), NTYPE_VARCHAR, s);
    ASSERT_NE(c, nullptr);
    // Different pointers with equal bytes show that the copy has its own string block. If the two
    // cells shared one, the loop at the end of the test would free it twice.
    EXPECT_NE(c->str.data, s->str.data);
    EXPECT_EQ(string(c->str.data, c->str.len), string(100, 'v'));
    dop_data* i = cell(NTYPE_BIGINT);
    i->status = 1;
    i->l.v = -77;
    dop_data* ic = dop_data_copy(&env, mo.get(), NTYPE_BIGINT, i);
    // The 16 bytes are the status, the gap at 4 to 7 and the 8-byte value, so the compare covers
    // the gap as well.
    EXPECT_EQ(memcmp(ic, i, 16), 0);
    // The copy gets its cell first and is refused the string bytes afterwards, so it has to give
    // the cell back before it returns null. Otherwise the last check of this test would find one
    // live block.
    mo.fail_from = 90; // the 80-byte cell fits, the 100 string bytes do not
    EXPECT_EQ(dop_data_copy(&env, mo.get(), NTYPE_VARCHAR, s), nullptr) << "the string bytes cannot be had";
    mo.fail_from = UINT32_MAX;
    for (auto [p, t] : {std::pair{s, NTYPE_VARCHAR}, {c, NTYPE_VARCHAR}, {i, NTYPE_BIGINT}, {ic, NTYPE_BIGINT}})
        dop_data_free(&env, mo.get(), p, static_cast<uint16_t>(t));
    EXPECT_EQ(mo.live_count(), 0u);
}

TEST_F(Dop, AssignOfStatusOnlyCellsCopiesTheStatus)
{
    for (int32_t status : {0, 3, 5, 6}) {
        for (uint16_t id : {NTYPE_INT, NTYPE_TIMESTAMP, NTYPE_DEC, NTYPE_ROWID}) {
            dop_data src{}, dst{};
            // Two fill patterns tell the outcomes apart: 0x11 in the target would mean that the
            // value was copied, 0x22 that it was left alone. The fills cover the status words too
            // and so must come before the statuses are set.
            memset(&src, 0x11, sizeof src);
            memset(&dst, 0x22, sizeof dst);
            src.status = status;
            dst.status = 1;
            const ntype t = nt(id);
            ASSERT_EQ(dop_assign(&env, mo.get(), &src, &dst, &t), 0);
            EXPECT_EQ(dst.status, status);
            const auto* after = reinterpret_cast<const uint8_t*>(&dst);
            // Starts behind the 4-byte status word, the one part that may change, and stops at the
            // cell length of the type.
            for (size_t k = 4; k < ntype_get_dop_length_by_plsql_type(id); k++)
                EXPECT_EQ(after[k], 0x22) << "value bytes kept, type " << id << " byte " << k;
        }
    }
    dop_data src{}, dst{};
    // The counterpart to the loop above: with status 1 the value bytes go along with the status.
    src.status = 1;
    src.i.v = 42;
    const ntype ti = nt(NTYPE_INT);
    ASSERT_EQ(dop_assign(&env, mo.get(), &src, &dst, &ti), 0);
    EXPECT_EQ(dst.i.v, 42);
}

TEST_F(Dop, ClearAndFree)
{
    dop_data ts{};
    ts.status = 1;
    memset(&ts.dt.v, 0x5A, sizeof ts.dt.v);
    const ntype tts = nt(NTYPE_TIMESTAMP);
    dop_data_clear(&env, mo.get(), &ts, &tts);
    EXPECT_EQ(ts.status, 0);
    const auto* b = reinterpret_cast<const uint8_t*>(&ts.dt.v);
    for (int k = 0; k < 13; k++)
        EXPECT_EQ(b[k], 0x5A) << "value bytes kept";

    // Status 3 is a mark without a value. Clearing turns 1 into 0 but leaves this mark as it is,
    // so a caller can't count on status 0 after every clear.
    dop_data lowest{};
    lowest.status = 3;
    dop_data_clear(&env, mo.get(), &lowest, &tts);
    EXPECT_EQ(lowest.status, 3);

    dop_data* s = cell(NTYPE_VARCHAR);
    set_text(s, string(70, 'x'));
    EXPECT_EQ(mo.live_count(), 2u);
    dop_data_clear_ex(&env, mo.get(), s, NTYPE_VARCHAR);
    EXPECT_EQ(s->status, 0);
    EXPECT_EQ(mo.live_count(), 1u) << "string bytes freed, cell kept";
    // A cleared string cell can be filled again at once. The new text takes a new block, so the
    // free that follows has two blocks to return, text and cell.
    set_text(s, string(70, 'x'));
    dop_data_free(&env, mo.get(), s, NTYPE_VARCHAR);
    EXPECT_EQ(mo.live_count(), 0u);
    // A null cell must be accepted; the check is that the call returns.
    dop_data_free(&env, mo.get(), nullptr, NTYPE_VARCHAR);

    // A heap object frees nothing: its memory goes with the heap.
    mem_heap* heap = mem_heap_create_low(&env, nullptr, nullptr, 4096, nullptr, __FILE__, __LINE__, 0);
    ASSERT_NE(heap, nullptr);
    rt_memobj hmo{};
    rt_memobj_init(&hmo, RT_MEMOBJ_HEAP, heap);
    dop_data* h = dop_null_data_create(&env, &hmo, NTYPE_VARCHAR);
    ASSERT_NE(h, nullptr);
    // The temporary string lives until the end of the full expression, so its bytes are valid
    // while the call runs.
    ASSERT_EQ(nstr_assign_const_ex(&env, &hmo, &h->str, 60, string(60, 'h').data()), 0);
    dop_data_free(&env, &hmo, h, NTYPE_VARCHAR);
    mem_heap_free(&env, heap);
}

// ---------------------------------------------------------------- BOOLEAN and MVCC

TEST_F(Dop, BooleanFalseIsAValue)
{
    const ntype tb = nt(NTYPE_BOOLEAN);
    dop_data* f = cell(NTYPE_BOOLEAN);
    f->status = 1;
    // Status 1 with value 0 is FALSE. Code that took a zero value for NULL would lose it, so the
    // checks below look at the status, the value and the length of 4 after each way of copying.
    f->i.v = 0;
    EXPECT_EQ(dop_data_get_len(f, &tb), 4u);
    dop_data* c = dop_data_copy(&env, mo.get(), NTYPE_BOOLEAN, f);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->status, 1);
    EXPECT_EQ(c->i.v, 0);
    EXPECT_EQ(dop_data_get_len(c, &tb), 4u);
    dop_data d{};
    // Duplicating writes into a cell the caller supplies, here one on the stack, while
    // dop_data_copy makes a new one in mo. That is why f and c are freed below and d is not.
    ASSERT_EQ(dop_data_duplicate(&env, mo.get(), &d, f, NTYPE_BOOLEAN), 0);
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.i.v, 0);
    dop_data t{};
    t.status = 1;
    t.i.v = 1;
    ASSERT_EQ(dop_assign(&env, mo.get(), &t, &d, &tb), 0);
    EXPECT_EQ(d.i.v, 1);
    // NULL is status 0, as for every type, and clearing makes it NULL.
    dop_data_clear(&env, mo.get(), &d, &tb);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(dop_data_get_len(&d, &tb), DOP_LEN_NULL);
    dop_data_free(&env, mo.get(), f, NTYPE_BOOLEAN);
    dop_data_free(&env, mo.get(), c, NTYPE_BOOLEAN);
    EXPECT_EQ(mo.live_count(), 0u);
}

TEST_F(Dop, MvccCellsMoveWhole)
{
    dop_data* m = cell(NTYPE_MVCC);
    m->mvcc.trx1 = 0x0102030400000000ull; // the low four bytes zero: no status word to read
    m->mvcc.trx2 = 99;
    m->mvcc.roll1 = 1;
    m->mvcc.roll2 = 2;
    m->mvcc.roll3 = 3;
    dop_data dup{};
    ASSERT_EQ(dop_data_duplicate(&env, mo.get(), &dup, m, NTYPE_MVCC), 0);
    // A function that took the zero first word for a NULL status would leave trx2 and the
    // roll-back parts behind. Comparing the full 32 bytes catches that and covers the zero fields
    // too.
    EXPECT_EQ(memcmp(&dup, m, 32), 0);
    dop_data* c = dop_data_copy(&env, mo.get(), NTYPE_MVCC, m);
    EXPECT_EQ(memcmp(c, m, 32), 0);
    dop_data a{};
    const ntype tm = nt(NTYPE_MVCC);
    ASSERT_EQ(dop_assign(&env, mo.get(), m, &a, &tm), 0);
    EXPECT_EQ(memcmp(&a, m, 32), 0);
    // The stored length of 14 is not the size of the cell in memory, which is 32.
    EXPECT_EQ(dop_data_get_len(m, &tm), 14u);
    dop_data zero{};
    EXPECT_EQ(dop_data_get_len(&zero, &tm), DOP_LEN_NULL) << "all bytes zero is NULL";
    dop_data_clear(&env, mo.get(), m, &tm);
    EXPECT_EQ(m->mvcc.trx2, 99u) << "clearing leaves ids above 28";
    dop_data_free(&env, mo.get(), m, NTYPE_MVCC);
    dop_data_free(&env, mo.get(), c, NTYPE_MVCC);
    EXPECT_EQ(mo.live_count(), 0u);
}

// ---------------------------------------------------------------- lengths

TEST_F(Dop, StoredLengths)
{
    dop_data* v = cell(NTYPE_VARCHAR);
    set_text(v, "abc");
    v->str.n_blanks = 20;
    const ntype vc10 = nt(NTYPE_VARCHAR, 10);
    // Stored bytes and counted blanks are added and then cut to the declared length: 3 + 20 = 23
    // becomes 10, while 3 + 2 = 5 below stays as it is.
    EXPECT_EQ(dop_data_get_len(v, &vc10), 10u);
    v->str.n_blanks = 2;
    EXPECT_EQ(dop_data_get_len(v, &vc10), 5u);
    const ntype c20 = nt(NTYPE_CHAR, 20), vb = nt(NTYPE_VARBINARY, 50), txt = nt(NTYPE_TEXT);
    // CHAR answers with its declared 20 however short the text is. VARBINARY next to it counts the
    // 3 bytes and leaves out the 2 blanks.
    EXPECT_EQ(dop_data_get_len(v, &c20), 20u);
    EXPECT_EQ(dop_data_get_len(v, &vb), 3u);
    EXPECT_EQ(dop_data_get_blob_len(v, &vb), 3u);
    EXPECT_EQ(dop_data_get_blob_len(v, &txt), 3u);
    EXPECT_EQ(dop_data_get_blob_len(v, &vc10), 0u);

    dop_data d{};
    d.status = 1;
    ASSERT_EQ(xdec_from_char(&d.dec.v, "123.45", 6), 0);
    const ntype dec = nt(NTYPE_DEC);
    // A decimal has no fixed stored length: the answer is the len that the conversion of 123.45
    // left in the value. The check after it makes sure that len is not trivially small.
    EXPECT_EQ(dop_data_get_len(&d, &dec), d.dec.v.len);
    EXPECT_GT(d.dec.v.len, 1u);

    // Pairs of type id and stored length. These differ from the cell sizes in NodeSizes: id 14
    // stores 3 bytes though its cell has 20, and ids such as 4, 29 and 40 give 0 even with status
    // 1.
    const std::pair<uint16_t, uint32_t> fixed[] = {
        {3, 1},  {5, 1},  {6, 2},   {7, 4},  {10, 4}, {24, 4}, {8, 8},  {11, 8}, {16, 8}, {25, 8}, {13, 4},
        {14, 3}, {15, 5}, {20, 12}, {28, 12}, {21, 24}, {22, 7}, {23, 10}, {26, 9}, {27, 11}, {4, 0},  {29, 0},
        {40, 0}, {60, 0},
    };
    dop_data one{};
    one.status = 1;
    for (auto [id, len] : fixed) {
        const ntype t = nt(id);
        EXPECT_EQ(dop_data_get_len(&one, &t), len) << id;
        dop_data null{};
        // A length of 0 and DOP_LEN_NULL are different answers: id 29 gives 0 with status 1 and
        // DOP_LEN_NULL with status 0.
        EXPECT_EQ(dop_data_get_len(&null, &t), DOP_LEN_NULL) << id;
    }
    dop_data_free(&env, mo.get(), v, NTYPE_VARCHAR);
}

TEST_F(Dop, EmptinessAndInRowLobs)
{
    dop_data c{};
    rvi::types::nstr_init(&c.str);
    c.status = 1;
    // A string is empty when it has neither stored bytes nor counted blanks, so one blank is
    // enough to make a VARCHAR non-empty. INTEGER below answers 0 because emptiness does not apply
    // to it.
    EXPECT_EQ(dop_data_without_alen(NTYPE_VARCHAR, &c), 1);
    c.str.n_blanks = 1;
    EXPECT_EQ(dop_data_without_alen(NTYPE_VARCHAR, &c), 0);
    EXPECT_EQ(dop_data_without_alen(NTYPE_VARBINARY, &c), 1) << "blanks do not count for binaries";
    EXPECT_EQ(dop_data_without_alen(NTYPE_INT, &c), 0);

    dop_data* lob = cell(NTYPE_BLOB);
    EXPECT_EQ(dop_lob_is_in_row(lob), 1) << "NULL";
    ASSERT_EQ(nblob_assign_const(&env, mo.get(), &lob->str, "abc", 3), 0);
    EXPECT_EQ(dop_lob_is_in_row(lob), 1);
    // The first byte of the handle holds its kind. Overwriting it turns the in-row value into a
    // reference without the need to build a real one.
    lob->str.data[0] = NBLOB_KIND_REF;
    EXPECT_EQ(dop_lob_is_in_row(lob), 0);
    dop_data_free(&env, mo.get(), lob, NTYPE_BLOB);
}

// ---------------------------------------------------------------- bind-parameter history

class DopBp : public Dop {
  protected:
    // Receives the copies, which go with the heap in TearDown. The tests therefore free just the
    // sources they took from mo.
    mem_heap* heap = nullptr;
    void SetUp() override
    {
        // The heap uses env from the base fixture, so it is made after the base's setup and freed
        // before its teardown.
        Dop::SetUp();
        heap = mem_heap_create_low(&env, nullptr, nullptr, 8192, nullptr, __FILE__, __LINE__, 0);
        ASSERT_NE(heap, nullptr);
    }
    void TearDown() override
    {
        mem_heap_free(&env, heap);
        Dop::TearDown();
    }
    // Uses heap bytes until `left` bytes remain under a limit of kb
    // kilobytes (the heap rounds requests, so the rest may be a few bytes
    // less); the bytes actually left.
    uint64_t leave(int32_t kb, uint64_t left)
    {
        set_para(INI_P_BP_ITEM_MAXSIZE, kb);
        const uint64_t limit = uint64_t(kb) * 1024;
        const uint64_t used = mem_heap_get_used(heap);
        // The subtractions are unsigned, so the limit must lie above what the heap has used
        // already; later calls in a test pass a larger kb for that reason. With a 2048-byte limit,
        // 300 used and 90 wanted, the request is 1658 bytes.
        if (limit - used > left + 8)
            mem_heap_alloc_low(&env, heap, static_cast<int32_t>(limit - used - left), 0, __FILE__, __LINE__);
        return limit - mem_heap_get_used(heap);
    }
};

TEST_F(DopBp, CutToWhatIsLeft)
{
    dop_data* src = cell(NTYPE_VARCHAR);
    set_text(src, string(100, 'p'));
    const uint64_t left = leave(2, 90);
    // Below 80 bytes the cell itself would be refused, and from 100 bytes on the text would fit
    // uncut, so the test makes sense just between the two.
    ASSERT_GE(left, 80u);
    ASSERT_LT(left, 100u);
    // Preset to a value that is neither success nor failure, so the 0 below shows that the
    // function writes the code on success too.
    int32_t code = 7;
    dop_data* c = dop_data_copy_for_bp(&env, heap, NTYPE_VARCHAR, src, &code);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(code, 0);
    // The 80 bytes of the cell are not taken off the room for the text: with 88 bytes left before
    // the call, the copy holds 88 bytes and not 8.
    EXPECT_EQ(c->str.len, left) << "the first bytes that fit";
    EXPECT_EQ(c->str.n_blanks, 0u);
    EXPECT_EQ(string(rvi::types::nstr_bytes(&c->str), c->str.len), string(left, 'p'));

    leave(3, 70);
    EXPECT_EQ(dop_data_copy_for_bp(&env, heap, NTYPE_VARCHAR, src, &code), nullptr);
    EXPECT_EQ(code, -503) << "less than the 80-byte cell left";
    // The failure is reported twice: through the code argument and in the error that top_code()
    // and top_name() read, under the name of the function that raised it.
    EXPECT_EQ(top_code(), -503);
    EXPECT_EQ(top_name(), "dop_data_copy_for_bp");
    dop_data_free(&env, mo.get(), src, NTYPE_VARCHAR);
}

TEST_F(DopBp, BlanksKeptAsFarAsTheyFit)
{
    dop_data* src = cell(NTYPE_CHAR);
    set_text(src, "abc");
    src->str.n_blanks = 500;
    const uint64_t left = leave(4, 200);
    int32_t code = 7;
    dop_data* c = dop_data_copy_for_bp(&env, heap, NTYPE_CHAR, src, &code);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->str.len, 3u);
    // Stored bytes come first and blanks take the rest: with 200 left, the 3 bytes leave room for
    // 197 of the 500 blanks. Blanks count against the limit although the cell holds them as a
    // number.
    EXPECT_EQ(c->str.n_blanks, left - 3);
    src->str.n_blanks = 5;
    c = dop_data_copy_for_bp(&env, heap, NTYPE_CHAR, src, &code);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->str.n_blanks, 5u);

    dop_data null{};
    rvi::types::nstr_init(&null.str);
    leave(5, 200);
    c = dop_data_copy_for_bp(&env, heap, NTYPE_CHAR, &null, &code);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->status, 0) << "a NULL parameter stays NULL";
    dop_data_free(&env, mo.get(), src, NTYPE_CHAR);
}

TEST_F(DopBp, OtherTypesWholeOrNot)
{
    set_para(INI_P_BP_ITEM_MAXSIZE, 0);
    dop_data i{};
    i.status = 1;
    i.i.v = 5;
    int32_t code = 0;
    EXPECT_EQ(dop_data_copy_for_bp(&env, heap, NTYPE_INT, &i, &code), nullptr) << "no limit set: nothing fits";
    EXPECT_EQ(code, -503);
    leave(1, 500);
    dop_data* c = dop_data_copy_for_bp(&env, heap, NTYPE_INT, &i, &code);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->i.v, 5);
    dop_data b{};
    b.status = 1;
    b.i.v = 0;
    c = dop_data_copy_for_bp(&env, heap, NTYPE_BOOLEAN, &b, &code);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->status, 1);
    EXPECT_EQ(c->i.v, 0);
    EXPECT_EQ(dop_data_copy_for_bp(&env, heap, NTYPE_UNKNOWN, &i, &code), nullptr);

    // A LOB handle is kept whole: not at all when it does not fit.
    dop_data* lob = cell(NTYPE_BLOB);
    // More than the roughly 500 bytes that leave(1, 500) set aside, and well below the 2000 given
    // for the second try.
    const string data(600, 'l');
    ASSERT_EQ(nblob_assign_const(&env, mo.get(), &lob->str, data.data(), 600), 0);
    EXPECT_EQ(dop_data_copy_for_bp(&env, heap, NTYPE_BLOB, lob, &code), nullptr);
    leave(8, 2000);
    c = dop_data_copy_for_bp(&env, heap, NTYPE_BLOB, lob, &code);
    ASSERT_NE(c, nullptr);
    // 600 bytes of data and 47 that the handle adds.
    EXPECT_EQ(c->str.len, 647u);
    EXPECT_NE(c->str.data, lob->str.data);
    EXPECT_EQ(memcmp(c->str.data, lob->str.data, 647), 0);
    dop_data_free(&env, mo.get(), lob, NTYPE_BLOB);
}

// ---------------------------------------------------------------- space for calculation

TEST_F(Dop, CalculationSpace)
{
    // The position in the list is the index into cells. An item that starts with -1 gets a cell
    // made for it, while the one with 0 keeps the cell the caller put there.
    dop_calc_item items[3] = {{-1, NTYPE_VARCHAR, nullptr}, {0, NTYPE_INT, nullptr}, {-1, NTYPE_INT, nullptr}};
    items[0].next = &items[1];
    items[1].next = &items[2];
    const dop_calc_step step{items};
    dop_data untouched{};
    dop_data* cells[3] = {nullptr, &untouched, nullptr};
    ASSERT_EQ(dop_data_space_create_for_calc(&env, mo.get(), cells, &step), 0);
    EXPECT_NE(cells[0], nullptr);
    EXPECT_EQ(cells[1], &untouched);
    EXPECT_NE(cells[2], nullptr);
    EXPECT_EQ(mo.live_count(), 2u);
    set_text(cells[0], string(60, 'w'));
    cells[2]->status = 1;
    dop_data_space_clear_for_calc(&env, mo.get(), cells, &step);
    EXPECT_EQ(cells[0]->status, 0);
    EXPECT_EQ(cells[2]->status, 0);
    // Clearing empties the two cells but keeps them, so the next run of the step can use them
    // again without a new allocation.
    EXPECT_EQ(mo.live_count(), 2u);
    dop_data_space_free_for_calc(&env, mo.get(), cells, &step);
    EXPECT_EQ(mo.live_count(), 0u);

    // Preset to 9 so that a flag of 0 below must have been written by the call.
    uint8_t flags[3] = {9, 9, 9};
    uint16_t count = 0;
    dop_data* cells2[3] = {nullptr, &untouched, nullptr};
    ASSERT_EQ(dop_data_space_create_for_calc_with_free_flag(&env, mo.get(), cells2, &step, &count, flags), 0);
    EXPECT_EQ(count, 3);
    // Flag 1 marks the string cell. The INTEGER cell in slot 2 was made by the call as well but
    // gets flag 0, so the flagged free passes over it and the test frees it itself.
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(flags[2], 0);
    set_text(cells2[0], string(60, 'w'));
    dop_data_space_free_for_calc_with_free_flag(&env, mo.get(), cells2, count, flags);
    EXPECT_EQ(mo.live_count(), 1u) << "only the flagged string cell goes back";
    dop_data_free(&env, mo.get(), cells2[2], NTYPE_INT);

    mo.fail_from = 10; // the INTEGER cell fits, the string cell does not
    items[0].type = NTYPE_INT;
    items[2].type = NTYPE_VARCHAR;
    dop_data* cells3[3] = {nullptr, nullptr, nullptr};
    // On failure the array holds the cells made so far and null where none was made. The caller
    // still owns them and has to free them.
    EXPECT_EQ(dop_data_space_create_for_calc(&env, mo.get(), cells3, &step), -503);
    EXPECT_NE(cells3[0], nullptr) << "cells already made stay";
    EXPECT_EQ(cells3[2], nullptr);
    EXPECT_EQ(top_name(), "dop_data_space_create_for_calc");
    dop_data_free(&env, mo.get(), cells3[0], NTYPE_INT);
}

} // namespace rvi_t_dop_test
