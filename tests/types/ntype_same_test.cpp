/*
 * Checks how type descriptors are compared, loosely and strictly, and how the same descriptors
 * decide assignment, array depth, class ancestry and the slot layout of variables. Most cases are
 * table rows or small descriptors built on the test's stack and linked by pointer, so a descriptor
 * has to outlive the ntype that refers to it. Host behaviour comes in through installed hooks, and
 * settings through set_para and global_dta_var. A test therefore often states the answer without a
 * hook or setting first, then switches it on and asks again. The layout tests add a heap and walk
 * records into string and object lists, then initialise and clear the string cells found at such
 * offsets.
 */
#include "types/ntype_same.h"

#include <gtest/gtest.h>

#include <cstring>

#include "mem/heap.h"
#include "params/ini_table.h"
#include "types/dta_fixture.h"
#include "types/ntype_comp.h"

namespace rvi_t_ntype_same_test { // own names: the test programs are unity builds

using dtatest::CountingMemobj;
using dtatest::DtaHost;
using dtatest::DtaTest;
using dtatest::nt;

// An empty subclass gives these tests a suite name of their own while they keep the set-up of
// DtaTest. NtypeLayout below derives from it again to add a heap.
class NtypeSame : public DtaTest {};

// A BFILE has no type id of its own: it is a VARCHAR marked by its prec. The len alone does not
// make one, as QuickTestAndCompleteForms shows with a plain VARCHAR of the same len.
ntype bfile()
{
    return nt(NTYPE_VARCHAR, NTYPE_BFILE_LEN, NTYPE_PREC_BFILE);
}

// The descriptor is borrowed, not copied: ext keeps the caller's address, so a later change to the
// descriptor is seen through the ntype. The const_cast is needed because ext is a plain void
// pointer while the tests keep their descriptors const.
ntype with_ext(uint16_t type, const void* ext)
{
    ntype t = nt(type);
    t.ext = const_cast<void*>(ext);
    return t;
}

// Attribute words start at zero and both optional parts are null, so two fields built here can
// differ just in name and type until a test changes more.
ntype_field field(const char* name, const ntype& t)
{
    return ntype_field{name, t, 0, {}, 0, nullptr, nullptr};
}

// ---------------------------------------------------------------- scalar sameness

TEST_F(NtypeSame, LooseAndStrictOnScalars)
{
    // The loose column is the answer of ntype_is_same, the strict one that of ntype_is_same_low
    // with a last argument of 0. The two columns part on the timestamp pairs: TIMESTAMP against
    // its long form is 1 loosely and 0 strictly. The word 1574 used in one row is 0x0626 in
    // decimal.
    struct Row {
        ntype a, b;
        int32_t loose, strict;
        const char* why;
    } rows[] = {
        {nt(NTYPE_CHAR, 10), nt(NTYPE_VARCHAR, 20), 1, 1, "character ids, no blank-padded switch"},
        {nt(NTYPE_VARCHAR, 10), bfile(), 0, 0, "a BFILE is no VARCHAR"},
        {bfile(), bfile(), 1, 1, "two BFILEs"},
        {nt(NTYPE_CHAR, 10), bfile(), 0, 0, "a BFILE is no CHAR"},
        {nt(NTYPE_IVDT, 0, 0x0626), nt(NTYPE_IVDT, 0, 0x0926), 0, 0, "DAY(2) vs DAY(9) TO SECOND(6)"},
        {nt(NTYPE_IVDT, 0, 1574), nt(NTYPE_IVDT, 0, 1574), 1, 1, "equal interval words"},
        {nt(NTYPE_DEC, 10, 2), nt(NTYPE_DEC4, 9, 0), 1, 1, "decimal ids"},
        {nt(NTYPE_DEC8), nt(NTYPE_DEC4), 1, 1, "decimal ids"},
        {nt(NTYPE_TIMESTAMP, 0, 6), nt(NTYPE_TIMESTAMP2, 0, 9), 1, 0, "TIMESTAMP and its long form"},
        {nt(NTYPE_DATETIME_TZ), nt(NTYPE_DATETIME2_TZ), 1, 0, "zoned pair"},
        {nt(NTYPE_BIT), nt(NTYPE_INT), 1, 1, "small integers"},
        {nt(NTYPE_TINYINT), nt(NTYPE_SMALLINT), 1, 1, "small integers"},
        {nt(NTYPE_INT), nt(NTYPE_BIGINT), 0, 0, "BIGINT is apart"},
        {nt(NTYPE_BINARY, 4), nt(NTYPE_VARBINARY, 8), 1, 1, "binaries"},
        {nt(NTYPE_REAL), nt(NTYPE_DOUBLE), 0, 0, "floating kinds differ"},
        {nt(NTYPE_ANY), nt(NTYPE_ROWID), 1, 1, "the untyped value"},
        {nt(NTYPE_DATE), nt(NTYPE_ANY), 1, 1, "the untyped value"},
        {nt(NTYPE_DATE), nt(NTYPE_TIMESTAMP), 0, 0, "different date/time ids"},
        {nt(NTYPE_BLOB), nt(NTYPE_BLOB, 0, NTYPE_PREC_CLS_BLOB), 0, 0, "class BLOB vs plain BLOB"},
        {nt(NTYPE_BLOB), nt(NTYPE_BLOB), 1, 1, "plain BLOBs"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ntype_is_same(&r.a, &r.b), r.loose) << r.why;
        // The loose test has to be symmetric, so each row is also run with its sides exchanged.
        // The strict answer is checked in one order.
        EXPECT_EQ(ntype_is_same(&r.b, &r.a), r.loose) << r.why << " (swapped)";
        EXPECT_EQ(ntype_is_same_low(&r.a, &r.b, 0), r.strict) << r.why;
    }
}

TEST_F(NtypeSame, BlankPaddedSwitchSeparatesVarchar)
{
    // Three different lengths (10, 20 and 5) are used on purpose: this comparison looks at the
    // kind of type, and a difference in length must not turn any of the answers to 0.
    const ntype c = nt(NTYPE_CHAR, 10), v = nt(NTYPE_VARCHAR, 20), u = nt(NTYPE_CHAR_NOPAD, 5);
    EXPECT_EQ(ntype_is_same_low(&c, &v, 0), 1);
    // Either setting is enough by itself. The first pass sets varchar_blank_cmp to 1 and the other
    // to 0, the second pass does the reverse, and both passes must give the same five answers.
    for (int word : {2, 11}) {
        global_dta_var.varchar_blank_cmp = word == 2 ? 1 : 0;
        global_dta_var.varchar_blank_cmp2 = word == 11 ? 1 : 0;
        EXPECT_EQ(ntype_is_same_low(&c, &v, 0), 0) << "word " << word;
        EXPECT_EQ(ntype_is_same_low(&c, &u, 0), 1) << "CHAR ids stay the same as each other";
        EXPECT_EQ(ntype_is_same_low(&c, &v, 1), 1) << "the loose test ignores the switch";
        // The id-only form follows the switch as well: VARCHAR still equals VARCHAR, but CHAR
        // against VARCHAR drops to 0.
        EXPECT_EQ(ntype_char_is_same(NTYPE_VARCHAR, NTYPE_VARCHAR), 1);
        EXPECT_EQ(ntype_char_is_same(NTYPE_CHAR, NTYPE_VARCHAR), 0);
    }
}

TEST_F(NtypeSame, BareIds)
{
    // An id carries no descriptor, so two equal ARR or SARR ids answer 0 here although two equal
    // RECORD ids answer 1. A caller holding arrays has to compare whole descriptors instead.
    EXPECT_EQ(ntype_is_same_ex(NTYPE_ARR, NTYPE_ARR), 0);
    EXPECT_EQ(ntype_is_same_ex(NTYPE_SARR, NTYPE_SARR), 0);
    EXPECT_EQ(ntype_is_same_ex(NTYPE_RECORD, NTYPE_RECORD), 1);
    // The untyped id matches even ARR, which does not match itself in this form.
    EXPECT_EQ(ntype_is_same_ex(NTYPE_ANY, NTYPE_ARR), 1);
    EXPECT_EQ(ntype_is_same_ex(NTYPE_TIMESTAMP, NTYPE_TIMESTAMP2), 1) << "no loose switch on bare ids";
    EXPECT_EQ(ntype_is_same_ex(NTYPE_CHAR, NTYPE_VARCHAR), 1);
    EXPECT_EQ(ntype_is_same_ex(NTYPE_INT, NTYPE_BIGINT), 0);
    EXPECT_EQ(ntype_is_same_ex(NTYPE_DEC, NTYPE_DEC8), 1);
}

TEST_F(NtypeSame, QuickTestAndCompleteForms)
{
    // The deep column is the return value, and flag is what the call writes through its third
    // argument. Where deep is 0 the flag already settles the question: CHAR(10) against CHAR(11)
    // gives 0, while INT ignores len and prec and gives 1. Where deep is 1, as for two RECORDs,
    // the descriptors behind ext still have to be compared.
    struct Row {
        ntype a, b;
        int32_t deep, flag;
    } rows[] = {
        {nt(NTYPE_CHAR, 10), nt(NTYPE_CHAR, 11), 0, 0},
        {nt(NTYPE_CHAR, 10), nt(NTYPE_CHAR, 10), 0, 1},
        {nt(NTYPE_INT), nt(NTYPE_INT, 9, 9), 0, 1},
        {nt(NTYPE_VARCHAR, 10), nt(NTYPE_VARCHAR, 10), 1, 1},
        {nt(NTYPE_VARCHAR, 10), nt(NTYPE_VARCHAR, 11), 0, 0},
        {nt(NTYPE_DEC, 10, 2), nt(NTYPE_DEC, 10, 3), 0, 0},
        {nt(NTYPE_BLOB), nt(NTYPE_BLOB), 0, 1},
        {nt(NTYPE_BLOB, 0, 5), nt(NTYPE_BLOB, 0, 5), 1, 1},
        {nt(NTYPE_TIMESTAMP, 0, 3), nt(NTYPE_TIMESTAMP, 0, 6), 0, 0},
        {nt(NTYPE_RECORD), nt(NTYPE_RECORD), 1, 1},
        {nt(NTYPE_NULL, 1, 1), nt(NTYPE_NULL, 1, 2), 0, 0},
    };
    for (const Row& r : rows) {
        // Starting at -1, which no row expects, makes a call that forgets to write the flag fail.
        int32_t flag = -1;
        EXPECT_EQ(ntype_check_if_neccessary(&r.a, &r.b, &flag), r.deep) << r.a.type;
        EXPECT_EQ(flag, r.flag) << r.a.type;
    }
    // Two separate objects with equal contents are compared, so the answer 1 cannot come from both
    // pointers being the same.
    const ntype c10 = nt(NTYPE_CHAR, 10), v10 = nt(NTYPE_VARCHAR, 10), v10b = nt(NTYPE_VARCHAR, 10);
    EXPECT_EQ(ntype_is_same_complete(&c10, &v10), 0) << "different ids";
    EXPECT_EQ(ntype_is_same_complete(&v10, &v10b), 1);
    const ntype ts = nt(NTYPE_TIMESTAMP, 0, 6), ts2 = nt(NTYPE_TIMESTAMP, 0, 6);
    EXPECT_EQ(ntype_is_same_complete_ex(&ts, &ts2), 1);
    // Type and len agree here, which leaves prec as the part that must tell the two apart.
    const ntype bf = bfile(), vv = nt(NTYPE_VARCHAR, NTYPE_BFILE_LEN);
    EXPECT_EQ(ntype_is_same_complete_ex(&bf, &vv), 0) << "same len, but one is a BFILE";
}

// ---------------------------------------------------------------- composites

TEST_F(NtypeSame, RecordsCompareFieldByField)
{
    // Each list departs from the first in one way: f2 in the letter case of the names, f3 in one
    // length (11 for 10), and f4 by stopping after the first field.
    const ntype_field f1[] = {field("a", nt(NTYPE_INT)), field("b", nt(NTYPE_VARCHAR, 10))};
    const ntype_field f2[] = {field("A", nt(NTYPE_INT)), field("B", nt(NTYPE_VARCHAR, 10))};
    const ntype_field f3[] = {field("a", nt(NTYPE_INT)), field("b", nt(NTYPE_VARCHAR, 11))};
    const ntype_field f4[] = {field("a", nt(NTYPE_INT))};
    // In a record descriptor the third value is the number of fields and must match the array
    // given last, since the comparison walks that many entries. The element type in fourth place
    // stays null for records and is filled for arrays.
    const ntype_comp r1{"R1", 1, 2, nullptr, f1}, r2{"R2", 1, 2, nullptr, f2}, r3{"R3", 1, 2, nullptr, f3},
        r4{"R4", 1, 1, nullptr, f4};
    const ntype a = with_ext(NTYPE_RECORD, &r1), b = with_ext(NTYPE_RECORD, &r2), c = with_ext(NTYPE_RECORD, &r3),
                d = with_ext(NTYPE_RECORD, &r4);
    EXPECT_EQ(ntype_is_same(&a, &a), 1);
    EXPECT_EQ(ntype_is_same(&a, &b), 1) << "the loose field test ignores names";
    EXPECT_EQ(ntype_is_same(&a, &c), 0) << "VARCHAR(10) vs VARCHAR(11)";
    EXPECT_EQ(ntype_is_same(&a, &d), 0) << "field counts";
    // Two missing descriptors count as the same, while one missing against one present does not.
    EXPECT_EQ(ntype_fields_is_same(nullptr, nullptr), 1);
    EXPECT_EQ(ntype_fields_is_same(&r1, nullptr), 0);

    // The strict test compares names by GLOBAL_STR_CASE_SENSITIVE.
    EXPECT_EQ(ntype_is_same_complete_ex(&a, &b), 1);
    // Until now "a" and "A" passed the strict test. With the parameter at 1 they no longer do, and
    // comparing the record with itself shows that it is the names, not the strict test as a whole,
    // that cause the 0.
    set_para(INI_P_GLOBAL_STR_CASE_SENSITIVE, 1);
    EXPECT_EQ(ntype_is_same_complete_ex(&a, &b), 0);
    EXPECT_EQ(ntype_is_same_complete_ex(&a, &a), 1);

    // Attribute words and optional parts.
    ntype_field x = field("a", nt(NTYPE_INT)), y = x;
    EXPECT_EQ(ntype_field_is_same_ex(&x, &y), 1);
    // One differing attribute word out of an otherwise copied field is enough to make the fields
    // different.
    y.attr32[2] = 7;
    EXPECT_EQ(ntype_field_is_same_ex(&x, &y), 0);
    // The copy restores the attribute word first, so that the optional part is the one remaining
    // difference. It is then set on one side (0) and on both sides with different targets (1).
    y = x;
    y.opt2 = &r1;
    EXPECT_EQ(ntype_field_is_same_ex(&x, &y), 0);
    x.opt2 = &r2;
    EXPECT_EQ(ntype_field_is_same_ex(&x, &y), 1) << "presence, not identity, of the optional parts";
}

TEST_F(NtypeSame, ArraysAndStaticArrays)
{
    const ntype integer = nt(NTYPE_INT), big = nt(NTYPE_BIGINT);
    const ntype_comp ai{"AI", 1, 0, &integer, nullptr}, ab{"AB", 1, 0, &big, nullptr};
    const ntype arr_i = with_ext(NTYPE_ARR, &ai), arr_b = with_ext(NTYPE_ARR, &ab);
    // The element type of this array is itself an array, which makes two dimensions over INTEGER.
    const ntype_comp aai{"AAI", 1, 0, &arr_i, nullptr};
    const ntype arr_arr = with_ext(NTYPE_ARR, &aai);
    EXPECT_EQ(ntype_is_same(&arr_i, &arr_b), 0);
    EXPECT_EQ(ntype_is_same(&arr_i, &arr_arr), 0) << "dimensions";

    // The inline form needs no ntype_comp: the array's bound goes into len and the element's type
    // id into prec. It still has to compare equal to the form that reaches its element through
    // ext.
    ntype inline_i{};
    ntype_set_array_ntype(&inline_i, &integer, 10);
    EXPECT_EQ(inline_i.type, NTYPE_ARR);
    EXPECT_EQ(inline_i.len, 10);
    EXPECT_EQ(inline_i.prec, NTYPE_INT);
    EXPECT_EQ(ntype_is_same(&arr_i, &inline_i), 1) << "host and inline forms of one array";
    ntype elem{};
    ASSERT_EQ(ntype_get_array_element_ntype(&inline_i, &elem, 1), 1);
    EXPECT_EQ(elem.type, NTYPE_INT);
    // The last argument says how many dimensions to peel off. For the array of arrays, 2 reaches
    // INTEGER, and 3 is one more than there is, so the call returns 0 and clears the output. Type
    // 0 is a valid character id, so a caller must test the return value and not the type.
    ASSERT_EQ(ntype_get_array_element_ntype(&arr_arr, &elem, 2), 1);
    EXPECT_EQ(elem.type, NTYPE_INT);
    EXPECT_EQ(ntype_get_array_element_ntype(&arr_arr, &elem, 3), 0);
    EXPECT_EQ(elem.type, 0);

    // An element with both len and prec shows where they go, since the array's own len and prec
    // are already taken by the bound 4 and the element's id.
    const ntype dec = nt(NTYPE_DEC, 12, 3);
    ntype inline_d{};
    ntype_set_array_ntype(&inline_d, &dec, 4);
    // A host reads the element's len * 65,536 + prec in ext: 12 * 65,536 + 3.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(inline_d.ext), uintptr_t{786435});
    // The element is no class, so cls_id stays 0. Because ext now holds a number, code that
    // followed it as a pointer would read address 786,435; the schema lookup must notice this and
    // answer -1.
    EXPECT_EQ(inline_d.cls_id, 0u);
    EXPECT_EQ(ntype_get_pltype_schid(&inline_d), -1) << "the number in ext is no descriptor";
    // Reading back reverses the packing: 786,435 divided by 65,536 is 12, the len, with a
    // remainder of 3, the prec.
    ASSERT_EQ(ntype_get_array_element_ntype(&inline_d, &elem, 1), 1);
    EXPECT_EQ(elem.len, 12) << "the element's len and prec travel with the inline form";
    EXPECT_EQ(elem.prec, 3);

    // For a static array the third value is the number of elements, so SARRs of 3 and 4 INTEGERs
    // differ although their element type is shared.
    const ntype_comp s3{"S3", 1, 3, &integer, nullptr}, s4{"S4", 1, 4, &integer, nullptr};
    const ntype sa = with_ext(NTYPE_SARR, &s3), sb = with_ext(NTYPE_SARR, &s4), sc = with_ext(NTYPE_SARR, &s3);
    EXPECT_EQ(ntype_is_same(&sa, &sb), 0) << "element counts";
    EXPECT_EQ(ntype_is_same(&sa, &sc), 1);
    EXPECT_EQ(ntype_is_same_complete_ex(&sa, &sc), 1);
}

TEST_F(NtypeSame, ArrayDimensions)
{
    const ntype integer = nt(NTYPE_INT);
    // The values are name, schema id, class id, collection descriptor, super type, number of
    // ancestors and the list of ancestor ids. The ancestor count has to fit the list behind it.
    const ntype_cls cls_desc{"OBJ", 1, 300, nullptr, nullptr, 0, nullptr};
    const ntype cls = with_ext(NTYPE_CLASS, &cls_desc);
    const ntype_comp ai{"AI", 1, 0, &integer, nullptr}, ac{"AC", 1, 0, &cls, nullptr};
    const ntype arr_i = with_ext(NTYPE_ARR, &ai), arr_c = with_ext(NTYPE_ARR, &ac);
    const ntype_comp aai{"AAI", 1, 0, &arr_i, nullptr};
    const ntype arr_arr = with_ext(NTYPE_ARR, &aai);
    ntype inline_c{};
    ntype_set_array_ntype(&inline_c, &cls, 5);
    EXPECT_EQ(ntype_get_array_dimension(&arr_i), 1);
    EXPECT_EQ(ntype_get_array_dimension(&arr_arr), 2);
    // A class counts as one dimension by itself, so an array of a class gives 1 + 1 = 2, just as
    // an array of arrays of INTEGER does. The inline form must give the same 2.
    EXPECT_EQ(ntype_get_array_dimension(&arr_c), 2);
    EXPECT_EQ(ntype_get_array_dimension(&inline_c), 2);
    EXPECT_EQ(ntype_get_array_dimension(&cls), 1);
    // A scalar and a null pointer both have no dimension and give 0.
    EXPECT_EQ(ntype_get_array_dimension(&integer), 0);
    EXPECT_EQ(ntype_get_array_dimension(nullptr), 0);
}

// Slot 5 names the class whose cursor fields decide; slot 15 answers what
// a collection descriptor holds.
const ntype_cls* g_cmp_answer = nullptr;
// The hook is a plain function pointer and cannot capture anything, so the answer passes through a
// global. The test can change that answer between calls without installing the hook again.
const ntype_cls* class_cmp(const ntype_cls*, const ntype_cls*)
{
    return g_cmp_answer;
}
// The result is a number for the class inside the collection, or -1 when it is not held. Id 4
// gives 9 for both X and Y, which is how two different descriptors can come out as equal.
int32_t class_num(const ntype_cls* desc, uint32_t cls_id)
{
    // A collection whose name starts with 'X' holds class 300 and number 9
    // for id 4; one starting with 'Y' holds number 9 too; others nothing.
    if (desc->name[0] == 'X' || desc->name[0] == 'Y')
        return cls_id == NTYPE_CLSID_CLTN ? 9 : (cls_id == 300 ? 1 : -1);
    return -1;
}

TEST_F(NtypeSame, ClassesThroughHostCalls)
{
    const ntype integer = nt(NTYPE_INT), vc = nt(NTYPE_VARCHAR, 5);
    // The two collections have the same kind and element type and differ just in their limits, 10
    // and 20.
    const ntype_cltn c1{nullptr, &integer, NTYPE_CLTN_VARRAY, 10}, c2{nullptr, &integer, NTYPE_CLTN_VARRAY, 20};
    const ntype_cls x1{"X1", 1, NTYPE_CLSID_CLTN, &c1, nullptr, 0, nullptr};
    const ntype_cls x2{"Z2", 1, NTYPE_CLSID_CLTN, &c2, nullptr, 0, nullptr};
    // The third class has another name but shares the collection of the first. It must compare
    // equal, so the name of a collection class does not decide.
    const ntype_cls x3{"X3", 1, NTYPE_CLSID_CLTN, &c1, nullptr, 0, nullptr};
    const ntype a = with_ext(NTYPE_CLASS, &x1), b = with_ext(NTYPE_CLASS, &x2), c = with_ext(NTYPE_CLASS, &x3);
    EXPECT_EQ(ntype_is_same(&a, &b), 0) << "varray limits differ";
    EXPECT_EQ(ntype_is_same(&a, &c), 1);

    // Cursor classes: with slot 5 naming the first class, the cursor field
    // lists decide.
    const ntype_field fi[] = {field("a", integer)}, fv[] = {field("a", vc)};
    const ntype_comp ci{"C", 1, 1, nullptr, fi}, cv{"C", 1, 1, nullptr, fv};
    const ntype_cls k1{"K1", 1, NTYPE_CLSID_CURSOR, nullptr, nullptr, 0, nullptr};
    const ntype_cls k2{"K2", 1, NTYPE_CLSID_CURSOR, nullptr, nullptr, 0, nullptr};
    ntype ka = with_ext(NTYPE_CLASS, &k1), kb = with_ext(NTYPE_CLASS, &k2);
    // The cursor's field list hangs on the ntype and not on the class descriptor, so the test can
    // swap lists while the two classes stay as they are.
    ka.csr = &ci;
    kb.csr = &cv;
    EXPECT_EQ(ntype_is_same(&ka, &kb), 1) << "no slot 5: any other class is the same";
    install(DtaHost{}.set(DTA_HOOK_CLASS_CMP, class_cmp));
    g_cmp_answer = &k2;
    EXPECT_EQ(ntype_is_same(&ka, &kb), 1) << "slot 5 named the other class";
    // Now the hook names the class of the first argument, which sends the comparison on to the
    // field lists: INTEGER against VARCHAR(5) gives 0. With the other class named, the lists were
    // not held against the pair.
    g_cmp_answer = &k1;
    EXPECT_EQ(ntype_is_same(&ka, &kb), 0) << "cursor fields INTEGER vs VARCHAR";
    kb.csr = &ci;
    EXPECT_EQ(ntype_is_same(&ka, &kb), 1);
    EXPECT_EQ(ntype_is_same_complete_ex(&ka, &kb), 1);
    kb.csr = nullptr;
    EXPECT_EQ(ntype_is_same(&ka, &kb), 1) << "loose cursor test: a missing list passes";
    EXPECT_EQ(ntype_is_same_complete_ex(&ka, &kb), 0) << "strict cursor test: both lists needed";
    // The global points at a class on this test's stack, so it is cleared before that class goes
    // away.
    g_cmp_answer = nullptr;
}

TEST_F(NtypeSame, ClassBlobsNeedSlot15)
{
    // None of the three has a collection descriptor. What separates them is the address and the
    // first letter of the name, which class_num reads.
    const ntype_cls x{"X", 1, NTYPE_CLSID_CLTN, nullptr, nullptr, 0, nullptr};
    const ntype_cls y{"Y", 1, NTYPE_CLSID_CLTN, nullptr, nullptr, 0, nullptr};
    const ntype_cls z{"Z", 1, NTYPE_CLSID_CLTN, nullptr, nullptr, 0, nullptr};
    // A class BLOB is told by its prec. Its class id sits in cls_id, and ext carries a descriptor
    // just for the collection cases here; for ids 300 and 301 it is null.
    auto blob = [](const ntype_cls* d, uint32_t id) {
        ntype t = nt(NTYPE_BLOB, 0, NTYPE_PREC_CLS_BLOB);
        t.ext = const_cast<ntype_cls*>(d);
        t.cls_id = id;
        return t;
    };
    const ntype bx = blob(&x, 4), bx2 = blob(&x, 4), by = blob(&y, 4), bz = blob(&z, 4), b300 = blob(nullptr, 300),
                b300b = blob(nullptr, 300), b301 = blob(nullptr, 301);
    EXPECT_EQ(ntype_is_same(&b300, &b300b), 1) << "equal non-collection class ids";
    EXPECT_EQ(ntype_is_same(&b300, &b301), 0);
    EXPECT_EQ(ntype_is_same(&bx, &bx2), 1) << "the same collection descriptor";
    EXPECT_EQ(ntype_is_same(&bx, &by), 0) << "without slot 15";
    EXPECT_EQ(ntype_is_same(&bx, &b300), 0) << "without slot 15";
    // With the hook in place, two collections are the same if it gives one equal number for both
    // and that number is not -1. X and Y both give 9, while Z gives -1. Against a BLOB of an
    // ordinary class the collection is asked for that class id: X answers 1 for 300 and -1 for
    // 301.
    install(DtaHost{}.set(DTA_HOOK_CLASS_NUM, class_num));
    EXPECT_EQ(ntype_is_same(&bx, &by), 1) << "both answer 9";
    EXPECT_EQ(ntype_is_same(&bx, &bz), 0) << "Z answers -1";
    EXPECT_EQ(ntype_is_same(&bx, &b300), 1) << "X holds class 300";
    EXPECT_EQ(ntype_is_same(&b300, &bx), 1);
    EXPECT_EQ(ntype_is_same(&bx, &b301), 0);

    const ntype_cls k{"K", 1, 300, nullptr, nullptr, 0, nullptr};
    const ntype cls = with_ext(NTYPE_CLASS, &k);
    // The order of arguments matters: the class comes first and the BLOB second. Equal ids (300
    // and 300) pass, and the same pair exchanged gives 0.
    EXPECT_EQ(ntype_is_same_class_blob(&cls, &b300), 1);
    EXPECT_EQ(ntype_is_same_class_blob(&cls, &b301), 0);
    EXPECT_EQ(ntype_is_same_class_blob(&b300, &cls), 0);
}

TEST_F(NtypeSame, SuperClasses)
{
    // One list serves two classes: b reads a single entry and gets ancestor 100, c reads both and
    // gets 100 and 200.
    const uint32_t anc_c[] = {100, 200};
    ntype_cls a{"A", 1, 100, nullptr, nullptr, 0, nullptr};
    ntype_cls b{"B", 1, 200, nullptr, nullptr, 1, anc_c};
    ntype_cls c{"C", 1, 300, nullptr, nullptr, 2, anc_c};
    const ntype ta = with_ext(NTYPE_CLASS, &a), tb = with_ext(NTYPE_CLASS, &b), tc = with_ext(NTYPE_CLASS, &c);
    const ntype root = nt(NTYPE_INT);
    // The super types are linked last because each link needs the address of an ntype that already
    // points at its class. The chain is c to b to a, and a ends at an INTEGER.
    a.super = &root;
    b.super = &ta;
    c.super = &tb;
    // The supposed ancestor is the first argument. Exchanging the two gives 0, so a class is not
    // taken for an ancestor of its own ancestor.
    EXPECT_EQ(ntype_cls_is_super_cls(&a, &c), 1);
    EXPECT_EQ(ntype_cls_is_super_cls(&b, &c), 1);
    EXPECT_EQ(ntype_cls_is_super_cls(&c, &a), 0);
    // The level is the number of steps up from the first type to the second: one from c to b, two
    // from c to a. A walk that ends without a match gives 0, so 0 means no super class.
    EXPECT_EQ(ntype_get_super_class_level(&tc, &tb), 1);
    EXPECT_EQ(ntype_get_super_class_level(&tc, &ta), 2);
    EXPECT_EQ(ntype_get_super_class_level(&ta, &tc), 0) << "the root's super type is no CLASS";
    EXPECT_EQ(ntype_get_super_class_level(&tc, &root), 0);

    // A class that names itself as its super type ends the walk, and so
    // does a cycle the host left in its descriptors.
    ntype_cls s{"S", 1, 400, nullptr, nullptr, 0, nullptr};
    const ntype ts = with_ext(NTYPE_CLASS, &s);
    s.super = &ts;
    ntype_cls d{"D", 1, 500, nullptr, &ts, 0, nullptr};
    const ntype td = with_ext(NTYPE_CLASS, &d);
    // The walk goes from d to s and then meets s again. It has to stop there and report 0; without
    // a stop this call would not return.
    EXPECT_EQ(ntype_get_super_class_level(&td, &ta), 0);
    ntype_cls p{"P", 1, 600, nullptr, nullptr, 0, nullptr}, q{"Q", 1, 700, nullptr, nullptr, 0, nullptr};
    const ntype tp = with_ext(NTYPE_CLASS, &p), tq = with_ext(NTYPE_CLASS, &q);
    p.super = &tq;
    q.super = &tp;
    // Here the cycle has two members, P to Q and back to P, so comparing a class with its own
    // super type alone would not end the walk.
    EXPECT_EQ(ntype_get_super_class_level(&tp, &ta), 0);

    // Class id 5: every spatial-range class, and a collection that slot 15
    // says holds class 4 but not ANYTYPE.
    const ntype_cls top{"T", 1, 5, nullptr, nullptr, 0, nullptr};
    const ntype_cls geo{"G", 1, 0x0E000065u, nullptr, nullptr, 0, nullptr};
    const ntype_cls coll{"Z", 1, NTYPE_CLSID_CLTN, nullptr, nullptr, 0, nullptr};
    EXPECT_EQ(ntype_cls_is_super_cls(&top, &geo), 1);
    EXPECT_EQ(ntype_cls_is_super_cls(&top, &coll), 0) << "without slot 15";
    // The unary plus turns the lambda into the plain function pointer the hook slot takes. For ids
    // other than 4 it returns 0x1FFFF, which is 131,071 as a 32-bit number but -1 in its low 16
    // bits. The result counts as "not held", so the caller has to look at the low 16 bits.
    install(DtaHost{}.set(DTA_HOOK_CLASS_NUM, +[](const ntype_cls*, uint32_t id) -> int32_t {
        return id == NTYPE_CLSID_CLTN ? 3 : 0x1FFFF; // low 16 bits all ones for id 6
    }));
    EXPECT_EQ(ntype_cls_is_super_cls(&top, &coll), 1);
}

// ---------------------------------------------------------------- assignment

TEST_F(NtypeSame, AssignmentTable)
{
    // The target comes first, and swapping a row can change the answer. For decimals the integer
    // digits, len minus prec, and the scale must both suffice: (12,3) has 9 and takes (10,2),
    // which has 8. Two FLOATs need equal decimal digits, with bits times 0.30103 rounded down: 53
    // and 50 bits both give 15, but 24 gives 7, and the wider target is still refused.
    struct Row {
        ntype target, source;
        int32_t want;
        const char* why;
    } rows[] = {
        {nt(NTYPE_SMALLINT), nt(NTYPE_INT), 0, "narrower integer"},
        {nt(NTYPE_SMALLINT), nt(NTYPE_TINYINT), 1, "wider integer"},
        {nt(NTYPE_INT), nt(NTYPE_SMALLINT), 1, ""},
        {nt(NTYPE_TINYINT), nt(NTYPE_BIT), 1, ""},
        {nt(NTYPE_BIT), nt(NTYPE_TINYINT), 0, ""},
        {nt(NTYPE_INT), nt(NTYPE_BIGINT), 0, "not the same family"},
        {nt(NTYPE_VARCHAR, 20), nt(NTYPE_VARCHAR, 10), 1, ""},
        {nt(NTYPE_VARCHAR, 10), nt(NTYPE_VARCHAR, 20), 0, ""},
        {nt(NTYPE_VARCHAR, 20), nt(NTYPE_CHAR, 10), 1, ""},
        {nt(NTYPE_CHAR, 10), nt(NTYPE_CHAR, 10), 1, ""},
        {nt(NTYPE_CHAR, 10), nt(NTYPE_CHAR, 5), 0, "CHAR lengths must match"},
        {nt(NTYPE_CHAR, 10), nt(NTYPE_VARCHAR, 10), 0, "CHAR from another id"},
        {nt(NTYPE_BINARY, 4), nt(NTYPE_BINARY, 4), 1, ""},
        {nt(NTYPE_VARBINARY, 4), nt(NTYPE_BINARY, 8), 0, ""},
        {nt(NTYPE_DEC, 10, 2), nt(NTYPE_DEC, 10, 3), 0, "scale"},
        {nt(NTYPE_DEC, 12, 3), nt(NTYPE_DEC, 10, 2), 1, "9 integer digits hold 8"},
        {nt(NTYPE_DEC, 11, 3), nt(NTYPE_DEC, 10, 2), 1, "8 integer digits hold 8"},
        {nt(NTYPE_DEC, 10, 3), nt(NTYPE_DEC, 10, 2), 0, "7 integer digits"},
        {nt(NTYPE_DEC, 0, 0), nt(NTYPE_DEC, 10, 2), 1, "unconstrained target"},
        {nt(NTYPE_DEC, 10, 2), nt(NTYPE_DEC, 0, 0), 0, "unconstrained source"},
        {nt(NTYPE_DEC, 0, 2), nt(NTYPE_DEC, 10, 2), 1, "target len 0"},
        {nt(NTYPE_DEC, 20, 2), nt(NTYPE_DEC, 0, 1), 0, "source len 0"},
        {nt(NTYPE_DEC, 53, 129), nt(NTYPE_DEC, 50, 129), 1, "FLOAT(53) and FLOAT(50): 15 digits each"},
        {nt(NTYPE_DEC, 53, 129), nt(NTYPE_DEC, 24, 129), 0, "15 vs 7 digits"},
        {nt(NTYPE_DEC, 38, 10), nt(NTYPE_DEC, 24, 129), 0, "FLOAT source, DEC target"},
        {nt(NTYPE_DEC, 24, 129), nt(NTYPE_DEC, 5, 0), 0, "FLOAT target"},
        {nt(NTYPE_TIMESTAMP, 0, 6), nt(NTYPE_TIMESTAMP, 0, 3), 1, ""},
        {nt(NTYPE_TIMESTAMP, 0, 3), nt(NTYPE_TIMESTAMP, 0, 6), 0, "fraction"},
        {nt(NTYPE_TIMESTAMP, 0, 0x1006), nt(NTYPE_TIMESTAMP, 0, 6), 1, "local-zone bit apart"},
        {nt(NTYPE_TIMESTAMP2, 0, 9), nt(NTYPE_TIMESTAMP, 0, 6), 1, "long form from TIMESTAMP"},
        {nt(NTYPE_DATE), nt(NTYPE_DATE), 1, ""},
        {nt(NTYPE_DATE), nt(NTYPE_TIMESTAMP), 0, "not the same"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ntype_is_same_for_assign(&r.target, &r.source), r.want)
            << r.why << " target " << r.target.type << "(" << r.target.len << "," << r.target.prec << ")";
    // The same VARCHAR(20) from CHAR(10) passes in the assignment table. The parameter form is
    // stricter: it wants equal character ids, and it answers 0 for a null type.
    const ntype v = nt(NTYPE_VARCHAR, 20), c = nt(NTYPE_CHAR, 10);
    EXPECT_EQ(ntype_is_same_for_pln_param(&v, &c), 0) << "different character ids";
    EXPECT_EQ(ntype_is_same_for_pln_param(nullptr, &c), 0);
    const ntype v10 = nt(NTYPE_VARCHAR, 10);
    EXPECT_EQ(ntype_is_same_for_pln_param(&v, &v10), 1);
}

// ---------------------------------------------------------------- value cells

TEST_F(NtypeSame, DescriptorOfACell)
{
    // A zeroed cell has status 0 and stands for NULL, so the descriptor must come from defaults
    // per type. The interval default 1574 is 0x0626, and a TIMESTAMP2 gets a fraction of 6.
    dop_data cell{};
    ntype out{};
    ntype_get_data_ntype(NTYPE_IVDT, &cell, &out);
    EXPECT_EQ(out.type, NTYPE_IVDT);
    EXPECT_EQ(out.prec, 1574);
    ntype_get_data_ntype(NTYPE_IVYM, &cell, &out);
    EXPECT_EQ(out.prec, 294);
    // The packed decimal id is not passed through: the descriptor comes back as plain DEC.
    ntype_get_data_ntype(NTYPE_DEC8, &cell, &out);
    EXPECT_EQ(out.type, NTYPE_DEC) << "a NULL decimal is unconstrained DEC";
    EXPECT_EQ(out.len, 0);
    EXPECT_EQ(out.prec, 0);
    ntype_get_data_ntype(NTYPE_TIMESTAMP2, &cell, &out);
    EXPECT_EQ(out.prec, 6);
    ntype_get_data_ntype(NTYPE_INT, &cell, &out);
    EXPECT_EQ(out.len, ntype_default_len_arr[NTYPE_INT]);

    // Once the status says the cell holds a value, the interval's prec is read from the cell and
    // the default is no longer used: 0x0926 instead of 0x0626.
    cell.status = 1;
    cell.ds.v.type = 0x0926;
    ntype_get_data_ntype(NTYPE_IVDT, &cell, &out);
    EXPECT_EQ(out.prec, 0x0926);
}

// ---------------------------------------------------------------- layout

class NtypeLayout : public NtypeSame {
  protected:
    // The heap is created from env, so the base class has to set up first. A failed ASSERT here
    // keeps the test body from running with a null heap.
    void SetUp() override
    {
        NtypeSame::SetUp();
        heap = mem_heap_create_low(&env, nullptr, nullptr, 4096, nullptr, __FILE__, __LINE__, 0);
        ASSERT_NE(heap, nullptr);
    }
    // The reverse order of SetUp: the heap goes back while env is still usable.
    void TearDown() override
    {
        mem_heap_free(&env, heap);
        NtypeSame::TearDown();
    }
    mem_heap* heap = nullptr;
    ntype integer = nt(NTYPE_INT);
    ntype vc = nt(NTYPE_VARCHAR, 10);
    // The order of these members matters. They are initialised from top to bottom, and arr points
    // at arr_desc, which points at arr_elem.
    ntype arr_elem = nt(NTYPE_INT);
    ntype_comp arr_desc{"A", 1, 0, &arr_elem, nullptr};
    ntype arr = with_ext(NTYPE_ARR, &arr_desc);
};

TEST_F(NtypeLayout, RecordOfScalarStringAndArray)
{
    // The fields take 1, 10 and 1 slots. They start at slots 0, 1 and 11, and the record ends at
    // 12.
    const ntype_field fs[] = {field("i", integer), field("s", vc), field("a", arr)};
    const ntype_comp rd{"R", 1, 3, nullptr, fs};
    const ntype rec = with_ext(NTYPE_RECORD, &rd);

    ntype_obj_lst objs{}, strs{};
    uint32_t off = 0;
    // With the parameter at 0 the space is 0 minus the 332 bytes of frame, so the first member
    // already fails.
    EXPECT_EQ(ntype_get_obj_off(&env, &rec, &off, &objs, &strs, heap), NTYPE_EC_VAR_SPACE)
        << "no VM_STACK_SIZE: the space is negative";
    EXPECT_EQ(top_code(), NTYPE_EC_VAR_SPACE);
    EXPECT_EQ(top_name(), "ntype_get_obj_off");

    set_para(INI_P_VM_STACK_SIZE, 1);
    // Lists and offset are caller-owned and carried from call to call, so they are reset before
    // each new attempt. Otherwise nodes or slots left from a failed call would count in the next
    // one.
    objs = {};
    strs = {};
    off = 0;
    EXPECT_EQ(ntype_get_obj_off(&env, &rec, &off, &objs, &strs, heap), NTYPE_EC_TOO_MANY_OBJ)
        << "no NTYPE_MAX_OBJ_NUM";

    set_para(INI_P_NTYPE_MAX_OBJ_NUM, 100);
    objs = {};
    strs = {};
    off = 0;
    ASSERT_EQ(ntype_get_obj_off(&env, &rec, &off, &objs, &strs, heap), 0);
    EXPECT_EQ(off, 12u);
    // The string goes into one list and the array into the other, while the INTEGER advances the
    // offset without a node.
    ASSERT_EQ(strs.count, 1u);
    EXPECT_EQ(strs.first->off, 1u);
    EXPECT_EQ(strs.first->word, 0u);
    ASSERT_EQ(objs.count, 1u);
    EXPECT_EQ(objs.first->off, 11u);
    EXPECT_EQ(objs.first, objs.last);
}

TEST_F(NtypeLayout, LimitsOfSpaceAndNodes)
{
    // 1 KiB minus 332 bytes of frame: slot offsets up to 692.
    set_para(INI_P_VM_STACK_SIZE, 1);
    set_para(INI_P_NTYPE_MAX_OBJ_NUM, 2);
    ntype_obj_lst objs{}, strs{};
    // The lists are not reset in this test, so the count adds up. Two arrays of one slot each move
    // the offset from 690 to 692 and use up both nodes.
    uint32_t off = 690;
    EXPECT_EQ(ntype_get_obj_off(&env, &arr, &off, &objs, &strs, heap), 0);
    EXPECT_EQ(ntype_get_obj_off(&env, &arr, &off, &objs, &strs, heap), 0);
    EXPECT_EQ(off, 692u);
    // At this point both limits are reached. The node limit is reported, so it is tested before
    // the space; raising it to 3 brings the space error out.
    EXPECT_EQ(ntype_get_obj_off(&env, &arr, &off, &objs, &strs, heap), NTYPE_EC_TOO_MANY_OBJ);
    EXPECT_EQ(top_code(), NTYPE_EC_TOO_MANY_OBJ);
    set_para(INI_P_NTYPE_MAX_OBJ_NUM, 3);
    EXPECT_EQ(ntype_get_obj_off(&env, &arr, &off, &objs, &strs, heap), NTYPE_EC_VAR_SPACE);
    EXPECT_EQ(objs.count, 2u) << "a member that does not fit is not listed";

    // A string needs 10 slots. From 683 it would end at 693, one past the limit, and from 682 it
    // ends at exactly 692, which is still allowed.
    off = 683;
    EXPECT_EQ(ntype_get_obj_off(&env, &vc, &off, &objs, &strs, heap), NTYPE_EC_VAR_SPACE);
    off = 682;
    EXPECT_EQ(ntype_get_obj_off(&env, &vc, &off, &objs, &strs, heap), 0);
    EXPECT_EQ(off, 692u);

    // A SARR checks its offset after each element against 65,534 too.
    set_para(INI_P_VM_STACK_SIZE, 1024);
    // The stack now allows 1,048,576 - 332 = 1,048,244, so the fixed limit of 65,534 is the one
    // that is met. Four INTEGERs from 65,530 end right on it; the first element of the next run
    // would end at 65,535 and fails.
    const ntype_comp sd{"S", 1, 4, &integer, nullptr};
    const ntype sarr = with_ext(NTYPE_SARR, &sd);
    off = 65530;
    EXPECT_EQ(ntype_get_obj_off(&env, &sarr, &off, &objs, &strs, heap), 0);
    EXPECT_EQ(off, 65534u);
    EXPECT_EQ(ntype_get_obj_off(&env, &sarr, &off, &objs, &strs, heap), NTYPE_EC_VAR_SPACE);
    // With no elements there is no step after which the offset is checked, so the call succeeds
    // even when the offset already stands at the limit.
    const ntype_comp empty{"E", 1, 0, &integer, nullptr};
    const ntype esarr = with_ext(NTYPE_SARR, &empty);
    EXPECT_EQ(ntype_get_obj_off(&env, &esarr, &off, &objs, &strs, heap), 0);
}

TEST_F(NtypeLayout, StringCellsInitialisedAndCleared)
{
    set_para(INI_P_VM_STACK_SIZE, 1);
    set_para(INI_P_NTYPE_MAX_OBJ_NUM, 10);
    const ntype_field fs[] = {field("i", integer), field("s", vc), field("t", vc)};
    const ntype_comp rd{"R", 1, 3, nullptr, fs};
    const ntype rec = with_ext(NTYPE_RECORD, &rd);
    // The record takes 1 + 10 + 10 = 21 slots of 8 bytes. The alignment is needed because the
    // string cells are used in place through nstr pointers.
    alignas(8) uint8_t area[21 * 8];
    // The fill makes sure that the zero status and length seen later were written by the
    // initialiser.
    memset(area, 0xA5, sizeof area);
    CountingMemobj mo;
    // The first entry carries extra high bits above offset 1. They have to be masked off before
    // use, or the cell address would lie far outside the area.
    const uint32_t offs[] = {1u | 0xE0000000u, 11u}; // the upper bits are the host's
    ntype_static_comp_init_data(nullptr, mo.get(), 2, offs, area, 1);
    // Slot offsets turn into bytes by a factor of 8: slot 1 is byte 8 and slot 11 is byte 88.
    auto* s1 = reinterpret_cast<nstr*>(area + 8);
    auto* s2 = reinterpret_cast<nstr*>(area + 88);
    EXPECT_EQ(s1->status, 0);
    EXPECT_EQ(s1->len, 0u);
    EXPECT_EQ(s1->owner, mo.get());
    EXPECT_EQ(s2->status, 0);

    // A text of 100 bytes makes both cells allocate, which the live count of 2 confirms. One
    // assignment reaches the allocator through the cell's owner, the other is handed it directly.
    const std::string long_text(100, 'x');
    nstr src{};
    nstr_assign_fast(&src, static_cast<uint32_t>(long_text.size()), long_text.data());
    ASSERT_EQ(nstr_assign_by_self(&env, s1, &src), 0);
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), s2, static_cast<uint32_t>(long_text.size()), long_text.data()),
              0);
    EXPECT_EQ(mo.live_count(), 2u);
    // This form finds the strings by walking the record type instead of an offset list. It frees
    // both buffers and resets the cells, and a null area is accepted.
    ntype_static_comp_clear_data(&env, mo.get(), &rec, area);
    EXPECT_EQ(mo.live_count(), 0u);
    EXPECT_EQ(s1->status, 0);
    EXPECT_EQ(s2->status, 0);
    ntype_static_comp_clear_data(&env, mo.get(), &rec, nullptr);

    CountingMemobj other;
    // A last argument of 1 records the allocator as the cell's owner, and 0 leaves the owner null.
    // The two cells are set up differently so that the next clear has to choose an allocator for
    // each.
    ntype_static_comp_init_data(nullptr, other.get(), 1, offs, area, 1);
    ntype_static_comp_init_data(nullptr, mo.get(), 1, offs + 1, area, 0);
    EXPECT_EQ(s2->owner, nullptr);
    ASSERT_EQ(nstr_assign_by_self(&env, s1, &src), 0);
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), s2, 100, long_text.data()), 0);
    // The first cell is released through its owner, the second has none and falls back on the
    // allocator passed in. Both counts must reach 0; freeing everything through one allocator
    // would leave the other out of balance.
    ntype_static_comp_clear_data_2(&env, mo.get(), 2, offs, area);
    EXPECT_EQ(other.live_count(), 0u) << "a cell with an owner is freed through it";
    EXPECT_EQ(mo.live_count(), 0u);
}

} // namespace rvi_t_ntype_same_test
