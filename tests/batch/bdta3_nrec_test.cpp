/*
 * Checks how batch rows become record bytes: single fields, whole records with their header and
 * trailer, computed lengths and encrypted columns. A test calls layout() first, which rebuilds the
 * column descriptors that the shared record layout points to and clears its flags, and sets
 * trailer flags afterwards. field() then writes one cell behind a three-byte header and returns
 * the bytes as hex, while the record tests fill a batch and convert a row. Buffers are mostly
 * pre-filled with 0xEE, so bytes the writer skips stay visible. The encryption fixture adds a
 * cipher descriptor on top and decrypts what was written.
 */
#include "batch/bdta3_nrec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "batch/batch_fixture.h"
#include "calc/date_packed.h"
#include "calc/dec_conv.h"
#include "cpr/cpr.h"
#include "crypto/crypto_host.h"
#include "crypto/cyt_enc.h"
#include "params/ini_page.h"
#include "types/dop_samples.h"
#include "types/dta_err.h"

namespace rvi_t_bdta3_nrec_test { // own names: the test programs are unity builds

using dtatest::Bytes;
using dtatest::hexb;
using dtatest::hexs;
using dtatest::nt;
using std::string;

// One column of a test layout.
struct Col {
    ntype type;
    // Nonzero asks for the short form of the field; whether it is used still depends on the value.
    uint8_t compressed = 0;
};

// Batch rows into records: a layout built from columns (identity field
// map), the page size set, zlib loaded when there is one.
class BdtaNrec : public batchtest::BatchTest {
  protected:
    void SetUp() override
    {
        BatchTest::SetUp();
        // The page size is global to the process and sets the record limit, so it is saved before
        // the change and put back in TearDown. A test may therefore change it freely.
        saved_page_ = ini_get_global_page_size();
        ini_set_global_page_size(8192);
        cpr_dll_init(CPR_LOAD_ZLIB);
    }
    void TearDown() override
    {
        cpr_dll_deinit();
        ini_set_global_page_size(saved_page_);
        BatchTest::TearDown();
    }

    void layout(const std::vector<Col>& cols)
    {
        flds_.clear();
        map_.clear();
        fixed_.clear();
        for (const auto& c : cols) {
            bdta3_fld_desc d{};
            d.type = c.type;
            d.compressed = c.compressed;
            flds_.push_back(d);
            // The size before the push is the new index, so three columns map to 0, 1, 2.
            map_.push_back(static_cast<uint16_t>(map_.size()));
            const uint16_t t = c.type.type;
            // The range test comes first because the type id indexes the flag array.
            fixed_.push_back(t < NTYPE_ID_COUNT && ntype_represent_fixed_flag_arr[t] != 0 ? 1 : 0);
        }
        // Starts from zero, so trailer flags of an earlier layout do not carry over; a test sets
        // its flags after this call. The pointers below are taken once the vectors have stopped
        // growing, since growth could move their storage.
        lay = bdta3_rec_layout{};
        lay.n_flds = static_cast<uint16_t>(cols.size());
        lay.first_var = lay.n_flds;
        lay.n_cols = lay.n_flds;
        lay.flds = flds_.data();
        lay.fld_map = map_.data();
    }

    // Writes field 0 of the layout from elem; its bytes, or "!code".
    string field(void* elem, uint8_t* mark, int32_t trunc_err = 1)
    {
        std::vector<uint8_t> rec(BDTA3_NREC_ROOM, 0xEE);
        // One field needs two length bytes and one byte of marks, so its data starts at 3.
        uint32_t pos = 3;
        const int32_t rc = bdta3_write_data_to_nrec(&env, mo(), elem, &lay, rec.data(), &pos, 0, fixed_.data(),
                                                    trunc_err, 0, 0);
        if (rc != 0)
            return "!" + std::to_string(rc);
        *mark = rec[2] & 3;
        // The marks take two bits for each field, and field 0 has the lowest two of byte 2. On an
        // error the function has already returned and the caller's mark is unchanged.
        return hexs(rec.data() + 3, pos - 3);
    }

    bdta3_rec_layout lay{};
    std::vector<bdta3_fld_desc> flds_;
    std::vector<uint16_t> map_;
    std::vector<int32_t> fixed_;

  private:
    uint32_t saved_page_ = 0;
};

// The cell borrows the string's buffer, so s must be a variable that outlives the cell; a
// temporary would leave a dangling pointer.
bdta3_colstr str(const string& s, uint32_t blanks = 0)
{
    return bdta3_colstr{static_cast<uint32_t>(s.size()), blanks, const_cast<char*>(s.data())};
}

zvtime date(int y, int m, int d)
{
    zvtime t{};
    zvtime_encode(&t, y, m, d, 0, 0, 0, 0, ZVTIME_TZ_NONE);
    return t;
}

// Plain and compressed fields, each worked out by hand.
TEST_F(BdtaNrec, FieldForms)
{
    // t300 serves TINYINT and SMALLINT alike, because the batch holds both as 32-bit values. 300
    // is refused with -6102 for the first and written as 2C 01 for the second.
    int32_t i300 = 300, im1 = -1, i0 = 0, t300 = 300, b1 = 1;
    // A small BIGINT shrinks to two bytes, while 2 to the power 40 has a set bit far above them
    // and keeps all eight.
    int64_t l5 = 5, lbig = int64_t{1} << 40;
    // The short form of a DOUBLE holds hundredths. 1.25 is 125, written as the one byte FD (125 +
    // 128); 1000.5 is 100050, or 0x0186D2, written low byte first as D2 86 01. 0.001 is no whole
    // number of hundredths and keeps its eight bytes.
    double d125 = 1.25, d10005 = 1000.5, dtiny = 0.001;
    zvtime d85 = date(1985, 7, 4);
    string abcd = "abcd", ab = "ab", s200(200, 'x');
    // c_abcd is 4 characters and 8 blanks, 12 in all, for a VARCHAR(10). Surplus blanks are
    // dropped without an error, leaving six. Its head 8A is 0x80 + 10, while 200 characters need
    // the two-byte head 00 C8.
    bdta3_colstr c_abcd = str(abcd, 8), c_ab = str(ab), c_200 = str(s200), c_ab3 = str(ab, 3);
    zvrd rid{1, 2, 3};
    uint8_t pd85[3];
    // The plain date bytes come from the encoder itself, so the cases check that the field carries
    // them unchanged and, when compressed, keeps just the last of them behind the year byte.
    zvdt_date_encode(pd85, 1985, 7, 4);
    const string date85 = hexs(pd85, 3);

    struct Case {
        ntype type;
        uint8_t compressed;
        void* elem;
        string hex; // or "!code"
        uint8_t mark;
    } cases[] = {
        {nt(NTYPE_INT), 0, nullptr, "EE EE EE EE", 3}, // its width, the buffer's bytes left as they were
        {nt(NTYPE_INT), 1, nullptr, "", 3},
        {nt(NTYPE_INT), 0, &i300, "2C 01 00 00", 0},
        {nt(NTYPE_VARCHAR, 10), 0, &c_abcd, "8A 61 62 63 64 20 20 20 20 20 20", 0},
        {nt(NTYPE_CHAR, 5), 0, &c_ab, "61 62 20 20 20", 0},
        {nt(NTYPE_CHAR, 5), 1, &c_ab3, "61 62 20 20 20", 0}, // packing saves no more than 2 bytes
        {nt(NTYPE_VARCHAR, 300), 0, &c_200, "00 C8 " + hexs(Bytes(200, 'x')), 0},
        {nt(NTYPE_ROWID), 0, &rid, "00 01 00 00 00 02 00 00 00 00 00 03", 0},
        {nt(NTYPE_INT), 1, &i300, "2C 01", 2},
        {nt(NTYPE_INT), 1, &im1, "FF FF FF FF", 0},
        {nt(NTYPE_INT), 1, &i0, "00", 1},
        {nt(NTYPE_BIGINT), 1, &l5, "05 00", 1},
        {nt(NTYPE_BIGINT), 1, &lbig, "00 00 00 00 00 01 00 00", 0},
        {nt(NTYPE_TINYINT), 0, &t300, "!-6102", 0},
        {nt(NTYPE_SMALLINT), 0, &t300, "2C 01", 0},
        {nt(NTYPE_BOOLEAN), 0, &b1, "01 00 00 00", 0},
        {nt(NTYPE_DATE), 0, &d85, date85, 0},
        // year - 1970 = 15, with the month's low bit (July: set) in bit 7
        {nt(NTYPE_DATE), 1, &d85, "8F " + date85.substr(6), 1},
        {nt(NTYPE_DOUBLE), 1, &d125, "FD", 1},
        {nt(NTYPE_DOUBLE), 1, &d10005, "D2 86 01", 2},
        {nt(NTYPE_DOUBLE), 1, &dtiny, hexs(reinterpret_cast<uint8_t*>(&dtiny), 8), 0},
        {nt(NTYPE_VARCHAR, 10), 0, nullptr, "", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        layout({{c.type, c.compressed}});
        // 9 cannot come out of two bits, so a mark that was never stored is noticed.
        uint8_t mark = 9;
        EXPECT_EQ(field(c.elem, &mark), c.hex);
        if (c.hex[0] != '!') {
            EXPECT_EQ(mark, c.mark);
        }
    }
}

// Twelve characters meet a VARCHAR(10), and an infinity meets both settings of FLOAT_MODE. The
// record form follows its switches, while the raw form refuses in either case.
TEST_F(BdtaNrec, TruncationAndRangeRules)
{
    string s12 = "abcdefghijkl";
    bdta3_colstr c = str(s12);
    layout({{nt(NTYPE_VARCHAR, 10)}});
    uint8_t mark = 0;
    // The refusing call has to come first: the cutting call further down shortens the cell itself,
    // and after that nothing would be left to refuse.
    EXPECT_EQ(field(&c, &mark, 1), "!-6108");
    EXPECT_EQ(c.len, 12u);
    EXPECT_EQ(field(&c, &mark, 0), "8A " + hexs(Bytes(s12.begin(), s12.begin() + 10)));
    EXPECT_EQ(c.len, 10u); // the batch cell is cut as well
    // The raw form (compressed records) always refuses.
    bdta3_colstr c2 = str(s12);
    // Large enough for the raw form of the values tried here; the type passed along belongs to the
    // current layout and is gone after the next layout() call.
    uint8_t buf[64];
    uint16_t n = 0;
    EXPECT_EQ(bdta3_to_rec_fld(&env, buf, &c2, &flds_[0].type, &n), DTA_EC_STR_TRUNC);

    double inf = std::numeric_limits<double>::infinity();
    layout({{nt(NTYPE_DOUBLE)}});
    EXPECT_EQ(field(&inf, &mark), "!-6102"); // FLOAT_MODE 0
    set_para(INI_P_FLOAT_MODE, 1);
    EXPECT_EQ(field(&inf, &mark), "00 00 00 00 00 00 F0 7F");
    EXPECT_EQ(bdta3_to_rec_fld(&env, buf, &inf, &flds_[0].type, &n), DTA_EC_OVERFLOW); // raw: always checked
}

// Packing is kept for letters, which take 6 bits each, and dropped for escaped characters, which
// take 12. The head then counts the bytes really stored: A6 is 0x80 + 38 and B2 is 0x80 + 50.
TEST_F(BdtaNrec, TextPackingKeptOnlyWhenItSavesMoreThanTwoBytes)
{
    string letters(50, 'a'), marks(50, '!');
    bdta3_colstr cl = str(letters), cm = str(marks);
    // 50 letters: 300 bits, 38 bytes behind a head, mark 1.
    layout({{nt(NTYPE_VARCHAR, 60), 1}});
    uint8_t mark = 0;
    const string f = field(&cl, &mark);
    EXPECT_EQ(f.substr(0, 2), "A6");
    // Hex text has two digits and a space for each byte except after the last, so 39 bytes make
    // 116 characters.
    EXPECT_EQ(f.size(), 39u * 3 - 1);
    EXPECT_EQ(mark, 1);
    // 50 escaped characters take 75 bytes: kept as they are, behind a head.
    EXPECT_EQ(field(&cm, &mark), "B2 " + hexs(Bytes(50, '!')));
    EXPECT_EQ(mark, 0);
    // CHAR keeps no head when not packed.
    layout({{nt(NTYPE_CHAR, 50), 1}});
    EXPECT_EQ(field(&cm, &mark), hexs(Bytes(50, '!')));
}

// A whole record with a hand-worked byte image.
TEST_F(BdtaNrec, RecordWithMvccTrailer)
{
    layout({{nt(NTYPE_INT)}, {nt(NTYPE_VARCHAR, 10)}, {nt(NTYPE_SMALLINT)}});
    // Selects the 19-byte trailer: six bytes of ROWID, seven of roll-back pointer, six of
    // transaction. The extra word puts another six in front. With 3 header bytes and 4 + 3 + 2 for
    // the fields this makes 37.
    lay.mvcc_flag = 1;
    lay.extra_word_flag = 1;
    bdta3* b = make({NTYPE_INT, NTYPE_VARCHAR, NTYPE_SMALLINT}, 2);
    dop_data c7 = batchtest::status_cell(1);
    c7.i.v = 7;
    ASSERT_EQ(bdta3_put_fld_data(&env, b, &c7, mo(), 0, 0), 0);
    ASSERT_EQ(bdta3_set_str_from_str_with_len(&env, mo(), &b->cols[1], 0, "ab", 2), 0);
    // The cell is NULL, yet a fixed-width field keeps its place, so two bytes of the fill pattern
    // remain in the image.
    b->cols[2].data->status[0] = 0;
    b->n_rows = 1;
    std::vector<uint8_t> rec(BDTA3_NREC_ROOM, 0xEE);
    // Starts at 1, so the 0 expected below must have been stored by the call.
    int32_t code = 1;
    // On success the buffer itself is returned. ROWID 0x010203 appears low byte first, while the
    // record length in front is stored high byte first.
    ASSERT_EQ(bdta3_convert_to_nrec(&env, mo(), b, 0, 0, &lay, rec.data(), fixed_.data(), 0x010203, &code, 0x0A,
                                    0, 1, 0, nullptr),
              rec.data());
    EXPECT_EQ(code, 0);
    // length 37; marks: field 2 NULL (3 << 4); INTEGER 7; 82 'a' 'b';
    // SMALLINT not written; extra 0; ROWID; roll-back pointer; trx.
    EXPECT_EQ(hexs(rec.data(), 37), "00 25 30 07 00 00 00 82 61 62 EE EE 00 00 00 00 00 00 03 02 01 00 00 00 "
                                    "FF FF FF FF 7F FF FF 0A 00 00 00 00 00");
}

// Walks through the trailer forms. With rbp_flag the order is roll-back pointer, ROWID,
// transaction; with mvcc_flag the ROWID comes first; with no_rowid_flag it is left out.
TEST_F(BdtaNrec, TrailersAndHeaders)
{
    // Two length bytes plus two bits for each field, rounded up: 3 fields need 6 bits and one
    // byte, 5 need 10 bits and two. The second function first takes two off its argument, so 0
    // wraps to 65,534 and gives 16,384 mark bytes plus 2.
    EXPECT_EQ(bdta3_get_header_size_for_nrec_cluster(3), 3);
    EXPECT_EQ(bdta3_get_header_size_for_nrec_cluster(5), 4);
    EXPECT_EQ(bdta3_get_header_size_for_nrec(7), 4);    // 5 fields
    EXPECT_EQ(bdta3_get_header_size_for_nrec(0), 16386); // 65,534 in 16 bits

    // The batch's hidden columns: BIGINT transaction, ROWID.
    layout({{nt(NTYPE_INT)}});
    lay.rbp_flag = 1;
    bdta3* b = make({NTYPE_INT, NTYPE_BIGINT, NTYPE_ROWID}, 1);
    dop_data v = batchtest::status_cell(1);
    v.i.v = 1;
    ASSERT_EQ(bdta3_put_fld_data(&env, b, &v, mo(), 0, 0), 0);
    // 0x55 and the 0x99 below come back in the trailer, in place of the 7 and 8 passed as
    // arguments, so this form takes the ROWID and transaction from the batch.
    v.l.v = 0x55;
    ASSERT_EQ(bdta3_put_fld_data(&env, b, &v, mo(), 0, 1), 0);
    dop_data r = batchtest::status_cell(1);
    r.rowid.v = zvrd{0, 0, 0x99};
    ASSERT_EQ(bdta3_put_fld_data(&env, b, &r, mo(), 0, 2), 0);
    std::vector<uint8_t> rec(BDTA3_NREC_ROOM, 0xEE);
    ASSERT_NE(bdta3_convert_to_nrec(&env, mo(), b, 0, 0, &lay, rec.data(), fixed_.data(), 7, nullptr, 8, 9, 1, 0,
                                    nullptr),
              nullptr);
    EXPECT_EQ(hexs(rec.data(), 26), "00 1A 00 01 00 00 00 FF FF FF FF 7F FF FF 99 00 00 00 00 00 55 00 00 00 00 00");

    // No ROWID: extra (flag set, value 0: six zero bytes), roll-back pointer, trx.
    lay.rbp_flag = 0;
    // The extra word is written because its flag is set, even though its value is 0; the
    // transaction is the argument 8 again. 3 + 4 + 6 + 7 + 6 bytes give 26, or 1A.
    lay.no_rowid_flag = 1;
    lay.extra_word_flag = 1;
    ASSERT_NE(bdta3_convert_to_nrec(&env, mo(), b, 0, 0, &lay, rec.data(), fixed_.data(), 7, nullptr, 8, 0, 1, 0,
                                    nullptr),
              nullptr);
    EXPECT_EQ(hexs(rec.data(), 26), "00 1A 00 01 00 00 00 00 00 00 00 00 00 FF FF FF FF 7F FF FF 08 00 00 00 00 00");

    // Marks: 3 fields one byte, 5 fields two.
    layout({{nt(NTYPE_INT)}, {nt(NTYPE_INT)}, {nt(NTYPE_INT)}, {nt(NTYPE_INT)}, {nt(NTYPE_INT)}});
    lay.mvcc_flag = 1;
    bdta3* b5 = make({NTYPE_INT, NTYPE_INT, NTYPE_INT, NTYPE_INT, NTYPE_INT}, 1);
    for (uint16_t c = 0; c < 5; c++)
        b5->cols[c].data->status[0] = 0;
    // The buffer still holds the previous records, so it is filled again; otherwise the check for
    // skipped bytes would find old data.
    std::fill(rec.begin(), rec.end(), 0xEE);
    ASSERT_NE(bdta3_convert_to_nrec(&env, mo(), b5, 0, 0, &lay, rec.data(), fixed_.data(), 7, nullptr, 8, 0, 1, 0,
                                    nullptr),
              nullptr);
    // 4 + 5 NULL INTEGER fields (their bytes not written) + ROWID, roll-back
    // pointer, trx = 43.
    EXPECT_EQ(hexs(rec.data(), 4), "00 2B FF 03");
    // Five NULL integers still take 4 bytes each, which puts the trailer at offset 24.
    EXPECT_EQ(hexs(rec.data() + 4, 20), hexs(Bytes(20, 0xEE)));
    EXPECT_EQ(hexs(rec.data() + 24, 19), "07 00 00 00 00 00 FF FF FF FF 7F FF FF 08 00 00 00 00 00");
}

// A record may fill half a page at most. With 8,192 bytes the limit is 4,096, and 3 + 2 + 4,080 +
// 19 = 4,104 is too long; with 16,384 the limit is 8,192 and the same row fits.
TEST_F(BdtaNrec, HalfPageLimit)
{
    layout({{nt(NTYPE_VARCHAR, 8000)}});
    lay.mvcc_flag = 1;
    bdta3* b = make({NTYPE_VARCHAR}, 1);
    string big(4080, 'z');
    ASSERT_EQ(bdta3_set_str_from_str_with_len(&env, mo(), &b->cols[0], 0, big.data(), 4080), 0);
    std::vector<uint8_t> rec(BDTA3_NREC_ROOM, 0xEE);
    int32_t code = 0;
    // 3 + 2 + 4,080 fits 4,096, the trailer (19) does not.
    EXPECT_EQ(bdta3_convert_to_nrec(&env, mo(), b, 0, 0, &lay, rec.data(), fixed_.data(), 1, &code, 1, 0, 1, 0,
                                    nullptr),
              nullptr);
    EXPECT_EQ(code, BDTA3_EC_REC_TOO_LONG);
    // Changes the global page size for the rest of the test; the fixture's TearDown puts the saved
    // one back.
    ini_set_global_page_size(16384);
    EXPECT_NE(bdta3_convert_to_nrec(&env, mo(), b, 0, 0, &lay, rec.data(), fixed_.data(), 1, &code, 1, 0, 1, 0,
                                    nullptr),
              nullptr);
    // Page size 0 (no parameter file read): nothing fits.
    ini_set_global_page_size(0);
    EXPECT_EQ(bdta3_convert_to_nrec(&env, mo(), b, 0, 0, &lay, rec.data(), fixed_.data(), 1, &code, 1, 0, 1, 0,
                                    nullptr),
              nullptr);
}

// Field lengths of single cells.
TEST_F(BdtaNrec, CellLengths)
{
    int32_t i300 = 300, im1 = -1, i0 = 0;
    int64_t l5 = 5;
    double d125 = 1.25, d10005 = 1000.5, dtiny = 0.001;
    // The short date has seven bits for the years since 1970. 1985 gives 15 and fits, 2100 gives
    // 130 and does not, so that date keeps three bytes.
    zvtime d85 = date(1985, 7, 4), d2100 = date(2100, 1, 1);
    string abcd = "abcd", s12 = "abcdefghijkl", letters(50, 'a'), marks(50, '!'), s128(128, 'q');
    // The 128 characters need a two-byte head, hence 130. The 50 letters pack into 38 bytes and,
    // even as CHAR, get a head for that, hence 39; the 50 marks stay unpacked at 50 without one.
    bdta3_colstr c_abcd = str(abcd, 8), c_12 = str(s12), c_l = str(letters), c_m = str(marks), c_128 = str(s128);
    struct Case {
        ntype type;
        uint8_t compressed;
        const void* elem;
        int32_t len; // or a negative code
    } cases[] = {
        {nt(NTYPE_INT), 1, &i300, 2},       {nt(NTYPE_INT), 1, &im1, 4},       {nt(NTYPE_INT), 1, &i0, 1},
        {nt(NTYPE_BIGINT), 1, &l5, 2},      {nt(NTYPE_DATE), 1, &d85, 2},      {nt(NTYPE_DATE), 1, &d2100, 3},
        {nt(NTYPE_DOUBLE), 1, &d125, 1},    {nt(NTYPE_DOUBLE), 1, &d10005, 3}, {nt(NTYPE_DOUBLE), 1, &dtiny, 8},
        {nt(NTYPE_VARCHAR, 10), 0, &c_abcd, 11}, {nt(NTYPE_VARCHAR, 10), 0, &c_12, -6108},
        {nt(NTYPE_CHAR, 50), 1, &c_m, 50},  {nt(NTYPE_CHAR, 50), 1, &c_l, 39},
        {nt(NTYPE_VARCHAR, 200), 0, &c_128, 130}, {nt(NTYPE_INT), 0, nullptr, 0}, {nt(NTYPE_INT), 1, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.len);
        layout({{c.type, c.compressed}});
        // A value no case expects: it shows that an error leaves the length alone and that a
        // success really stores one.
        uint16_t n = 0xDEAD;
        const int32_t rc = bdta3_calc_data_len(&env, c.elem, &lay, 0, 0, &n, 0);
        if (c.len < 0) {
            EXPECT_EQ(rc, c.len);
            EXPECT_EQ(n, 0xDEAD);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(n, c.len);
        }
    }
    // Inner lengths.
    layout({{nt(NTYPE_VARCHAR, 10)}});
    uint16_t n = 0;
    // The inner length is neither cut to the column's 10 nor given a one-byte head: 4 characters,
    // 8 blanks and 2 more bytes make 14.
    bdta3_calc_var_data_inner_len(&c_abcd, &lay, 0, &n);
    EXPECT_EQ(n, 14);
}

// For random rows, the length of each cell is the bytes its field takes.
TEST_F(BdtaNrec, LengthsMatchWhatIsWritten)
{
    const std::vector<uint16_t> types = {NTYPE_INT, NTYPE_BIGINT, NTYPE_DOUBLE, NTYPE_DATE, NTYPE_VARCHAR,
                                         NTYPE_CHAR, NTYPE_VARBINARY, NTYPE_SMALLINT, NTYPE_DEC, NTYPE_TIMESTAMP};
    // A fixed seed, so a failing row can be met again on the next run.
    std::mt19937 rng(148);
    const uint32_t rows = 200;
    bdta3* b = make(types, rows);
    for (uint32_t r = 0; r < rows; r++) {
        for (uint16_t c = 0; c < types.size(); c++) {
            // About one cell in five becomes NULL. A value is generated and stored for it all the
            // same.
            const bool null = rng() % 5 == 0;
            dop_data v = batchtest::status_cell(1);
            string s;
            switch (types[c]) {
            // The random shift spreads the values over all sizes, so both short and full-width
            // integers turn up, with either sign.
            case NTYPE_INT: v.i.v = static_cast<int32_t>(rng() >> (rng() % 32)) * (rng() % 2 ? 1 : -1); break;
            case NTYPE_SMALLINT: v.i.v = static_cast<int16_t>(rng()); break;
            case NTYPE_BIGINT: v.l.v = static_cast<int64_t>(rng()) << (rng() % 40); break;
            // A third are multiples of 0.01, which can take the short form; the sevenths mostly
            // cannot.
            case NTYPE_DOUBLE: v.d.v = rng() % 3 == 0 ? (rng() % 20000) / 100.0 : rng() / 7.0; break;
            // Years 1900 to 2149 lie on both sides of the span that the short date covers.
            case NTYPE_DATE: zvtime_encode(&v.dt.v, 1900 + rng() % 250, 1 + rng() % 12, 1 + rng() % 28, 0, 0, 0, 0,
                                           ZVTIME_TZ_NONE); break;
            case NTYPE_TIMESTAMP: zvtime_encode(&v.dt.v, 2000, 1 + rng() % 12, 1, 1, 2, 3, 0, ZVTIME_TZ_NONE); break;
            case NTYPE_DEC: xdec_from_int64(&v.dec.v, static_cast<int64_t>(rng()) - 1000000, 255); break;
            default: {
                // Two thirds of the strings stay under 40 characters and the rest go up to 1,499,
                // so one-byte and two-byte heads both occur.
                const uint32_t len = rng() % 3 == 0 ? rng() % 1500 : rng() % 40;
                for (uint32_t i = 0; i < len; i++)
                    s.push_back(rng() % 4 == 0 ? "ab !~"[rng() % 5] : static_cast<char>('a' + rng() % 3));
                if (types[c] == NTYPE_CHAR && s.size() > 1500)
                    s.resize(1500);
            }
            }
            if (types[c] == NTYPE_VARCHAR || types[c] == NTYPE_CHAR || types[c] == NTYPE_VARBINARY)
                ASSERT_EQ(bdta3_set_str_from_str_with_len(&env, mo(), &b->cols[c], r, s.data(),
                                                          static_cast<uint32_t>(s.size())), 0);
            else
                ASSERT_EQ(bdta3_put_fld_data(&env, b, &v, mo(), r, c), 0);
            // Set after the value is stored, so that this line has the last word on whether the
            // cell is NULL.
            b->cols[c].data->status[r] = null ? 0 : 1;
        }
    }
    b->n_rows = rows;
    // Both passes read the same batch, so a difference between them comes from the compression
    // flag alone.
    for (uint8_t compressed : {0, 1}) {
        std::vector<Col> cols;
        for (uint16_t t : types) {
            // 1500 covers the longest string generated, so no cell is refused as too long.
            ntype d = nt(t, t == NTYPE_DEC ? 30 : 1500, t == NTYPE_TIMESTAMP ? 6 : 0);
            cols.push_back({d, compressed});
        }
        layout(cols);
        std::vector<uint8_t> rec(BDTA3_NREC_ROOM, 0);
        for (uint32_t r = 0; r < rows; r++) {
            // Ten fields need 20 mark bits, three bytes, so the first field starts at 5. From
            // there pos runs on from field to field.
            uint32_t pos = bdta3_get_header_size_for_nrec_cluster(lay.n_flds);
            for (uint16_t c = 0; c < types.size(); c++) {
                SCOPED_TRACE(testing::Message() << "row " << r << " col " << c << " compressed " << int{compressed});
                void* elem = bdta3_get_fld_ptr(b, r, c);
                uint16_t n = 0;
                ASSERT_EQ(bdta3_calc_data_len(&env, elem, &lay, c, r, &n, 0), 0);
                const uint32_t before = pos;
                ASSERT_EQ(bdta3_write_data_to_nrec(&env, mo(), elem, &lay, rec.data(), &pos, c, fixed_.data(), 1, 0,
                                                   0), 0);
                // NULL cells are left out on purpose: their computed length is 0, but an
                // uncompressed fixed-width field still moves pos by its width.
                if (elem != nullptr) {
                    EXPECT_EQ(pos - before, n);
                }
            }
        }
    }
}

// Encrypted columns: a headed field keeps a head for its cipher text, any
// other is replaced whole (a NULL one too); lengths agree with what is
// written, and the cipher text reads back.
class BdtaNrecCyt : public BdtaNrec {
  protected:
    void SetUp() override
    {
        BdtaNrec::SetUp();
        // Clears the crypto module's state before it is initialised, and TearDown does so again,
        // so this fixture and its neighbours do not see each other's setup.
        cryptotest::reset_module();
        RVI_NEED_LIBCRYPTO();
        ASSERT_EQ(cyt_sys_init(nullptr), 0);
        cd.algo_id = 514; // AES128_CBC
        cd.key_mode = 'C';
        // AES-128 takes a 16-byte key; the bytes run from 0x40 to 0x4F.
        for (int i = 0; i < 16; i++)
            cd.key[i] = static_cast<uint8_t>(0x40 + i);
        cd.key_len = 16;
        // Without a hash the stored text is just the cipher blocks, which the expected sizes rely
        // on.
        cd.hash_id = CYT_NO_HASH;
    }
    void TearDown() override
    {
        cryptotest::reset_module();
        BdtaNrec::TearDown();
    }
    // The layout is built first because it creates fresh descriptors, and the encryption settings
    // go into the new one. The descriptor points to cd, so a later change to cd takes effect in
    // the fields written afterwards.
    void encrypted(const ntype& t)
    {
        layout({{t}});
        flds_[0].encrypted = 1;
        flds_[0].cyt = &cd;
    }
    // The plain bytes of a stored cipher text.
    Bytes decrypt(const ntype& t, const Bytes& stored)
    {
        Bytes plain(4096);
        // Goes in as the room in the buffer and comes back as the plain length, to which the
        // result is then cut.
        uint16_t n = 4096;
        EXPECT_EQ(nrec_decrypt_it_with_length(&env, &cd, &t, stored.data(), static_cast<uint16_t>(stored.size()), &n,
                                              plain.data()),
                  0);
        plain.resize(n);
        return plain;
    }
    cyt_col_desc cd{};
};

// The 12 characters pad to one 16-byte block, so the VARCHAR takes 17 bytes with its head 90 (0x80
// + 16). The 4-byte INTEGER is replaced by one block and has no head.
TEST_F(BdtaNrecCyt, FieldsAndLengths)
{
    string hello = "hello, batch";
    bdta3_colstr c = str(hello);
    const ntype vc = nt(NTYPE_VARCHAR, 50);
    encrypted(vc);
    uint8_t mark = 9;
    const Bytes f = hexb(field(&c, &mark).c_str());
    ASSERT_EQ(f.size(), 17u); // head and one 16-byte block
    EXPECT_EQ(f[0], 0x90);
    EXPECT_EQ(mark, 0);
    // The head is not part of the cipher text and is left off before decrypting.
    EXPECT_EQ(decrypt(vc, Bytes(f.begin() + 1, f.end())), Bytes(hello.begin(), hello.end()));
    uint16_t n = 0;
    ASSERT_EQ(bdta3_calc_data_len(&env, &c, &lay, 0, 0, &n, 0), 0);
    EXPECT_EQ(n, f.size());

    // INTEGER: the whole field; NULL: the field's place encrypted as it lay
    // (its bytes carry no value), mark 3.
    int32_t v = 0x12345678;
    const ntype ti = nt(NTYPE_INT);
    encrypted(ti);
    const Bytes fi = hexb(field(&v, &mark).c_str());
    ASSERT_EQ(fi.size(), 16u);
    EXPECT_EQ(decrypt(ti, fi), hexb("78 56 34 12"));
    ASSERT_EQ(bdta3_calc_data_len(&env, &v, &lay, 0, 0, &n, 0), 0);
    EXPECT_EQ(n, 16);
    // field() fills its buffer with EE and a NULL leaves the place unwritten, so those four bytes
    // are what gets encrypted.
    const Bytes fn = hexb(field(nullptr, &mark).c_str());
    EXPECT_EQ(mark, 3);
    EXPECT_EQ(decrypt(ti, fn), hexb("EE EE EE EE"));

    // A NULL VARCHAR takes nothing.
    encrypted(vc);
    EXPECT_EQ(field(nullptr, &mark), "");
    EXPECT_EQ(mark, 3);

    // A cipher the layer does not know: refused (-6148), the field's place
    // holds only its plain form.
    cd.algo_id = 0x7777;
    encrypted(vc);
    EXPECT_EQ(field(&c, &mark), "!-6148");
}

} // namespace rvi_t_bdta3_nrec_test
