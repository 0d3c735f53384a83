// The two record writers agree: a batch row and the same row as a tuple
// give the same stored record, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "batch/bdta3_cell.h"
#include "batch/bdta3_nrec.h"
#include "calc/dec_conv.h"
#include "params/ini_page.h"
#include "tuple/tuple4_nrec.h"
#include "tuple/tuple_fixture.h"
#include "types/dop_samples.h"

namespace rvi_t_tuple4_bdta3_nrec_test { // own names: the test programs are unity builds

using dtatest::Bytes;
using dtatest::hexs;
using dtatest::nt;

// The page size is global state, so the fixture keeps the old value and puts it back; otherwise
// later tests in the same program would run with 32768.
class RecordWriters : public dtatest::DtaTest {
  protected:
    void SetUp() override
    {
        DtaTest::SetUp();
        saved_page_ = ini_get_global_page_size();
        ini_set_global_page_size(32768);
    }
    void TearDown() override
    {
        ini_set_global_page_size(saved_page_);
        DtaTest::TearDown();
    }
    dtatest::CountingMemobj mo;

  private:
    uint32_t saved_page_ = 0;
};

// Both writers are fed from the same cells: each round fills a new tuple, copies its cells into
// row 0 of the one batch, converts both and compares the bytes.
TEST_F(RecordWriters, BatchRowAndTupleGiveTheSameRecord)
{
    const std::vector<ntype> types = {nt(NTYPE_INT),         nt(NTYPE_BIGINT),       nt(NTYPE_VARCHAR, 300),
                                      nt(NTYPE_CHAR, 12),    nt(NTYPE_DEC, 20, 2),   nt(NTYPE_DATE),
                                      nt(NTYPE_TIMESTAMP, 0, 6), nt(NTYPE_DOUBLE),   nt(NTYPE_SMALLINT),
                                      nt(NTYPE_VARBINARY, 40), nt(NTYPE_BOOLEAN),    nt(NTYPE_ROWID)};
    const uint16_t n = static_cast<uint16_t>(types.size());
    tupletest::Table tab(types);
    tab.d.rbp_flag = 1;

    std::vector<bdta3_fld_desc> flds(n);
    std::vector<uint16_t> map(n);
    std::vector<int32_t> fixed(n);
    // Field c maps to column c, and fixed[c] is nonzero for the types that the walk over the
    // record further down steps over by width.
    for (uint16_t c = 0; c < n; c++) {
        flds[c].type = types[c];
        map[c] = c;
        fixed[c] = ntype_represent_fixed_flag_arr[types[c].type];
    }
    bdta3_rec_layout lay{};
    lay.n_flds = n;
    lay.first_var = n;
    lay.n_cols = n;
    lay.flds = flds.data();
    lay.fld_map = map.data();
    lay.mvcc_flag = 1;

    std::vector<uint16_t> ids;
    for (const ntype& t : types)
        ids.push_back(t.type);
    bdta3* b = bdta3_create_with_col_data(&env, mo.get(), n, ids.data(), 1);
    ASSERT_NE(b, nullptr);
    b->n_rows = 1;

    // The seed is fixed, so a failing round comes up again on the next run. Adding or removing a
    // draw changes the data of the rounds after it.
    std::mt19937 rng(147);
    Bytes trec(TUPLE4_REC_ROOM), brec(BDTA3_NREC_ROOM);
    for (int round = 0; round < 300; round++) {
        SCOPED_TRACE(round);
        tuple4* tp = tuple4_space_create(&env, mo.get(), &tab.d);
        ASSERT_NE(tp, nullptr);
        for (uint16_t c = 0; c < n; c++) {
            dop_data* cell = tp->cells[c];
            if (rng() % 4 == 0) {
                cell->status = DOP_NULL;
            } else {
                cell->status = DOP_VALUE;
                switch (types[c].type) {
                case NTYPE_INT: cell->i.v = static_cast<int32_t>(rng()); break;
                case NTYPE_SMALLINT: cell->i.v = static_cast<int16_t>(rng()); break;
                case NTYPE_BOOLEAN: cell->i.v = rng() % 2; break;
                // A 32-bit draw shifted left by at most 31 stays below 2^63, so the value does not
                // become negative.
                case NTYPE_BIGINT: cell->l.v = static_cast<int64_t>(rng()) << (rng() % 32); break;
                case NTYPE_DOUBLE: cell->d.v = rng() / 3.0; break;
                // Gives -5000 to 94999. The cast to a signed type comes before the subtraction, or
                // small draws would wrap to huge unsigned numbers.
                case NTYPE_DEC: xdec_from_int64(&cell->dec.v, static_cast<int64_t>(rng() % 100000) - 5000, 255); break;
                // Days stop at 28 so that whichever month is drawn gives a real date; the years
                // run from 1900 to 2099.
                case NTYPE_DATE:
                    zvtime_encode(&cell->dt.v, 1900 + rng() % 200, 1 + rng() % 12, 1 + rng() % 28, 0, 0, 0, 0,
                                  ZVTIME_TZ_NONE);
                    break;
                case NTYPE_TIMESTAMP:
                    zvtime_encode(&cell->dt.v, 2020, 1 + rng() % 12, 1 + rng() % 28, rng() % 24, rng() % 60,
                                  rng() % 60, rng() % 1000000, ZVTIME_TZ_NONE);
                    break;
                case NTYPE_ROWID: cell->rowid.v = zvrd{1, static_cast<uint32_t>(rng()), static_cast<int64_t>(rng() % 100000)}; break;
                default: {
                    std::string s;
                    // The + 1 lets both the empty string and the full declared length come up: for
                    // VARBINARY 40 the draw is 0 to 40.
                    const uint32_t len = rng() % (types[c].len + 1);
                    for (uint32_t i = 0; i < len; i++)
                        s.push_back(static_cast<char>(rng() % 3 == 0 ? ' ' : 'a' + rng() % 26));
                    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &cell->str, len, s.data()), 0);
                }
                }
            }
            // The cell is put even when it is NULL, since row 0 of the batch still holds the value
            // of the round before.
            ASSERT_EQ(bdta3_put_fld_data(&env, b, cell, mo.get(), 0, c), 0);
        }
        const uint64_t trx1 = rng(), trx2 = rng();
        const int64_t row_no = rng() % 1000000;
        // The hidden cells follow the 12 user cells: cells[12] holds the MVCC words and cells[13]
        // the row number.
        dop_mvcc& m = tp->cells[n]->mvcc;
        m.trx1 = trx1;
        m.trx2 = trx2;
        m.roll1 = 0x00FF; // with the next two: the placeholder FF FF FF FF 7F FF FF
        m.roll2 = 0x7FFFFFFF;
        m.roll3 = 0xFFFF;
        tp->cells[n + 1]->rowid.v.row_no = row_no;
        // Even rounds run without the extra word and odd rounds with it. Descriptor and layout
        // must agree, or the two records would differ by design.
        tab.d.extra_word_flag = round % 2;
        lay.extra_word_flag = tab.d.extra_word_flag;

        // A NULL fixed-width field's bytes carry no value and are left as the
        // buffer held them: both buffers start alike.
        std::fill(trec.begin(), trec.end(), 0);
        std::fill(brec.begin(), brec.end(), 0);
        int32_t code = 1;
        ASSERT_NE(tuple4_convert_to_nrec(&env, mo.get(), tp, &tab.d, trec.data(), &code), nullptr) << code;
        // The batch has no hidden columns here, so the row number and the transaction words, which
        // the tuple carries in its cells, go in as arguments, trx2 ahead of trx1.
        ASSERT_NE(bdta3_convert_to_nrec(&env, mo.get(), b, 0, 0, &lay, brec.data(), fixed.data(), row_no, &code,
                                        static_cast<int64_t>(trx2), static_cast<int64_t>(trx1), 1, 0, nullptr),
                  nullptr)
            << code;
        // The record starts with its length, high byte first: 01 2C is 300. These two bytes are
        // inside the compared range, so a different length in brec shows up as well.
        const uint32_t len = (uint32_t{trec[0]} << 8) | trec[1];
        // The bytes of a NULL fixed-width field carry no value: neither
        // writer need write them, so they are left out of the comparison.
        uint32_t at = 2 + (n + 3) / 4;
        // Field data begins after the length and one byte for each four fields, rounded up: 2 +
        // (12 + 3) / 4 = 5.
        for (uint16_t c = 0; c < n && at < len; c++) {
            uint8_t mark = 0;
            uint16_t width = 0;
            ASSERT_EQ(bdta3_to_rec_fld_with_len(&env, nullptr, nullptr, &types[c], &width, &mark, 0, 0), 0);
            const bool null = tp->cells[c]->status == DOP_NULL;
            // A fixed-width field keeps its room when it is NULL, so the walk moves on by width
            // either way; a NULL variable field takes no bytes.
            if (fixed[c] != 0 && width != 0) {
                if (null) {
                    std::fill(trec.begin() + at, trec.begin() + at + width, 0);
                    std::fill(brec.begin() + at, brec.begin() + at + width, 0);
                }
                at += width;
            } else if (!null) {
                // A first byte with the high bit set holds the length in its low 7 bits, otherwise
                // two bytes hold it: 85 steps 1 + 5 = 6, and 01 2C steps 2 + 300 = 302.
                at += (trec[at] & 0x80) != 0 ? 1 + (trec[at] & 0x7F) : 2 + ((uint32_t{trec[at]} << 8) | trec[at + 1]);
            }
        }
        ASSERT_EQ(hexs(brec.data(), len), hexs(trec.data(), len));
    }
}

} // namespace rvi_t_tuple4_bdta3_nrec_test
