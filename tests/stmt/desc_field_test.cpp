// Descriptor fields and records through the public calls: a table of reads and writes per
// descriptor kind and field id, the coupling of the type fields, the count rules, the date
// format of application records, the bookmark record and the null-pointer refusals.

#include "conv/rvi_types.h"
#include "rvi.h"
#include "rvi/rvi_diag.h"
#include "stmt/desc.h"
#include "stmt/stmt.h"
#include "desc_fixture.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <string>

namespace rvi_t_desc_field_test { // own names: the test programs are unity builds

namespace {

// The set call takes its value as a pointer-sized argument and reads number fields from the
// argument itself, so iv(4) hands over the number 4 and not the address of a cell holding it.
rpointer iv(intptr_t v)
{
    return reinterpret_cast<rpointer>(v);
}

// Reads the count straight from the descriptor behind the handle, so a test can show that a call
// left no diagnostic at all, which a comparison of codes would not express.
int32_t diag_count(rhdesc d)
{
    return static_cast<rvi_desc*>(d)->diag.count;
}

int32_t first_code(void* d)
{
    return stmttest::desc_first_code(d);
}

// The four accessors hand out the descriptors embedded in the fixture's statement s_. A test can
// therefore write through the public calls and then inspect the same record through s_, or prepare
// a record directly and read it through the calls. The explicit descriptor is x_.
class DescField : public stmttest::DescFixture {
  protected:
    rhdesc ird() { return &s_->ird; }
    rhdesc ipd() { return &s_->ipd; }
    rhdesc ard() { return &s_->ard; }
    rhdesc apd() { return &s_->apd; }
    // Reads one number field whose width the caller need not know: the call reports the bytes it
    // wrote and the result is narrowed to that width. The checks inside are EXPECT, because the
    // ASSERT macros need a function returning void.
    int64_t get_num(rhdesc d, int16_t n, int16_t id, srint4* width = nullptr)
    {
        // Must start at zero, since a narrow field fills only the low bytes. A 16-bit -1 leaves
        // 0xFFFF here, which is 65535 as a 64-bit number and becomes -1 only through the cast
        // below.
        int64_t v = 0;
        srint4 w = -1;
        EXPECT_EQ(rvi_get_desc_field(d, n, id, &v, 0, &w), RVSQL_SUCCESS) << "id " << id;
        if (width != nullptr)
            *width = w;
        // little-endian: the width written is the low bytes; sign-extend the narrow ones
        if (w == 2)
            return static_cast<int16_t>(v);
        if (w == 4)
            return static_cast<int32_t>(v);
        return v;
    }
    // An IRD of two columns: INTEGER "ID" and VARCHAR(8) "NAME" of table T.
    void describe_ird()
    {
        // The records are filled directly because the public set call refuses column fields on an
        // IRD. The count goes first so that records 1 and 2 exist when they are looked up. A
        // failed ASSERT leaves only this helper, not the calling test.
        ASSERT_EQ(rvi_set_desc_count(&s_->ird, 2), RVI_WARN_SUCCESS);
        auto* r1 = static_cast<ird_rec*>(rvi_desc_find_rec(&s_->ird, 1));
        r1->id.dtype = dtype_info{DT_INT, 4, 0, nullptr};
        strcpy(r1->id.name, "ID");
        strcpy(r1->id.table, "T");
        r1->id.nullable = 1;
        r1->id.unnamed = 0;
        auto* r2 = static_cast<ird_rec*>(rvi_desc_find_rec(&s_->ird, 2));
        // Nullable is left alone for this record; GetDescRecPerKind relies on it reading as 0,
        // while record 1 reads as 1.
        r2->id.dtype = dtype_info{DT_VARCHAR, 8, 0, nullptr};
        strcpy(r2->id.name, "NAME");
        r2->id.unnamed = 0;
        // Marks the statement as prepared. Without this the IRD refuses even a read of its count
        // with RVI_ERR_NOT_PREPARED, however well its records are filled.
        s_->prepared[0] = 1;
    }
};

TEST_F(DescField, IrdOfAnUnpreparedStatementIsNotReadableEvenForTheCount)
{
    // The -1 is a marker: a refused read has to leave the caller's cell as it was, and 0 could be
    // mistaken for a real count.
    int16_t count = -1;
    EXPECT_EQ(rvi_get_desc_field(ird(), 0, 1001, &count, 0, nullptr), RVSQL_ERROR);
    EXPECT_EQ(first_code(ird()), RVI_ERR_NOT_PREPARED);
    EXPECT_EQ(count, -1);
    describe_ird();
    EXPECT_EQ(get_num(ird(), 0, 1001), 2);
}

// A field table: descriptor kind, record, id, expected result and value (numbers), or text.
TEST_F(DescField, ReadTablePerKindAndField)
{
    describe_ird();
    // The IPD and APD rows of the table depend on these two writes. Both put a concise type into
    // record 1, and writing to a record above the count also creates it.
    ASSERT_EQ(rvi_set_desc_field(apd(), 1, 2, iv(4), 0), RVSQL_SUCCESS); // C unsigned 32-bit
    ASSERT_EQ(rvi_set_desc_field(ipd(), 1, 2, iv(7), 0), RVSQL_SUCCESS); // INTEGER
    struct Case {
        int which; // 0 IRD, 1 IPD, 2 ARD, 3 APD, 4 explicit
        int16_t n;
        int16_t id;
        int32_t rc;
        int64_t value; // numbers; ignored when rc is -1
        int32_t width;
        int32_t code; // diagnostic of a refusal
    };
    // Several ids are listed for more than one kind because the answer depends on the kind. Field
    // 8 is 1 for INTEGER and 0 for VARCHAR on the IRD, and an error on the APD. Field 1099 is 1
    // for descriptors belonging to the statement and 2 for the explicit one.
    const Case cases[] = {
        {0, 1, 1002, 0, 7, 2, 0},      // IRD TYPE of INTEGER
        {0, 1, 32, 0, 10, 4, 0},       // radix
        {0, 1, 8, 0, 1, 2, 0},         // fixed length
        {0, 2, 8, 0, 0, 2, 0},         // VARCHAR: not
        {0, 2, 12, 0, 1, 4, 0},        // case sensitive
        {0, 1, 1008, 0, 1, 2, 0},      // nullable from the desc_id
        {0, 1, 1012, 0, 0, 2, 0},      // unnamed
        {0, 1, 20000, 0, DT_INT, 4, 0},
        {0, 1, 33, -1, 0, 0, RVI_ERR_DESCRIPTOR_FIELD},
        {0, 1, 1010, -1, 0, 0, RVI_ERR_DESCRIPTOR_FIELD},
        {0, 1, 20, -1, 0, 0, RVI_ERR_DESCRIPTOR_FIELD}, // array size: kinds 3 to 5 only
        {0, 0, 1099, 0, 1, 2, 0},
        {1, 1, 2, 0, 7, 2, 0},
        {1, 1, 8, 0, 1, 2, 0},         // on the IPD's CONCISE TYPE
        {1, 1, 9, 0, 0, 2, 0},
        {1, 1, 6, -1, 0, 0, RVI_ERR_DESCRIPTOR_FIELD},
        {1, 1, 20001, 0, 0, 0, 0},     // nothing written, length 0
        {1, 1, 10003, 0, RVI_PARAM_INPUT, 2, 0},
        {3, 1, 2, 0, 4, 2, 0},
        {3, 1, 1003, 0, 4, 8, 0},      // LENGTH of the C type
        {3, 1, 32, 0, 10, 4, 0},       // radix of C type 4
        {3, 1, 8, -1, 0, 0, RVI_ERR_DESCRIPTOR_FIELD},
        {3, 0, 20, 0, 1, 8, 0},        // array size: 64 bits
        {3, 0, 10007, -1, 0, 0, RVI_ERR_DESCRIPTOR_FIELD}, // bookmark record: not a field there
        {3, 1, 10007, 0, 0, 8, 0},     // parameter row array, APD only
        {2, 0, 1099, 0, 1, 2, 0},
        {4, 0, 1099, 0, 2, 2, 0},
        {4, 0, 34, -1, 0, 0, RVI_ERR_DESCRIPTOR_FIELD},
        {2, 0, -5, -1, 0, 0, RVI_ERR_DESCRIPTOR_FIELD}, // an unknown bookmark field
    };
    // The order has to match the numbering of the member which: it is the index into this array.
    rhdesc ds[5] = {ird(), ipd(), ard(), apd(), &x_};
    for (const Case& c : cases) {
        rhdesc d = ds[c.which];
        // Value and width start afresh in each row, so bytes left by a wide field cannot leak into
        // the next narrow one.
        int64_t v = 0;
        srint4 w = -1;
        const srint2 rc = rvi_get_desc_field(d, c.n, c.id, &v, 0, &w);
        EXPECT_EQ(rc, c.rc) << c.which << "/" << c.n << "/" << c.id;
        if (rc == RVSQL_SUCCESS) {
            EXPECT_EQ(w, c.width) << c.id;
            // The same narrowing as in get_num, which cannot serve here because it expects every
            // read to succeed. With width 0, as for field 20001, nothing was written and the value
            // is not compared.
            int64_t got = c.width == 2 ? static_cast<int16_t>(v) : c.width == 4 ? static_cast<int32_t>(v) : v;
            if (c.width != 0) {
                EXPECT_EQ(got, c.value) << c.which << "/" << c.id;
            }
        } else {
            EXPECT_EQ(first_code(d), c.code) << c.which << "/" << c.id;
        }
    }
}

TEST_F(DescField, TextFieldsOfTheIrd)
{
    describe_ird();
    char buf[16];
    srint4 len = -1;
    EXPECT_EQ(rvi_get_desc_field(ird(), 2, 1011, buf, sizeof buf, &len), RVSQL_SUCCESS);
    EXPECT_STREQ(buf, "NAME");
    EXPECT_EQ(len, 4);
    EXPECT_EQ(rvi_get_desc_field(ird(), 1, 15, buf, sizeof buf, &len), RVSQL_SUCCESS);
    EXPECT_STREQ(buf, "T");
    EXPECT_EQ(rvi_get_desc_field(ird(), 2, 27, buf, sizeof buf, &len), RVSQL_SUCCESS);
    EXPECT_STREQ(buf, "'");
    // Cut with a warning.
    EXPECT_EQ(rvi_get_desc_field(ird(), 2, 1011, buf, 3, &len), RVSQL_SUCCESS_WITH_INFO);
    // A buffer of 3 holds two characters and the terminator, so NAME arrives as NA. The length
    // cell reports the 2 bytes delivered, not the 4 of the whole name.
    EXPECT_STREQ(buf, "NA");
    EXPECT_EQ(len, 2);
    EXPECT_EQ(first_code(ird()), RVI_WARN_STRING_TRUNCATE);
    // Buffer length 0: nothing copied, length 0.
    buf[0] = 'z';
    EXPECT_EQ(rvi_get_desc_field(ird(), 2, 1011, buf, 0, &len), RVSQL_SUCCESS);
    // The marker survives, so with length 0 not even a terminator is written, and the call still
    // counts as a plain success without the truncation warning.
    EXPECT_EQ(buf[0], 'z');
    EXPECT_EQ(len, 0);
    // Lower-cased under connection attribute 12425.
    con_->attr_12425 = 1;
    EXPECT_EQ(rvi_get_desc_field(ird(), 2, 1011, buf, sizeof buf, &len), RVSQL_SUCCESS);
    EXPECT_STREQ(buf, "name");
}

TEST_F(DescField, RecordAboveTheCountIsNoDataWithoutDiagnostic)
{
    // Raising the count to 3 makes record 5 lie above it, while a negative number is wrong
    // whatever the count is. The first gives RVSQL_NO_DATA, the second an error with a diagnostic.
    ASSERT_EQ(rvi_set_desc_field(ard(), 0, 1001, iv(3), 0), RVSQL_SUCCESS);
    int16_t v = 0;
    EXPECT_EQ(rvi_get_desc_field(ard(), 5, 1002, &v, 0, nullptr), RVSQL_NO_DATA);
    EXPECT_EQ(diag_count(ard()), 0);
    EXPECT_EQ(rvi_get_desc_rec(ard(), 5, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              RVSQL_NO_DATA);
    EXPECT_EQ(rvi_get_desc_field(ard(), -1, 1002, &v, 0, nullptr), RVSQL_ERROR);
    EXPECT_EQ(first_code(ard()), RVI_ERR_DESCRIBE_INDEX);
}

TEST_F(DescField, IntervalTypeAndCodeCouple)
{
    // TYPE 51 then code 10 (DAY TO SECOND): IPD concise 109, APD 26.
    ASSERT_EQ(rvi_set_desc_field(ipd(), 1, 1002, iv(51), 0), RVSQL_SUCCESS);
    // The code completes the type: 51 alone does not say which interval is meant, so the concise
    // type is settled only by this second write. The same pair ends at 109 on the IPD and at 26 on
    // the APD, as each kind has its own type codes.
    ASSERT_EQ(rvi_set_desc_field(ipd(), 1, 1007, iv(10), 0), RVSQL_SUCCESS);
    EXPECT_EQ(get_num(ipd(), 1, 2), 109);
    EXPECT_EQ(get_num(ipd(), 1, 1005), 6);
    EXPECT_EQ(get_num(ipd(), 1, 26), 2);
    EXPECT_EQ(static_cast<ipd_rec*>(rvi_desc_find_rec(&s_->ipd, 1))->svr_types, 0);
    ASSERT_EQ(rvi_set_desc_field(apd(), 1, 1002, iv(51), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_desc_field(apd(), 1, 1007, iv(10), 0), RVSQL_SUCCESS);
    EXPECT_EQ(get_num(apd(), 1, 2), 26);
    // No data pointer was set on this record; writing the type fields alone leaves it marked as
    // bound.
    EXPECT_EQ(static_cast<ad_rec*>(rvi_desc_find_rec(&s_->apd, 1))->bound, 1);

    // CONCISE 102 (DAY) gives PRECISION 6, TYPE 51 with code 3 gives 0.
    ASSERT_EQ(rvi_set_desc_field(ipd(), 2, 2, iv(102), 0), RVSQL_SUCCESS);
    // Writing the concise type works in the other direction and fills in type 51 and code 3.
    EXPECT_EQ(get_num(ipd(), 2, 1002), 51);
    EXPECT_EQ(get_num(ipd(), 2, 1007), 3);
    EXPECT_EQ(get_num(ipd(), 2, 1005), 6);
    ASSERT_EQ(rvi_set_desc_field(ipd(), 3, 1002, iv(51), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_desc_field(ipd(), 3, 1007, iv(3), 0), RVSQL_SUCCESS);
    EXPECT_EQ(get_num(ipd(), 3, 2), 102);
    // Records 2 and 3 end with the same concise type 102 but differ in precision, 6 against 0, so
    // the route by which the type was set remains visible.
    EXPECT_EQ(get_num(ipd(), 3, 1005), 0);
    // TYPE 50 keeps the concise type until the code arrives.
    ASSERT_EQ(rvi_set_desc_field(ipd(), 4, 1002, iv(50), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_desc_field(ipd(), 4, 1007, iv(3), 0), RVSQL_SUCCESS);
    EXPECT_EQ(get_num(ipd(), 4, 2), 16);
}

TEST_F(DescField, WritingAboveTheCountRaisesItEvenWhenRefused)
{
    // Field 1012 cannot be written on an APD, yet record 10 exists afterwards: the count is raised
    // before the field is judged. A caller cannot take an error to mean that the descriptor is
    // unchanged.
    EXPECT_EQ(rvi_set_desc_field(apd(), 10, 1012, iv(1), 0), RVSQL_ERROR);
    EXPECT_EQ(first_code(apd()), RVI_ERR_DESCRIPTOR_FIELD);
    EXPECT_EQ(get_num(apd(), 0, 1001), 10);
    // The IPD's unnamed flag: 0 refused, 1 stored.
    EXPECT_EQ(rvi_set_desc_field(ipd(), 1, 1012, iv(0), 0), RVSQL_ERROR);
    EXPECT_EQ(rvi_set_desc_field(ipd(), 1, 1012, iv(1), 0), RVSQL_SUCCESS);
    EXPECT_EQ(get_num(ipd(), 1, 1012), 1);
}

TEST_F(DescField, WriteRefusalsPerKind)
{
    // The value is pointer-sized so that 40000 and 999999 reach the call whole; a 16-bit member
    // would change them before the range checks saw them.
    struct Case {
        int which;
        int16_t n;
        int16_t id;
        intptr_t value;
        int32_t code;
    };
    // Record 0 means different things by kind: on the ARD it is the bookmark, so an unsuitable
    // field gives RVI_ERR_DESCRIPTOR_FIELD, while the IPD has no such record and answers
    // RVI_ERR_DESCRIBE_INDEX.
    const Case cases[] = {
        {0, 1, 1002, 4, RVI_ERR_DESCRIPTOR_FIELD},
        {1, 1, 33, 1, RVI_ERR_ATTRIBUTE_READONLY},
        {1, 1, 10003, 3, RVI_ERR_PARAMETER_BIND_TYPE},
        {1, 1, 1004, 0, RVI_ERR_DESCRIPTOR_FIELD},
        {1, 1, 10006, 1, RVI_ERR_ATTRIBUTE},
        {1, 1, 31000, 1, RVI_ERR_ATTRIBUTE},
        {1, 0, 1002, 1, RVI_ERR_DESCRIBE_INDEX},
        {2, 0, 1002, 1, RVI_ERR_DESCRIPTOR_FIELD},
        {2, 0, 1099, 1, RVI_ERR_DESCRIPTOR_FIELD},
        {2, 0, 34, 0, RVI_ERR_DESCRIPTOR_FIELD},
        {2, 1, 1011, 0, RVI_ERR_DESCRIPTOR_FIELD},
        {2, 1, 10002, 999999, RVI_ERR_PARAMETER_VALUE},
        {2, 1, 30, 1, RVI_ERR_ATTRIBUTE},
        {3, 1, 6, 1, RVI_ERR_DESCRIPTOR_FIELD},
        {2, 0, 1001, 40000, RVI_ERR_TOO_MANY_PARAMETERS},
    };
    rhdesc ds[5] = {ird(), ipd(), ard(), apd(), &x_};
    for (const Case& c : cases) {
        EXPECT_EQ(rvi_set_desc_field(ds[c.which], c.n, c.id, iv(c.value), 0), RVSQL_ERROR) << c.which << "/" << c.id;
        // Rows on the same descriptor expect different codes one after another, so the code read
        // here must come from the call just made and not from an earlier row.
        EXPECT_EQ(first_code(ds[c.which]), c.code) << c.which << "/" << c.id;
    }
    // The IRD takes its two header pointers.
    uint16_t st[2];
    EXPECT_EQ(rvi_set_desc_field(ird(), 0, 21, st, 0), RVSQL_SUCCESS);
    // The field keeps the address it was given, not a copy of the array.
    EXPECT_EQ(s_->ird.array_status, st);
}

TEST_F(DescField, DateFormatTextIsCheckedAndParsed)
{
    // With 76 characters the text is refused for its length; the next one is short enough but does
    // not parse, and so gives a different code.
    const std::string long_fmt(76, 'Y');
    EXPECT_EQ(rvi_set_desc_field(apd(), 1, 1000, const_cast<char*>(long_fmt.c_str()), RVSQL_NTS), RVSQL_ERROR);
    EXPECT_EQ(first_code(apd()), RVI_ERR_DATA_LENGTH);
    EXPECT_EQ(rvi_set_desc_field(apd(), 1, 1000, const_cast<char*>("YYYY-QQ-ZZ"), RVSQL_NTS), RVSQL_ERROR);
    EXPECT_EQ(first_code(apd()), RVI_ERR_DATE_STRING);
    // The record can be looked up although both writes failed, because a refused write still
    // raises the count. Neither the text nor a parsed model may remain from them.
    auto* r = static_cast<ad_rec*>(rvi_desc_find_rec(&s_->apd, 1));
    EXPECT_EQ(r->dtfmt.model, nullptr);
    EXPECT_STREQ(r->dtfmt_text, "");
    // Here the length is given as 10, the exact size of the text, instead of RVSQL_NTS; both forms
    // have to be accepted.
    ASSERT_EQ(rvi_set_desc_field(apd(), 1, 1000, const_cast<char*>("YYYY-MM-DD"), 10), RVSQL_SUCCESS);
    EXPECT_NE(r->dtfmt.model, nullptr);
    char buf[8];
    srint4 len = 0;
    EXPECT_EQ(rvi_get_desc_field(apd(), 1, 1000, buf, sizeof buf, &len), RVSQL_SUCCESS_WITH_INFO);
    // Eight bytes hold seven characters and the terminator, so the ten-character format is cut
    // after the month.
    EXPECT_STREQ(buf, "YYYY-MM");
    EXPECT_EQ(len, 7);
}

TEST_F(DescField, NullValuePointersAreRefusedNotFollowed)
{
    describe_ird();
    EXPECT_EQ(rvi_get_desc_field(ird(), 1, 1002, nullptr, 0, nullptr), RVSQL_ERROR);
    EXPECT_EQ(first_code(ird()), RVI_ERR_DATA_BUFFER);
    EXPECT_EQ(rvi_get_desc_field(ird(), 1, 1011, nullptr, 10, nullptr), RVSQL_ERROR);
    EXPECT_EQ(first_code(ird()), RVI_ERR_DATA_BUFFER);
    srint4 len = -1;
    // A null buffer is an error only if something should be copied into it: length 10 was refused
    // above, length 0 succeeds and reports 0.
    EXPECT_EQ(rvi_get_desc_field(ird(), 1, 1011, nullptr, 0, &len), RVSQL_SUCCESS);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(rvi_set_desc_field(ipd(), 1, 1011, nullptr, RVSQL_NTS), RVSQL_ERROR);
    EXPECT_EQ(first_code(ipd()), RVI_ERR_DATA_BUFFER);
    EXPECT_EQ(rvi_set_desc_field(apd(), 1, 1000, nullptr, RVSQL_NTS), RVSQL_ERROR);
    EXPECT_EQ(first_code(apd()), RVI_ERR_DATA_BUFFER);
    // The code depends on the length given with the null text: RVSQL_NTS yields
    // RVI_ERR_DATA_BUFFER, an explicit 4 yields RVI_ERR_DATA_LENGTH.
    EXPECT_EQ(rvi_set_desc_field(ipd(), 1, 1011, nullptr, 4), RVSQL_ERROR);
    EXPECT_EQ(first_code(ipd()), RVI_ERR_DATA_LENGTH);
    // Without a descriptor there is nowhere to leave a diagnostic, so only the return code is
    // checked.
    EXPECT_EQ(rvi_get_desc_field(nullptr, 1, 1002, &len, 0, nullptr), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_set_desc_field(nullptr, 1, 1002, nullptr, 0), RVSQL_INVALID_HANDLE);
}

TEST_F(DescField, IpdNameIsCutAt128Bytes)
{
    const std::string name(130, 'n');
    EXPECT_EQ(rvi_set_desc_field(ipd(), 1, 1011, const_cast<char*>(name.c_str()), RVSQL_NTS),
              RVSQL_SUCCESS_WITH_INFO);
    // Of the 130 bytes 128 are kept and followed by a terminator. The write takes effect despite
    // the warning, unlike the refused date formats, which store nothing.
    EXPECT_EQ(strlen(static_cast<ipd_rec*>(rvi_desc_find_rec(&s_->ipd, 1))->id.name), 128u);
}

TEST_F(DescField, BookmarkRecordReadsFixedValues)
{
    int16_t type = 0;
    uint64_t len = 0;
    EXPECT_EQ(rvi_get_desc_rec(ard(), 0, nullptr, 0, nullptr, &type, nullptr, &len, nullptr, nullptr, nullptr),
              RVSQL_SUCCESS);
    // The two calls disagree on the ARD's bookmark: the record call gives type 12, the field call
    // gives 17 for id 1002. On the IRD, further down, both give 17.
    EXPECT_EQ(type, 12);
    EXPECT_EQ(len, 8u);
    srint4 w = 0;
    EXPECT_EQ(get_num(ard(), 0, 1002), 17);
    EXPECT_EQ(get_num(ard(), 0, 1013, &w), 12);
    EXPECT_EQ(w, 8);
    // The IRD only while bookmarks are on; the IPD never.
    describe_ird();
    // The statement is prepared by now, so the refusal comes from the bookmark setting alone; the
    // same read succeeds once use_bookmarks is set.
    EXPECT_EQ(rvi_get_desc_field(ird(), 0, 1002, &type, 0, nullptr), RVSQL_ERROR);
    EXPECT_EQ(first_code(ird()), RVI_ERR_DESCRIBE_INDEX);
    s_->use_bookmarks = 1;
    EXPECT_EQ(get_num(ird(), 0, 1002), 17);
    EXPECT_EQ(rvi_get_desc_rec(ird(), 0, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr),
              RVSQL_SUCCESS);
    EXPECT_EQ(type, 17);
    EXPECT_EQ(rvi_get_desc_field(ipd(), 0, 1002, &type, 0, nullptr), RVSQL_ERROR);
    EXPECT_EQ(first_code(ipd()), RVI_ERR_DESCRIBE_INDEX);
}

TEST_F(DescField, SetDescRecChecksDecimalAndIntervalConsistency)
{
    struct Case {
        int16_t type, code, prec, scale;
        int32_t rc;
    };
    // For type 9 with an ordinary scale the precision must be at least the scale and at most 38: 3
    // with scale 5 fails, 38 passes, 39 fails. Scale 129 is a case apart, where precision 50
    // passes and 0 fails. For interval code 10 precision 6 passes and 7 does not.
    const Case cases[] = {
        {9, 0, 50, 129, RVSQL_SUCCESS},  {9, 0, 0, 129, RVSQL_ERROR}, {9, 0, 3, 5, RVSQL_ERROR},
        {9, 0, 38, 5, RVSQL_SUCCESS},    {9, 0, 39, 5, RVSQL_ERROR},  {51, 14, 0, 0, RVSQL_ERROR},
        {51, 10, 7, 0, RVSQL_ERROR},     {51, 10, 6, 0, RVSQL_SUCCESS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rvi_set_desc_rec(ipd(), 1, c.type, c.code, 8, c.prec, c.scale, nullptr, nullptr, nullptr), c.rc)
            << c.type << "/" << c.code << "/" << c.prec << "/" << c.scale;
        if (c.rc == RVSQL_ERROR) {
            EXPECT_EQ(first_code(ipd()), RVI_ERR_DESCRIPTOR_INCONSISTENT);
        }
    }
    // This relies on the order of the table: its last row must be an accepted one, since its type
    // is what the record shows here.
    EXPECT_EQ(get_num(ipd(), 1, 2), 109); // the last accepted: interval code 10
    int64_t data[2];
    int64_t ind = 0;
    ASSERT_EQ(rvi_set_desc_rec(apd(), 2, 4, 0, 4, 0, 0, data, nullptr, &ind), RVSQL_SUCCESS);
    EXPECT_EQ(get_num(apd(), 0, 1001), 2);
    void* p = nullptr;
    EXPECT_EQ(rvi_get_desc_field(apd(), 2, 1010, &p, 0, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(p, data);
    // The statement is not prepared in this test, yet the code is RVI_ERR_DESCRIPTOR_READONLY: a
    // write to the IRD is refused for its kind, whatever the state of the statement.
    EXPECT_EQ(rvi_set_desc_rec(ird(), 1, 4, 0, 4, 0, 0, data, nullptr, nullptr), RVSQL_ERROR);
    EXPECT_EQ(first_code(ird()), RVI_ERR_DESCRIPTOR_READONLY);
    EXPECT_EQ(rvi_set_desc_rec(ipd(), 0, 12, 0, 4, 0, 0, data, nullptr, nullptr), RVSQL_ERROR);
    EXPECT_EQ(first_code(ipd()), RVI_ERR_DESCRIBE_INDEX);
    // Record 0 of the ARD refuses type 4 but accepts 12 in the next call, which stores the pointer
    // and length in the bookmark and not in a numbered record.
    EXPECT_EQ(rvi_set_desc_rec(ard(), 0, 4, 0, 4, 0, 0, data, nullptr, nullptr), RVSQL_ERROR);
    EXPECT_EQ(first_code(ard()), RVI_ERR_DESCRIPTOR_INCONSISTENT);
    EXPECT_EQ(rvi_set_desc_rec(ard(), 0, 12, 0, 16, 0, 0, data, nullptr, &ind), RVSQL_SUCCESS);
    EXPECT_EQ(s_->ard.bookmark.data, data);
    EXPECT_EQ(s_->ard.bookmark.buf_len, 16);
}

TEST_F(DescField, GetDescRecPerKind)
{
    describe_ird();
    uint8_t name[8];
    // Most cells start at -1, a value that none of the checks below expects, so a cell the call
    // failed to write would show.
    int16_t nlen = -1, type = 0, code = -1, prec = -1, scale = -1, nullable = -1;
    uint64_t len = 0;
    EXPECT_EQ(rvi_get_desc_rec(ird(), 2, name, sizeof name, &nlen, &type, &code, &len, &prec, &scale, &nullable),
              RVSQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "NAME");
    EXPECT_EQ(nlen, 4);
    EXPECT_EQ(type, DT_VARCHAR);
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(nullable, 0);
    // A length cell without a buffer gets the full length.
    EXPECT_EQ(rvi_get_desc_rec(ird(), 2, nullptr, 0, &nlen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              RVSQL_SUCCESS);
    // Nothing is cut when there is no buffer, so the cell gets the full 4, which lets a caller ask
    // for the size first.
    EXPECT_EQ(nlen, 4);
    ASSERT_EQ(rvi_set_desc_rec(ipd(), 1, 7, 0, 4, 10, 0, nullptr, nullptr, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_get_desc_rec(ipd(), 1, name, sizeof name, &nlen, &type, &code, &len, &prec, &scale, &nullable),
              RVSQL_SUCCESS);
    EXPECT_EQ(type, 7);
    EXPECT_EQ(prec, 10);
    // Nullable is 1 here although the set call has no argument for it; on the IRD the value comes
    // from the column description instead.
    EXPECT_EQ(nullable, 1);
}

} // namespace

} // namespace rvi_t_desc_field_test
