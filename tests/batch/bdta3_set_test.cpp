// The set functions of column data (status byte, value, the zero of status
// 2 and of the integer markers), the row check before them, and the setters
// that take a string from plain text.
#include "batch_fixture.h"

#include <gmock/gmock.h>

#include <csignal>
#include <cstring>

#include "batch/bdta3_cell.h"
#include "calc/calc_var.h"
#include "calc/date_parse.h"
#include "calc/dec_text.h"

namespace rvi_t_bdta3_set_test {

using batchtest::BatchTest;
using BdtaSet = BatchTest;

using batchtest::status_cell;

TEST_F(BdtaSet, RowCheckStopsAtTheCapacityAndLogsTheRow)
{
    bdta3* b = make({7}, 100);
    dop_data c = status_cell(1);
    c.i.v = 99;
    // Row 99 is the last one of a 100-row column, so it must still be accepted.
    ASSERT_EQ(bdta3_set_int(&env, mo(), &b->cols[0], 99, &c), 0);
    EXPECT_EQ(reinterpret_cast<int32_t*>(b->cols[0].data->values)[99], 99);
    // Has to exist before the child process below starts, since the lines that child logs are read
    // back here afterwards.
    batchtest::LogDir log;
    // The call ends the process, so it runs in a child and the test carries on in the parent. The
    // empty pattern accepts whatever the child prints to stderr.
    EXPECT_EXIT(
        {
            elogtest::no_core_dump();
            bdta3_set_int(&env, mo(), &b->cols[0], 100, &c);
        },
        testing::KilledBySignal(SIGABRT), "");
    // Only the ends of the lines are matched, so whatever precedes the message is free to vary.
    // The first message names the row and the size, the last one comes from the halt itself.
    const auto lines = log.lines();
    EXPECT_THAT(lines, testing::Contains(testing::EndsWith("bdta coldata access row 100 beyond size 100")));
    EXPECT_THAT(lines, testing::Contains(testing::EndsWith("bdta coldata access row beyond size")));
    EXPECT_THAT(lines, testing::Contains(testing::EndsWith("code = -1, zv_sys_halt now!!!")));
    bdta3_free2(&env, mo(), b);
}

// Every set function but bt_p and mvcc checks the row.
TEST_F(BdtaSet, EverySetFunctionChecksTheRow)
{
    // One type per checked set function. Types 52 and 53, the btr pointer and the version cell,
    // are left out because their functions do not check the row.
    const std::vector<uint16_t> types = {2, 7, 8, 9, 10, 11, 16, 20, 21, 28};
    bdta3* b = make(types, 3);
    // One cell serves every type: each call is expected to stop on the row number, so the value in
    // the cell does not matter.
    dop_data c = status_cell(1);
    for (uint16_t i = 0; i < types.size(); i++) {
        SCOPED_TRACE(types[i]);
        bdta3_col* col = &b->cols[i];
        EXPECT_EXIT(
            {
                elogtest::no_core_dump();
                col->data->set(&env, mo(), col, 3, &c);
            },
            testing::KilledBySignal(SIGABRT), "");
    }
    bdta3_free2(&env, mo(), b);
}

// Status byte and element by status, kind by kind.
TEST_F(BdtaSet, FixedKindsStoreTheValueOrTheirZero)
{
    // Columns 0 to 5 are int, int64, float, double, year-month interval and day-second interval;
    // the checks below use these positions.
    bdta3* b = make({7, 8, 10, 11, 20, 21}, 8);
    struct Case {
        int32_t status;
        bool int_zero;   // the integers store 0
        bool other_zero; // the other kinds store their zero
    };
    // Status 2 zeroes every kind. Statuses 5 and 6 zero the integers only, so a float under status
    // 5 still holds 1.5. Statuses 0 and 3 store the value as given, which means a NULL integer
    // still has -77 in its slot.
    const Case cases[] = {{1, false, false}, {0, false, false}, {2, true, true},
                          {3, false, false}, {5, true, false}, {6, true, false}};
    uint32_t row = 0;
    // Each case writes a row of its own, so six of the eight rows are used and no case overwrites
    // another's result.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.status);
        dop_data c = status_cell(k.status);
        c.i.v = -77;
        ASSERT_EQ(bdta3_set_int(&env, mo(), &b->cols[0], row, &c), 0);
        c.l.v = -7700000000LL;
        ASSERT_EQ(bdta3_set_int64(&env, mo(), &b->cols[1], row, &c), 0);
        c.f.v = 1.5f;
        ASSERT_EQ(bdta3_set_float(&env, mo(), &b->cols[2], row, &c), 0);
        c.d.v = -2.25;
        ASSERT_EQ(bdta3_set_double(&env, mo(), &b->cols[3], row, &c), 0);
        c.ym.v = {3, 4, INTERVAL_TYPE(INTERVAL_KIND_YEAR_TO_MONTH, 2, 0)};
        ASSERT_EQ(bdta3_set_ivym(&env, mo(), &b->cols[4], row, &c), 0);
        c.ds.v = {1, 2, 3, 4, 5, INTERVAL_TYPE(INTERVAL_KIND_DAY_TO_SECOND, 2, 6)};
        ASSERT_EQ(bdta3_set_ivdt(&env, mo(), &b->cols[5], row, &c), 0);
        for (uint16_t i = 0; i < 6; i++) {
            EXPECT_EQ(b->cols[i].data->status[row], k.status) << i;
        }
        // Finds this case's element from the column's element size. The values are plain bytes, so
        // they are copied out with memcpy instead of being read through a cast pointer.
        auto at = [&](uint16_t col) { return b->cols[col].data->values + row * b->cols[col].data->elem_size; };
        int32_t iv;
        memcpy(&iv, at(0), 4);
        EXPECT_EQ(iv, k.int_zero ? 0 : -77);
        int64_t lv;
        memcpy(&lv, at(1), 8);
        EXPECT_EQ(lv, k.int_zero ? 0 : -7700000000LL);
        float fv;
        memcpy(&fv, at(2), 4);
        EXPECT_EQ(fv, k.other_zero ? 0.0f : 1.5f);
        double dv;
        memcpy(&dv, at(3), 8);
        EXPECT_EQ(dv, k.other_zero ? 0.0 : -2.25);
        interval_ym ym;
        memcpy(&ym, at(4), sizeof ym);
        EXPECT_EQ(ym.years, k.other_zero ? 0 : 3);
        // The type word is cleared along with the years: the zero interval does not keep the
        // qualifier of the cell it came from.
        EXPECT_EQ(ym.type, k.other_zero ? 0u : INTERVAL_TYPE(INTERVAL_KIND_YEAR_TO_MONTH, 2, 0));
        interval_dt ds;
        memcpy(&ds, at(5), sizeof ds);
        EXPECT_EQ(ds.microseconds, k.other_zero ? 0 : 5);
        row++;
    }
    bdta3_free2(&env, mo(), b);
}

TEST_F(BdtaSet, DecimalDateAndRowid)
{
    bdta3* b = make({9, 16, 28}, 6);
    // One cell is given a decimal, a date and a ROWID, and each column's set function picks out
    // the member of its own kind.
    dop_data c = status_cell(1);
    ASSERT_EQ(xdec_from_char(&c.dec.v, "12.5", 4), 0);
    zvtime_encode(&c.dt.v, 2024, 2, 29, 13, 14, 15, 123456789, ZVTIME_TZ_NONE);
    c.rowid.v = {3, 4, 5};
    for (uint16_t i = 0; i < 3; i++) {
        ASSERT_EQ(b->cols[i].data->set(&env, mo(), &b->cols[i], 0, &c), 0);
    }
    EXPECT_EQ(memcmp(b->cols[0].data->values, &c.dec.v, sizeof(xdec)), 0);
    EXPECT_EQ(memcmp(b->cols[1].data->values, &c.dt.v, sizeof(zvtime)), 0);
    EXPECT_EQ(memcmp(b->cols[2].data->values, &c.rowid.v, sizeof(zvrd)), 0);

    // Status 2: zero decimal, the empty date, the zero ROWID.
    dop_data two = c;
    // The copy still carries the real values, so the zeros found below must come from the set
    // functions and not from the cell.
    two.status = 2;
    for (uint16_t i = 0; i < 3; i++) {
        ASSERT_EQ(b->cols[i].data->set(&env, mo(), &b->cols[i], 1, &two), 0);
    }
    xdec zero;
    xdec_fill_zero(&zero);
    // Row 1 begins one element into the values: 30 bytes for the decimal, 13 for the date and 16
    // for the ROWID.
    EXPECT_EQ(memcmp(b->cols[0].data->values + 30, &zero, sizeof zero), 0);
    zvtime empty;
    zvtime_fill_empty(&empty);
    EXPECT_EQ(memcmp(b->cols[1].data->values + 13, &empty, sizeof empty), 0);
    const zvrd z = zvrd_zero_create();
    EXPECT_EQ(memcmp(b->cols[2].data->values + 16, &z, sizeof z), 0);

    // Markers keep the value for the decimal and the date; ROWID keeps the
    // old slot for every status but 1 and 2.
    for (int32_t st : {0, 3, 5, 6}) {
        SCOPED_TRACE(st);
        dop_data m = c;
        m.status = st;
        // Row 0 still holds {3, 4, 5} from the first loop. These nines must not reach it, although
        // the status byte does change to the marker.
        m.rowid.v = {9, 9, 9};
        ASSERT_EQ(bdta3_set_rowid(&env, mo(), &b->cols[2], 0, &m), 0);
        EXPECT_EQ(b->cols[2].data->status[0], st);
        EXPECT_EQ(memcmp(b->cols[2].data->values, &c.rowid.v, sizeof(zvrd)), 0);
    }
    dop_data m = c;
    m.status = 5;
    ASSERT_EQ(bdta3_set_dec(&env, mo(), &b->cols[0], 2, &m), 0);
    // Row 2 of 30-byte elements begins at byte 60; the full 12.5 is there in spite of marker 5.
    EXPECT_EQ(memcmp(b->cols[0].data->values + 60, &c.dec.v, sizeof(xdec)), 0);
    bdta3_free2(&env, mo(), b);
}

// A present decimal of a bad stored length is repaired by the data
// validation setting; a NULL one is stored as it came.
TEST_F(BdtaSet, DecimalOfBadLengthIsValidatedUnlessNull)
{
    global_calc_var.data_validate = 1; // log and zero
    bdta3* b = make({9}, 2);
    dop_data c = status_cell(1);
    ASSERT_EQ(xdec_from_char(&c.dec.v, "7", 1), 0);
    // Spoils the length after a valid parse, so the length alone is what the validation can object
    // to.
    c.dec.v.len = 0;
    ASSERT_EQ(bdta3_set_dec(&env, mo(), &b->cols[0], 0, &c), 0);
    xdec zero;
    xdec_fill_zero(&zero);
    EXPECT_EQ(memcmp(b->cols[0].data->values, &zero, sizeof zero), 0);
    // The same bad decimal as NULL: it passes unrepaired, and the stored length stays 0 in row 1.
    c.status = 0;
    ASSERT_EQ(bdta3_set_dec(&env, mo(), &b->cols[0], 1, &c), 0);
    EXPECT_EQ(reinterpret_cast<xdec*>(b->cols[0].data->values + 30)->len, 0);
    bdta3_free2(&env, mo(), b);
}

TEST_F(BdtaSet, BtrPointerAndVersionCellStoreTheirBytes)
{
    bdta3* b = make({52, 53}, 2);
    const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    // This function takes six raw bytes, not a value cell, and the cast only satisfies the common
    // signature. The source array is just six bytes long, so nothing beyond them may be read.
    ASSERT_EQ(bdta3_set_bt_p(&env, mo(), &b->cols[0], 1, reinterpret_cast<const dop_data*>(six)), 0);
    EXPECT_EQ(memcmp(b->cols[0].data->values + 6, six, 6), 0);
    dop_data c = status_cell(0);
    // The nonzero fields have distinct byte patterns, so one stored at the wrong offset would show
    // up in the comparison of all 32 bytes.
    c.mvcc = {0x0102030405060708ULL, 0x1112131415161718ULL, 0x2122, 0, 0x41424344, 0x3132, 0, 0};
    ASSERT_EQ(bdta3_set_mvcc(&env, mo(), &b->cols[1], 1, &c), 0);
    EXPECT_EQ(memcmp(b->cols[1].data->values + 32, &c.mvcc, 32), 0);
    bdta3_free2(&env, mo(), b);
}

// ---------------------------------------------------------------- strings

TEST_F(BdtaSet, StrFromValueCellInlineOrPointer)
{
    bdta3* b = make({2}, 8);
    const std::string long_text(60, 'L');
    dop_data c = status_cell(1);
    // At 60 bytes the text is taken through the data pointer. The inline buffer is filled with x,
    // which would appear in the result if the wrong source were read.
    c.str.len = 60;
    c.str.n_blanks = 2;
    c.str.data = const_cast<char*>(long_text.data());
    memset(c.str.buf, 'x', sizeof c.str.buf);
    ASSERT_EQ(bdta3_set_str(&env, mo(), &b->cols[0], 0, &c), 0);
    // Trailing blanks are kept as a count beside the bytes; text puts them back, so 60 stored
    // bytes read as 62 characters.
    EXPECT_EQ(text(cell(b, 0, 0)), long_text + "  ");
    const std::string decoy(40, 'D');
    // At 40 bytes the text lies in the inline buffer, and now the data pointer is the decoy: any D
    // in the result would mean it had been followed.
    c.str.len = 40;
    c.str.n_blanks = 0;
    memset(c.str.buf, 'i', 40);
    c.str.data = const_cast<char*>(decoy.data());
    ASSERT_EQ(bdta3_set_str(&env, mo(), &b->cols[0], 1, &c), 0);
    EXPECT_EQ(text(cell(b, 0, 1)), std::string(40, 'i'));
    // Status 0 leaves the cell, status 2 clears it, markers store the bytes.
    c.status = 0;
    ASSERT_EQ(bdta3_set_str(&env, mo(), &b->cols[0], 1, &c), 0);
    EXPECT_EQ(b->cols[0].data->status[1], 0);
    // Only the status byte went to NULL. The old length is still in the cell, so readers have to
    // look at the status first.
    EXPECT_EQ(cell(b, 0, 1)->len, 40u);
    c.status = 2;
    ASSERT_EQ(bdta3_set_str(&env, mo(), &b->cols[0], 1, &c), 0);
    EXPECT_EQ(cell(b, 0, 1)->len, 0u);
    // Status 2 resets the cell itself: no length and no pointer to the earlier bytes.
    EXPECT_EQ(cell(b, 0, 1)->data, nullptr);
    c.status = 6;
    ASSERT_EQ(bdta3_set_str(&env, mo(), &b->cols[0], 2, &c), 0);
    EXPECT_EQ(b->cols[0].data->status[2], 6);
    EXPECT_EQ(text(cell(b, 0, 2)), std::string(40, 'i'));
    bdta3_free2(&env, mo(), b);
}

TEST_F(BdtaSet, TextSetters)
{
    // One call and the cell it must leave behind; arg is unused in mode 0.
    struct Case {
        const char* text;
        int32_t mode;       // 0 plain, 1 with a limit, 2 with a length
        uint32_t arg;       // the limit or the length
        uint32_t len, blanks;
        const char* stored; // the bytes kept
    };
    // A limit and a length cut at different moments. With a limit, trailing blanks are counted off
    // first: "ab   " at 3 keeps "ab" and all 3 blanks. With a length, the text ends there before
    // blanks are counted: "ab  cd" at 4 is "ab  ", so 2 bytes and 2 blanks.
    const Case cases[] = {
        {"abc  ", 0, 0, 3, 2, "abc"},
        {"abcdef", 1, 4, 4, 0, "abcd"},
        {"ab   ", 1, 3, 2, 3, "ab"},   // the limit applies to the stored bytes only
        {"ab c", 1, 3, 2, 1, "ab"},    // cut to "ab ", whose blank becomes the count
        {"abc", 1, 0, 0, 0, ""},
        {"     ", 1, 2, 0, 5, ""},
        {"abcdef", 2, 4, 4, 0, "abcd"},
        {"ab  cd", 2, 4, 2, 2, "ab"},
        {"xyz", 2, 0, 0, 0, ""},
    };
    bdta3* b = make({2}, 16);
    uint32_t row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t rc = c.mode == 0   ? bdta3_set_str_from_str(&env, mo(), &b->cols[0], row, c.text)
                     : c.mode == 1 ? bdta3_set_str_from_str_ex(&env, mo(), &b->cols[0], row, c.text, c.arg)
                                   : bdta3_set_str_from_str_with_len(&env, mo(), &b->cols[0], row, c.text, c.arg);
        ASSERT_EQ(rc, 0);
        // A text cut down to nothing, such as "abc" at limit 0, is still a present empty value and
        // not NULL.
        EXPECT_EQ(b->cols[0].data->status[row], 1);
        EXPECT_EQ(cell(b, 0, row)->len, c.len);
        EXPECT_EQ(cell(b, 0, row)->n_blanks, c.blanks);
        EXPECT_EQ(text(cell(b, 0, row)), std::string(c.stored) + std::string(c.blanks, ' '));
        row++;
    }
    bdta3_free2(&env, mo(), b);
}

// The longest run of whole characters: a UTF-8 letter is never split.
TEST_F(BdtaSet, LimitKeepsWholeCharacters)
{
    select_charset(1);
    bdta3* b = make({2}, 2);
    // The text is 5 bytes: a, then two letters of 2 bytes each. Byte 4 would be the first half of
    // the second letter, so the cut falls back to 3 bytes.
    ASSERT_EQ(bdta3_set_str_from_str_ex(&env, mo(), &b->cols[0], 0, "a\xC3\xA9\xC3\xA9", 4), 0);
    EXPECT_EQ(text(cell(b, 0, 0)), "a\xC3\xA9");
    bdta3_free2(&env, mo(), b);
}

TEST_F(BdtaSet, NullAndEmptyTextByMode)
{
    bdta3* b = make({2}, 4);
    for (int32_t mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        // The setters read this global at each call, so the same batch can go through all four
        // modes.
        global_dta_var.compat_mode = mode;
        // Made present first, so that the 0 found after the call is known to come from the setter.
        b->cols[0].data->status[0] = 1;
        ASSERT_EQ(bdta3_set_str_from_str(&env, mo(), &b->cols[0], 0, nullptr), 0);
        EXPECT_EQ(b->cols[0].data->status[0], 0);
        // A null text is NULL in every mode, even when the given length is 3; the length is not
        // taken as a promise of bytes.
        ASSERT_EQ(bdta3_set_str_from_str_with_len(&env, mo(), &b->cols[0], 1, nullptr, 3), 0);
        EXPECT_EQ(b->cols[0].data->status[1], 0);
        // Empty: NULL under mode 2, an empty value otherwise; with a length
        // always an empty value.
        ASSERT_EQ(bdta3_set_str_from_str(&env, mo(), &b->cols[0], 2, ""), 0);
        EXPECT_EQ(b->cols[0].data->status[2], mode == 2 ? 0 : 1);
        // Uses row 2 again: the setter with a limit has to follow the same rule for empty text as
        // the plain one.
        ASSERT_EQ(bdta3_set_str_from_str_ex(&env, mo(), &b->cols[0], 2, "", 3), 0);
        EXPECT_EQ(b->cols[0].data->status[2], mode == 2 ? 0 : 1);
        ASSERT_EQ(bdta3_set_str_from_str_with_len(&env, mo(), &b->cols[0], 3, "", 0), 0);
        EXPECT_EQ(b->cols[0].data->status[3], 1);
        EXPECT_EQ(cell(b, 0, 3)->len, 0u);
        EXPECT_EQ(cell(b, 0, 3)->n_blanks, 0u);
    }
    bdta3_free2(&env, mo(), b);
}

// An empty or all-blank value needs no room: a full area with no memory
// left does not fail it.  A value that does need room fails with -503 and
// leaves its row NULL.
TEST_F(BdtaSet, NoRoomIsAskedForNothing)
{
    bdta3* b = make({2}, 4);
    bdta3_coldata* d = b->cols[0].data;
    // Marks the whole string area as used; together with the failing allocator below, any request
    // for even one byte must fail.
    d->str_used = d->str_end;
    mem.fail = true;
    dop_data c = status_cell(1);
    rvi::types::nstr_init(&c.str);
    c.str.status = 1;
    // A value of four blanks and no bytes: it is stored as a count alone, so no room is needed.
    c.str.n_blanks = 4;
    EXPECT_EQ(bdta3_set_str(&env, mo(), &b->cols[0], 0, &c), 0);
    EXPECT_EQ(cell(b, 0, 0)->n_blanks, 4u);
    EXPECT_EQ(bdta3_set_str_from_str(&env, mo(), &b->cols[0], 1, "   "), 0);
    EXPECT_EQ(bdta3_set_str_from_str_ex(&env, mo(), &b->cols[0], 2, "  ", 1), 0);
    EXPECT_EQ(bdta3_set_str_from_str_with_len(&env, mo(), &b->cols[0], 3, "abc", 0), 0);
    // No error was recorded on the way either, which shows that no request for room was made and
    // then forgiven.
    EXPECT_EQ(pushes(), 0u);
    for (uint32_t r = 0; r < 4; r++) {
        EXPECT_EQ(d->status[r], 1);
    }

    // One setter call that needs three or two bytes, and the function name expected on the error
    // stack.
    struct Case {
        int32_t which;
        const char* pushed; // null: not pushed
    };
    // bdta3_set_str and the setter with a length only return the code, so their callers have to
    // report it. The plain setter and the one with a limit push it under their own names. Cases 2
    // and 3 are the two ways through the latter: text within the limit, and text cut by it.
    const Case cases[] = {{0, nullptr},
                          {1, "bdta3_set_str_from_str"},
                          {2, "bdta3_set_str_from_str_ex"},
                          {3, "bdta3_set_str_from_str_ex"},
                          {4, nullptr}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.which);
        c.str.len = 3;
        memcpy(c.str.buf, "abc", 3);
        // Taken before each call, because errors pushed by earlier cases are still counted.
        const uint32_t before = pushes();
        int32_t rc = k.which == 0   ? bdta3_set_str(&env, mo(), &b->cols[0], 0, &c)
                     : k.which == 1 ? bdta3_set_str_from_str(&env, mo(), &b->cols[0], 0, "abc")
                     : k.which == 2 ? bdta3_set_str_from_str_ex(&env, mo(), &b->cols[0], 0, "abc", 5)
                     : k.which == 3 ? bdta3_set_str_from_str_ex(&env, mo(), &b->cols[0], 0, "abcdef", 2)
                                    : bdta3_set_str_from_str_with_len(&env, mo(), &b->cols[0], 0, "abc", 3);
        EXPECT_EQ(rc, -503);
        // Row 0 was present after the first half of the test, so a failed store does not leave the
        // earlier value showing.
        EXPECT_EQ(d->status[0], 0);
        if (k.pushed == nullptr) {
            EXPECT_EQ(pushes(), before);
        } else {
            EXPECT_EQ(top_code(), -503);
            EXPECT_EQ(top_name(), k.pushed);
        }
    }
    mem.fail = false;
    bdta3_free2(&env, mo(), b);
}

} // namespace rvi_t_bdta3_set_test
