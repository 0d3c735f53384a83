/*
 * Checks how a dop_data cell is turned into bytes and back, in four storage forms plus the
 * bind-parameter, message and type-word forms. The storage forms sit in one table, so a test can
 * run the same steps for each: take a cell, write it through the fixture's size-and-pack helper,
 * read the bytes into a new cell, then compare consumed length, status and field image. Layouts
 * are pinned by bytes worked out by hand, and the readers are also fed cut, malformed and
 * memory-starved input. The fixture's environment and allocator are shared by the steps of a test,
 * so the allocator's failure switches and a sample's changed status have to be put back before
 * later steps rely on them.
 */
#include "types/dop_pack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "types/dop_rec.h"
#include "types/dop_samples.h"
#include "types/dta_fixture.h"
#include "types/dta_var.h"

namespace rvi_t_dop_pack_test { // own names: the test programs are unity builds

using dtatest::Bytes;
using dtatest::full_text;
using dtatest::hexb;
using dtatest::hexs;
using dtatest::nt;
using std::string;

// One form: packer, size function and a reader into a new cell.
struct Form {
    const char* name;
    uint32_t (*pack)(uint8_t*, const dop_data*, uint16_t);
    uint32_t (*size)(const dop_data*, uint16_t);
    // Returns the bytes consumed, puts the new cell in the dop_data** and the result in the
    // int32_t*. The uint16_t type matters to the simple form alone: the other three ignore it,
    // since their bytes start with the type.
    std::function<uint32_t(exec_env*, rt_memobj*, const uint8_t*, uint32_t, uint16_t, dop_data**, int32_t*)> read;
};

// The order is part of the contract: tests use literal indexes, 0 for general, 1 for lob-phy, 2
// for rlog and 3 for simple. The names are looked up too, by ReadersRefuseWhatNoPackerWrites, so a
// new form belongs at the end and a renamed one needs its rows changed.
const Form kForms[] = {
    {"general", dop_data_pack, dop_data_size_calc,
     [](exec_env* e, rt_memobj* m, const uint8_t* s, uint32_t n, uint16_t, dop_data** c, int32_t* code) {
         return dop_data_unpack_n(e, m, s, n, c, code);
     }},
    {"lob-phy", dop_data_pack_with_lob_phy_rec, dop_data_size_calc_with_lob_phy_rec,
     [](exec_env* e, rt_memobj* m, const uint8_t* s, uint32_t n, uint16_t, dop_data** c, int32_t* code) {
         return dop_data_unpack_with_lob_phy_rec_n(e, m, s, n, c, code);
     }},
    {"rlog", dop_data_pack_for_rlog2, dop_data_size_calc_for_rlog2,
     [](exec_env* e, rt_memobj* m, const uint8_t* s, uint32_t n, uint16_t, dop_data** c, int32_t* code) {
         return dop_data_unpack_for_rlog2(e, m, s, n, c, code);
     }},
    {"simple", dop_data_pack_simple, dop_data_size_calc_simple,
     [](exec_env* e, rt_memobj* m, const uint8_t* s, uint32_t n, uint16_t type, dop_data** c, int32_t* code) {
         *c = dop_null_data_create(e, m, type);
         // Simple bytes hold no type id, so this reader fills a cell that must already exist; that
         // is why the adapter makes a NULL cell of the caller's type first, where the other
         // readers make their own.
         const uint32_t used = dop_data_unpack_simple_n(e, m, s, n, type, *c, code);
         // On an error the cell made above is released and the pointer cleared, so a failed read
         // looks the same in all four forms: a negative code and no cell.
         // ReadersNeverReadPastTheirInput depends on that.
         if (*code != 0) {
             dop_data_free(e, m, *c, type);
             *c = nullptr;
         }
         return used;
     }},
};

class DopPack : public dtatest::CellTest {
  protected:
    // Asks the size function for the length and packs into a buffer one byte longer, whose last
    // byte is a 0xEE guard. An INTEGER in the general form takes 10 bytes, so the buffer has 11
    // and the packer must return 10 with the guard untouched. A form that writes nothing works
    // too: the buffer is the guard alone and the result is empty.
    Bytes packed(const Form& f, const dop_data* c, uint16_t type)
    {
        Bytes out(f.size(c, type) + 1, 0xEE);
        const uint32_t n = f.pack(out.data(), c, type);
        EXPECT_EQ(n + 1, out.size()) << f.name << " " << type << ": size function and packer agree";
        EXPECT_EQ(out.back(), 0xEE) << f.name << " " << type << ": nothing past the length";
        out.pop_back();
        return out;
    }
};

// The field of a cell under a bare descriptor, for comparing values.
Bytes field_of(exec_env* env, const dop_data* c, uint16_t type, const ntype& t)
{
    Bytes out(4096);
    uint16_t n = 0;
    // Reading back a DEC4 or DEC8 value gives a DEC cell, so the three decimal types are written
    // under the same plain DEC descriptor. Otherwise the field of a sample and that of its copy
    // could not be compared byte for byte.
    if (type == NTYPE_DEC4 || type == NTYPE_DEC8 || type == NTYPE_DEC) {
        const ntype d = nt(NTYPE_DEC);
        EXPECT_EQ(dop_to_rec_fld(env, out.data(), c, &d, &n), 0);
    } else {
        EXPECT_EQ(dop_to_rec_fld(env, out.data(), c, &t, &n), 0) << type;
    }
    // Cut to the length the writer reported, so that comparisons don't take in the unused rest of
    // the 4096 bytes.
    out.resize(n);
    return out;
}

// ---------------------------------------------------------------- bytes by hand

TEST_F(DopPack, BytesWorkedOutByHand)
{
    // The general form is the type id in two bytes, the status in four, then the value, low byte
    // first: 07 00, 01 00 00 00, 05 00 00 00. The redo log folds type and status into one byte,
    // 0x80 | 7 = 0x87. The simple form has a two-byte length, 4, and no type or status.
    dop_data* i = cell(NTYPE_INT);
    i->status = 1;
    i->i.v = 5;
    EXPECT_EQ(hexs(packed(kForms[0], i, NTYPE_INT)), "07 00 01 00 00 00 05 00 00 00");
    EXPECT_EQ(hexs(packed(kForms[2], i, NTYPE_INT)), "87 05 00 00 00") << "redo log: 0x87 and the value";
    EXPECT_EQ(hexs(packed(kForms[3], i, NTYPE_INT)), "04 00 05 00 00 00");
    i->status = 0;
    EXPECT_EQ(hexs(packed(kForms[0], i, NTYPE_INT)), "07 00 00 00 00 00");
    EXPECT_EQ(hexs(packed(kForms[2], i, NTYPE_INT)), "07") << "redo log NULL: the type byte alone";
    // The redo-log byte keeps just one bit of the status. 5 is 101 in binary, so bit 7 is set and
    // 07 becomes 87; 6 is 110, so the byte stays 07. The general form writes the status in full,
    // so there 5 survives as 05 00 00 00.
    i->status = 5;
    EXPECT_EQ(hexs(packed(kForms[2], i, NTYPE_INT)), "87") << "bit 0 of status 5 in bit 7, no value";
    EXPECT_EQ(hexs(packed(kForms[0], i, NTYPE_INT)), "07 00 05 00 00 00");
    i->status = 6;
    EXPECT_EQ(hexs(packed(kForms[2], i, NTYPE_INT)), "07");
    i->status = 3;
    EXPECT_EQ(hexs(packed(kForms[2], i, NTYPE_INT)), "87 05 00 00 00") << "status 3 carries its value";

    dop_data* ts = cell(NTYPE_TIMESTAMP);
    // The simple form has no place for a status: it writes a value or the word 0xFFFE, low byte
    // first as FE FF. Status 3, which carries its value in the redo log, therefore comes back from
    // here as plain NULL.
    ts->status = 3;
    EXPECT_EQ(hexs(packed(kForms[3], ts, NTYPE_TIMESTAMP)), "FE FF") << "simple form: status 3 as NULL";
    // The code starts at 1 and the target's status at 1, both unlike the expected results, so the
    // checks pass only if the reader really writes 0 and DOP_NULL.
    int32_t code = 1;
    dop_data* back = cell(NTYPE_TIMESTAMP);
    back->status = 1;
    const Bytes fe = hexb("FE FF");
    EXPECT_EQ(dop_data_unpack_simple(&env, mo.get(), fe.data(), NTYPE_TIMESTAMP, back, &code), 2u);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(back->status, DOP_NULL);

    dop_data* v = cell(NTYPE_VARCHAR);
    // Four bytes of text with two trailing blanks show how the forms differ. General stores a
    // length of 2, a blank count of 2 and the bytes 61 62. Redo log and simple VARCHAR store
    // length 4 with the blanks written out as 20 20, while simple CHAR goes back to length 2 and
    // blank count 2, in two bytes each.
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &v->str, 4, "ab  "), 0);
    EXPECT_EQ(hexs(packed(kForms[0], v, NTYPE_VARCHAR)), "02 00 01 00 00 00 02 00 00 00 02 00 00 00 61 62");
    EXPECT_EQ(hexs(packed(kForms[2], v, NTYPE_VARCHAR)), "82 04 00 61 62 20 20");
    EXPECT_EQ(hexs(packed(kForms[3], v, NTYPE_VARCHAR)), "04 00 61 62 20 20");
    dop_data* c = cell(NTYPE_CHAR);
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &c->str, 4, "ab  "), 0);
    EXPECT_EQ(hexs(packed(kForms[3], c, NTYPE_CHAR)), "02 00 02 00 61 62") << "CHAR: length, blank count, bytes";

    // BOOLEAN has no value row in these forms: the head alone.
    dop_data* b = cell(NTYPE_BOOLEAN);
    b->status = 1;
    b->i.v = 1;
    EXPECT_EQ(hexs(packed(kForms[0], b, NTYPE_BOOLEAN)), "0D 00 01 00 00 00");
    EXPECT_EQ(hexs(packed(kForms[2], b, NTYPE_BOOLEAN)), "8D");
    // An empty result stands for a BOOLEAN that has a value, while a NULL one still writes FE FF.
    // A reader must therefore tell the two apart by whether the NULL word is there.
    EXPECT_EQ(hexs(packed(kForms[3], b, NTYPE_BOOLEAN)), "") << "simple form: no row, nothing";
    b->status = 0;
    EXPECT_EQ(hexs(packed(kForms[0], b, NTYPE_BOOLEAN)), "0D 00 00 00 00 00");
    EXPECT_EQ(hexs(packed(kForms[2], b, NTYPE_BOOLEAN)), "0D");
    EXPECT_EQ(hexs(packed(kForms[3], b, NTYPE_BOOLEAN)), "FE FF");

    dop_data* r = cell(NTYPE_ROWID);
    r->status = 1;
    // The 12 bytes after the length word 0C 00 are the three parts high byte first, in 2, 4 and 6
    // bytes: 00 01, then 00 00 00 02, then 00 00 00 00 00 03. The length word itself stays low
    // byte first.
    r->rowid.v = zvrd{1, 2, 3};
    EXPECT_EQ(hexs(packed(kForms[3], r, NTYPE_ROWID)), "0C 00 00 01 00 00 00 02 00 00 00 00 00 03");
}

// A DEC4 cell is packed under the id of DEC, so its original type is not in the bytes and the
// reader can only give back a DEC cell. The 34 bytes are the 6-byte head and 28 of value.
TEST_F(DopPack, DecimalInFourBytesTravelsAsDec)
{
    dtatest::Sample s = smp(NTYPE_DEC4);
    const Bytes p = packed(kForms[0], s.cell, NTYPE_DEC4);
    EXPECT_EQ(hexs(p.data(), 2), "09 00") << "the head names DEC";
    EXPECT_EQ(p.size(), 34u);
    dop_data* back = nullptr;
    int32_t code = 1;
    EXPECT_EQ(dop_data_unpack(&env, mo.get(), p.data(), &back, &code), 34u) << "the value's own lengths bound it";
    ASSERT_EQ(code, 0);
    // Registered under DEC, the type the reader made the cell with, not the DEC4 it was packed
    // from.
    keep(back, NTYPE_DEC);
    EXPECT_EQ(mo.size_of(back), 36u) << "a DEC cell";
    // After the exponent byte each byte is a pair of decimal digits plus one: 0x0D is 13 for 12,
    // and 0x23 is 35 for 34.
    EXPECT_EQ(hexs(field_of(&env, back, NTYPE_DEC, nt(NTYPE_DEC))), "C1 0D 23") << "12.34";
}

TEST_F(DopPack, TypesWithoutAValueTravelAsTheHead)
{
    // Type 4, BOOLEAN and the ids above 28: the general form's 6-byte head,
    // the redo-log byte (type id in bits 0-6, bit 0 of the status in bit 7),
    // and nothing in the simple form but the NULL word.
    struct Row {
        uint16_t type;
        int32_t status;
        const char* general;
        const char* rlog;
        const char* simple;
    };
    // For id 30 with status 6 the general head is 1E 00 06 00 00 00, and the redo byte is 1E
    // because bit 0 of 6 is clear. Id 200 does not fit in seven bits: 200 & 0x7F is 0x48, and
    // status 5 sets bit 7, which gives C8. In the simple form just status 1 writes nothing; the
    // other statuses here become the NULL word.
    const Row rows[] = {
        {NTYPE_UNKNOWN, 1, "04 00 01 00 00 00", "84", ""},
        {NTYPE_BOOLEAN, 1, "0D 00 01 00 00 00", "8D", ""},
        {NTYPE_BOOLEAN, 0, "0D 00 00 00 00 00", "0D", "FE FF"},
        {NTYPE_NULL, 3, "1D 00 03 00 00 00", "9D", "FE FF"},
        {30, 6, "1E 00 06 00 00 00", "1E", "FE FF"},
        {NTYPE_MVCC, 1, "35 00 01 00 00 00", "B5", ""},
        {200, 5, "C8 00 05 00 00 00", "C8", "FE FF"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << " status " << r.status);
        // A zeroed cell with nothing but a status is enough, because none of these types makes a
        // packer write a value from it.
        dop_data x{};
        x.status = r.status;
        EXPECT_EQ(hexs(packed(kForms[0], &x, r.type)), r.general);
        EXPECT_EQ(hexs(packed(kForms[1], &x, r.type)), r.general);
        EXPECT_EQ(hexs(packed(kForms[2], &x, r.type)), r.rlog);
        EXPECT_EQ(hexs(packed(kForms[3], &x, r.type)), r.simple);
    }
    for (uint16_t type : {NTYPE_BLOB, NTYPE_TEXT}) {
        dtatest::Sample s = smp(type);
        EXPECT_EQ(dop_data_size_calc_simple(s.cell, type), 0u) << "no simple form of a LOB value";
    }

    // The readers make no cell and consume the head, so the value after it
    // is read from its own first byte.
    const Bytes general = hexb("0D 00 01 00 00 00 07 00 01 00 00 00 05 00 00 00");
    dop_data* c = keep(nullptr, NTYPE_INT);
    int32_t code = 1;
    // Code 0 with a null cell means the head was read and there was no value to build. Callers
    // have to look at the code to tell this from a failure, which also leaves the cell null but
    // consumes 0 bytes.
    EXPECT_EQ(dop_data_unpack(&env, mo.get(), general.data(), &c, &code), 6u);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(dop_data_unpack(&env, mo.get(), general.data() + 6, &c, &code), 10u);
    ASSERT_NE(c, nullptr);
    keep(c, NTYPE_INT);
    EXPECT_EQ(c->i.v, 5);
    // The same pointer still holds the INTEGER cell from the read before, so this also shows that
    // the reader clears it. That cell was handed to keep() first and is not lost.
    EXPECT_EQ(dop_data_unpack_with_lob_phy_rec(&env, mo.get(), general.data(), &c, &code), 6u);
    EXPECT_EQ(c, nullptr);
    const Bytes rlog = hexb("8D");
    EXPECT_EQ(dop_data_unpack_for_rlog2(&env, mo.get(), rlog.data(), 1, &c, &code), 1u);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(c, nullptr);
    // Simple: a value wrote nothing, so nothing is consumed; the NULL word is.
    const Bytes simple = hexb("04 00 05 00 00 00");
    // This local hides the cell() helper for the rest of the test.
    dop_data cell{};
    // The input is an INTEGER's simple bytes, the next value in a stream. Consuming 0 leaves them
    // for the next read, and the status still becomes DOP_VALUE although no byte said so.
    EXPECT_EQ(dop_data_unpack_simple(&env, mo.get(), simple.data(), NTYPE_BOOLEAN, &cell, &code), 0u);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(cell.status, DOP_VALUE);
    const Bytes fe = hexb("FE FF");
    EXPECT_EQ(dop_data_unpack_simple(&env, mo.get(), fe.data(), NTYPE_BOOLEAN, &cell, &code), 2u);
    EXPECT_EQ(cell.status, DOP_NULL);
    EXPECT_EQ(dop_data_unpack_simple_n(&env, mo.get(), nullptr, 0, NTYPE_UNKNOWN, &cell, &code), 0u);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(cell.status, DOP_VALUE) << "at the end of the input too";
    // A head cut short is refused.
    EXPECT_EQ(dop_data_unpack_n(&env, mo.get(), general.data(), 5, &c, &code), 0u);
    EXPECT_EQ(code, -6119);
    EXPECT_EQ(c, nullptr);
}

// ---------------------------------------------------------------- round trips

TEST_F(DopPack, EveryTypeInEveryFormComesBackWhole)
{
    for (const Form& f : kForms) {
        for (uint16_t type : dtatest::field_types()) {
            if (type == NTYPE_BOOLEAN ||
                (f.size == dop_data_size_calc_simple && (type == NTYPE_BLOB || type == NTYPE_TEXT)))
                continue; // no value in the form (TypesWithoutAValueTravelAsTheHead)
            SCOPED_TRACE(testing::Message() << f.name << " type " << type);
            dtatest::Sample s = smp(type);
            for (int32_t status : {DOP_VALUE, DOP_NULL}) {
                s.cell->status = status;
                const Bytes p = packed(f, s.cell, type);
                dop_data* back = nullptr;
                int32_t code = 1;
                const uint32_t used = f.read(&env, mo.get(), p.data(), static_cast<uint32_t>(p.size()), type, &back,
                                             &code);
                ASSERT_EQ(code, 0) << "status " << status;
                ASSERT_NE(back, nullptr);
                // The copy of a DEC4 or DEC8 value is a DEC cell and has to be kept as one.
                // Packing that copy again under the original type must still give the same bytes,
                // since the decimal types share one form.
                const uint16_t back_type = type == NTYPE_DEC4 || type == NTYPE_DEC8 ? NTYPE_DEC : type;
                keep(back, back_type);
                EXPECT_EQ(used, p.size()) << "consumed = written";
                EXPECT_EQ(back->status, status);
                // A NULL has no field or text to compare; its length and status are already
                // checked.
                if (status != DOP_VALUE)
                    continue;
                EXPECT_EQ(hexs(packed(f, back, type)), hexs(p)) << "packed again: the same bytes";
                EXPECT_EQ(hexs(field_of(&env, back, type, s.t)), hexs(field_of(&env, s.cell, type, s.t)))
                    << "the same value";
                if (type == NTYPE_VARCHAR || type == NTYPE_VARBINARY || type == NTYPE_BINARY) {
                    EXPECT_EQ(full_text(back->str), full_text(s.cell->str));
                }
            }
            s.cell->status = DOP_VALUE; // so that its bytes go back with it
        }
    }
}

// Writes the values back to back, then walks the stream by what each read reports as consumed. One
// reader that takes a byte too many or too few puts all later reads out of place, which a test of
// single values could miss.
TEST_F(DopPack, StreamsOfManyValuesStayInStep)
{
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        std::vector<std::pair<uint16_t, uint32_t>> values; // type, bytes written
        Bytes stream;
        std::vector<uint16_t> types;
        // A form has no flag for its abilities, so the simple one is recognised by its size
        // function.
        const bool simple = f.size == dop_data_size_calc_simple;
        // Were BOOLEAN kept in the simple form, its value would write 0 bytes and the NULL after
        // it FE FF. The read for the value would find FE FF at its position, take it as NULL and
        // consume 2 where 0 were written.
        for (uint16_t type : dtatest::field_types())
            // A simple-form value of a type without a row writes nothing, so
            // a NULL word after it reads as its own (TypesWithoutAValue...).
            if (!simple || (type != NTYPE_BOOLEAN && type != NTYPE_BLOB && type != NTYPE_TEXT))
                types.push_back(type);
        if (!simple)
            for (uint16_t extra : {uint16_t{NTYPE_UNKNOWN}, uint16_t{NTYPE_NULL}, uint16_t{200}})
                types.push_back(extra); // the head alone
        for (uint16_t type : types) {
            // UNKNOWN and the ids above ROWID have no sample of their own, so an INTEGER cell
            // stands in. Only its status reaches the bytes, because these types are written as the
            // head alone.
            dtatest::Sample s = type > NTYPE_ROWID || type == NTYPE_UNKNOWN ? smp(NTYPE_INT) : smp(type);
            for (int32_t status : {DOP_VALUE, DOP_NULL, DOP_LOWEST, DOP_MAX_BOUND}) {
                s.cell->status = status;
                const Bytes p = packed(f, s.cell, type);
                stream.insert(stream.end(), p.begin(), p.end());
                values.emplace_back(type, static_cast<uint32_t>(p.size()));
            }
            s.cell->status = DOP_VALUE;
        }
        uint32_t pos = 0;
        for (auto [type, written] : values) {
            dop_data* back = nullptr;
            int32_t code = 1;
            // The reader is told how much of the whole stream is left, not how long this value is,
            // so it has to find the value's end from the bytes themselves.
            const uint32_t used =
                f.read(&env, mo.get(), stream.data() + pos, static_cast<uint32_t>(stream.size() - pos), type, &back,
                       &code);
            ASSERT_EQ(code, 0) << "type " << type << " at " << pos;
            // The cell may be null here, as the head-only types give none even on success.
            keep(back, type == NTYPE_DEC4 || type == NTYPE_DEC8 ? NTYPE_DEC : type);
            // This has to stop the test rather than just report: the next read starts at pos +
            // used, and after a mismatch every later message would be about misplaced bytes.
            ASSERT_EQ(used, written) << "type " << type << " at " << pos << ": consumed = written";
            pos += used;
        }
        EXPECT_EQ(pos, stream.size());
    }
}

TEST_F(DopPack, ReadersNeverReadPastTheirInput)
{
    for (const Form& f : kForms) {
        for (uint16_t type : dtatest::field_types()) {
            if (f.size == dop_data_size_calc_simple && (type == NTYPE_BLOB || type == NTYPE_TEXT))
                continue;
            dtatest::Sample s = smp(type);
            const Bytes p = packed(f, s.cell, type);
            // Runs over each proper prefix, from no bytes up to one less than the whole. A 10-byte
            // INTEGER is tried with 0 to 9 bytes, and none may pass as a shorter valid value.
            // BOOLEAN in the simple form packs to nothing, so there the loop body is not entered.
            for (size_t cut = 0; cut < p.size(); cut++) {
                // An exactly sized copy of the prefix: any overread shows under ASan.
                std::vector<uint8_t> prefix(p.begin(), p.begin() + static_cast<long>(cut));
                dop_data* back = nullptr;
                int32_t code = 0;
                // The empty prefix is passed as a null pointer with length 0, so a reader must
                // check the length before it touches the source.
                const uint32_t used = f.read(&env, mo.get(), prefix.empty() ? nullptr : prefix.data(),
                                             static_cast<uint32_t>(cut), type, &back, &code);
                EXPECT_EQ(used, 0u) << f.name << " type " << type << " cut " << cut;
                EXPECT_LT(code, 0) << f.name << " type " << type << " cut " << cut;
                EXPECT_EQ(back, nullptr);
            }
        }
    }
}

TEST_F(DopPack, ReadersRefuseWhatNoPackerWrites)
{
    struct Row {
        const char* form;
        const char* bytes;
        // Used by the simple rows only; the general and redo-log rows carry the type in their
        // first byte, so 0 stands there.
        uint16_t type;
        int32_t code;
        const char* why;
    };
    // Each row breaks one thing. The kind-1 LOB announces FF FF FF 7F, or 2147483647 bytes, with a
    // single byte left, so the length must be held against the remaining input before it is used.
    // The simple INTEGER is complete by its own length word, 3, and is refused because an INTEGER
    // takes 4.
    const Row rows[] = {
        {"general", "07 00 02 00 00 00 05 00 00 00", 0, -6119, "a status no cell holds"},
        {"general", "09 00 01 00 00 00 C1 00 00 00 00 16 C1 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
         0, -6122, "a decimal of 22 bytes"},
        {"general", "09 00 01 00 00 00 C1 00 00 00 00 02 C1 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
         0, -6151, "a malformed decimal"},
        {"general", "02 00 01 00 00 00 00 00 00 00 00 00 01 00", 0, -6119, "a blank count no value has"},
        {"rlog", "8C 09 00", 0, -6119, "a LOB form of an unknown kind"},
        {"rlog", "8C 01 00 00 00 00 00 00 00 00 FF FF FF 7F 61", 0, -6119, "a kind-1 length beyond the input"},
        {"simple", "FF FF", NTYPE_INT, -6119, "the length word 0xFFFF is never written"},
        {"simple", "03 00 01 02 03", NTYPE_INT, -6119, "an INTEGER of 3 bytes"},
    };
    for (const Row& r : rows) {
        const Form* f = nullptr;
        for (const Form& x : kForms)
            if (string(x.name) == r.form)
                f = &x;
        // Stops at a misspelt form name in a row, which would otherwise lead to a call through a
        // null pointer.
        ASSERT_NE(f, nullptr);
        const Bytes b = hexb(r.bytes);
        // A copy of exactly the row's size, so that a reader trusting a false length runs off the
        // end of the allocation where ASan can see it.
        std::vector<uint8_t> exact(b.begin(), b.end());
        dop_data* back = nullptr;
        int32_t code = 0;
        EXPECT_EQ(f->read(&env, mo.get(), exact.data(), static_cast<uint32_t>(exact.size()), r.type, &back, &code),
                  0u)
            << r.why;
        EXPECT_EQ(code, r.code) << r.why;
    }
}

TEST_F(DopPack, AllocationFailureGivesOutOfMemory)
{
    dop_data* v = cell(NTYPE_VARCHAR);
    const string long_text(100, 'q');
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &v->str, 100, long_text.data()), 0);
    const Bytes p = packed(kForms[0], v, NTYPE_VARCHAR);
    dop_data* back = nullptr;
    int32_t code = 0;
    // With every allocation refused the reader fails at the cell itself. The second round, with a
    // limit of 90, lets the smaller cell through and refuses the 100-byte text, so the failure
    // comes when a cell already exists. In both cases the caller must get -503 and no half-built
    // cell.
    mo.fail = true;
    EXPECT_EQ(dop_data_unpack(&env, mo.get(), p.data(), &back, &code), 0u);
    EXPECT_EQ(code, -503) << "no cell";
    mo.fail = false;
    mo.fail_from = 90; // the cell, not the 100 bytes
    EXPECT_EQ(dop_data_unpack(&env, mo.get(), p.data(), &back, &code), 0u);
    EXPECT_EQ(code, -503);
    EXPECT_EQ(top_name(), "dop_data_unpack");
    // Lifts the size limit again, so that nothing allocated later through this allocator is
    // refused.
    mo.fail_from = UINT32_MAX;
    EXPECT_EQ(back, nullptr);
}

// ---------------------------------------------------------------- bind-parameter form

TEST_F(DopPack, BindParameterForm)
{
    dop_data* v = cell(NTYPE_VARCHAR);
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &v->str, 4, "ab  "), 0);
    Bytes out(64);
    // The 4 bytes are a two-byte blank count and the two bytes of text left without their blanks.
    // No length is stored: the caller has to carry the returned size along with the bytes.
    EXPECT_EQ(dop_data_pack_for_bp(out.data(), v, NTYPE_VARCHAR), 4);
    EXPECT_EQ(hexs(out.data(), 4), "02 00 61 62") << "blank count, then the bytes";
    EXPECT_EQ(dop_data_pack_calc_size_for_bp(v, 100), 4) << "id 100 is text";
    dop_data* b = cell(NTYPE_BOOLEAN);
    b->status = 1;
    b->i.v = 1;
    // One four-byte word holds status and value together, so a NULL needs no separate mark: 0 is
    // false, 1 true and 2 NULL. The value field is still 0 from the step before when the NULL is
    // written, and does not show.
    EXPECT_EQ(dop_data_pack_for_bp(out.data(), b, NTYPE_BOOLEAN), 4);
    EXPECT_EQ(hexs(out.data(), 4), "01 00 00 00") << "the status-word form: 1 true";
    b->i.v = 0;
    dop_data_pack_for_bp(out.data(), b, NTYPE_BOOLEAN);
    EXPECT_EQ(hexs(out.data(), 4), "00 00 00 00") << "0 false";
    b->status = DOP_NULL;
    dop_data_pack_for_bp(out.data(), b, NTYPE_BOOLEAN);
    EXPECT_EQ(hexs(out.data(), 4), "02 00 00 00") << "2 NULL";
    dop_data* ds = cell(NTYPE_IVDT);
    ds->ds.v = interval_dt{1, 2, 3, 4, 5, 6};
    // Six four-byte words for a day-to-second interval, and three, 12 bytes, for a year-to-month
    // one.
    EXPECT_EQ(dop_data_pack_for_bp(out.data(), ds, 105), 24);
    dop_data* ym = cell(NTYPE_IVYM);
    EXPECT_EQ(dop_data_pack_for_bp(out.data(), ym, 112), 12);
    dop_data* d = cell(NTYPE_DATE);
    d->dt.v = dtatest::dt(2024, 2, 29, 0, 0, 0, 0, ZVTIME_TZ_NONE);
    EXPECT_EQ(dop_data_pack_for_bp(out.data(), d, NTYPE_DATE), 3);
    // Read low byte first this is 0xE907E8, with the year in the low 15 bits, the month in the
    // next 4 and the day in the top 5: 0x07E8 is 2024, then 2, then 29.
    EXPECT_EQ(hexs(out.data(), 3), "E8 07 E9");
    dop_data* dec = cell(NTYPE_DEC);
    dec->dec.v = dtatest::dec("12.3");
    EXPECT_EQ(dop_data_pack_for_bp(out.data(), dec, NTYPE_DEC), 3);
    // The pairs plus one again: 0x0D for 12, and 0x1F, which is 31, for the 30 of .30.
    EXPECT_EQ(hexs(out.data(), 3), "C1 0D 1F");
    EXPECT_EQ(dop_data_pack_calc_size_for_bp(dec, 41), 0) << "other types";
}

// The text form keeps two bytes for the blank count and three for the dots, and shares the rest
// between both ends of the value: with 25 bytes, 25 - 2 - 3 = 20, so 10 and 10. Binary has no
// blank count, so 13 bytes give 13 - 3 = 10, or 5 and 5. With 5 bytes text has only its dots, and
// with 4 nothing is written.
TEST_F(DopPack, ShortenedHistoryText)
{
    string s;
    for (int i = 0; i < 100; i++)
        s += static_cast<char>('A' + i % 26);
    dop_data* v = cell(NTYPE_VARCHAR);
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &v->str, 100, s.data()), 0);
    Bytes out(64, 0xEE);
    ASSERT_EQ(dop_data_pack_tail_for_bp(out.data(), v, NTYPE_VARCHAR, 25), 25u);
    EXPECT_EQ(hexs(out.data(), 2), "00 00");
    EXPECT_EQ(string(reinterpret_cast<char*>(out.data()) + 2, 23), s.substr(0, 10) + "..." + s.substr(90, 10));
    EXPECT_EQ(out[25], 0xEE);
    ASSERT_EQ(dop_data_pack_tail_for_bp(out.data(), v, NTYPE_VARCHAR, 5), 5u);
    EXPECT_EQ(string(reinterpret_cast<char*>(out.data()) + 2, 3), "...");
    EXPECT_EQ(dop_data_pack_tail_for_bp(out.data(), v, NTYPE_VARCHAR, 4), 0u) << "no room for the form";
    dop_data* bin = cell(NTYPE_VARBINARY);
    ASSERT_EQ(binary_assign_const_ex(&env, mo.get(), &bin->str, 100, s.data()), 0);
    ASSERT_EQ(dop_data_pack_tail_for_bp(out.data(), bin, NTYPE_VARBINARY, 13), 13u);
    EXPECT_EQ(string(reinterpret_cast<char*>(out.data()), 13), s.substr(0, 5) + "..." + s.substr(95, 5));
    // The edge of the shortened form: a value exactly h + tail long (k = 25: 10 + 10; binary
    // k = 13: 5 + 5) is written whole; one byte more is shortened, its ends kept.
    struct Edge {
        uint16_t type;
        uint32_t k, n;
        string want;
    };
    // With 25 bytes, 20 characters are written whole as 22 bytes. 21 characters already take the
    // shortened form: the first 10, the dots and characters 11 to 20, so just the one at index 10
    // is dropped and all 25 bytes are used. The explicit length in string("\0\0", 2) is needed
    // because a plain literal would end at its first zero.
    const Edge edges[] = {
        {NTYPE_VARCHAR, 25, 20, string("\0\0", 2) + s.substr(0, 20)},
        {NTYPE_VARCHAR, 25, 21, string("\0\0", 2) + s.substr(0, 10) + "..." + s.substr(11, 10)},
        {NTYPE_VARBINARY, 13, 10, s.substr(0, 10)},
        {NTYPE_VARBINARY, 13, 11, s.substr(0, 5) + "..." + s.substr(6, 5)},
    };
    for (const Edge& e : edges) {
        dop_data* c = cell(e.type);
        ASSERT_EQ(e.type == NTYPE_VARCHAR ? nstr_assign_const_ex(&env, mo.get(), &c->str, e.n, s.data())
                                          : binary_assign_const_ex(&env, mo.get(), &c->str, e.n, s.data()),
                  0);
        // One guard byte past the limit; the check below looks right after the expected text, so
        // it also catches bytes written behind a result shorter than the limit.
        Bytes got(e.k + 1, 0xEE);
        ASSERT_EQ(dop_data_pack_tail_for_bp(got.data(), c, e.type, e.k), e.want.size())
            << e.type << " " << e.n;
        EXPECT_EQ(string(reinterpret_cast<char*>(got.data()), e.want.size()), e.want) << e.type << " " << e.n;
        EXPECT_EQ(got[e.want.size()], 0xEE) << e.type << " " << e.n;
    }
    // A value the form would keep whole is written whole, never read past.
    dop_data* small = cell(NTYPE_VARCHAR);
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &small->str, 3, "xyz"), 0);
    EXPECT_EQ(dop_data_pack_tail_for_bp(out.data(), small, NTYPE_VARCHAR, 25), 5u);
    EXPECT_EQ(dop_data_pack_tail_for_bp(out.data(), small, NTYPE_INT, 25), 0u);
}

// The display text of history values: each row's bytes are the form the
// packer writes for the value (hex worked out from the form's table), the
// text the value's default text.
TEST_F(DopPack, BindParameterTextOfEveryForm)
{
    struct Row {
        uint16_t type;
        const char* bytes;
        int32_t code;
        const char* text;
        uint16_t blanks;
    };
    // E8 07 E9 is 29 February 2024; E7 07 E9 differs only in the year, 2023, which has no such
    // day, hence -6118. The zone E0 01 is 480 minutes, or +08:00. The two interval kinds end in a
    // word of their own, 26 06 for id 105 and 26 01 for id 112, and each refuses the other's with
    // -6115.
    const Row rows[] = {
        {NTYPE_VARCHAR, "03 00 61 62", 0, "ab", 3},
        {DOP_BP_TEXT, "00 00 78", 0, "x", 0},
        {NTYPE_CHAR, "00 00", -6111, "", 0},
        {NTYPE_TINYINT, "FB FF FF FF", 0, "-5", 0},
        {NTYPE_BIT, "C8 00 00 00", -6102, "", 0},
        {NTYPE_TINYINT, "01 00 00", -6128, "", 0},
        {NTYPE_SMALLINT, "D2 04 00 00", 0, "1234", 0},
        {NTYPE_INT, "00 00 00 80", 0, "-2147483648", 0},
        {NTYPE_BOOLEAN, "01 00 00 00", 0, "1", 0},
        {NTYPE_BOOLEAN, "00 00 00 00", 0, "0", 0},
        {NTYPE_BOOLEAN, "02 00 00 00", -6102, "", 0},
        {NTYPE_BIGINT, "00 00 00 00 00 00 00 80", 0, "-9223372036854775808", 0},
        {NTYPE_BIGINT, "01 00 00 00", -6128, "", 0},
        {NTYPE_DEC, "C1 0D 1F", 0, "12.3", 0},
        {NTYPE_DEC8, "C1 0D 1F", 0, "12.3", 0},
        {NTYPE_DEC, "C1 00", -6151, "", 0},
        {NTYPE_DEC, "C1 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01", -6111, "", 0},
        {NTYPE_REAL, "00 00 C0 3F", 0, "1.5E0", 0},
        {NTYPE_REAL, "00 00 80 7F", -6102, "", 0},
        {NTYPE_DOUBLE, "00 00 C0 3F", -6128, "", 0},
        {NTYPE_DATE, "E8 07 E9", 0, "2024-02-29", 0},
        {NTYPE_DATE, "E7 07 E9", -6118, "", 0},
        {NTYPE_TIME, "E8 07 E9 CC", -6118, "", 0},
        {NTYPE_TIMESTAMP, "E8 07 E9 CC 6B 81 C4 03", 0, "2024-02-29 12:30:45.123456", 0},
        {NTYPE_DATETIME_TZ, "E8 07 E9 CC 6B 81 C4 03 E0 01", 0, "2024-02-29 12:30:45.123456 +08:00", 0},
        {NTYPE_DATETIME_TZ, "E8 07 E9 CC 6B 81 C4 03 E0 0F", -6118, "", 0},
        {NTYPE_VARBINARY, "01 FF", 0, "0x01FF", 0},
        {NTYPE_BINARY, "", -6111, "", 0},
        {NTYPE_ROWID, "00 01 00 00", -2300, "", 0},
        {105, "01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 20 A1 07 00 26 06 00 00", 0,
         "INTERVAL '1 2:3:4.500000' DAY(2) TO SECOND(6)", 0},
        {105, "01 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 26 01 00 00", -6115, "", 0},
        {112, "01 00 00 00 02 00 00 00 26 01 00 00", 0, "INTERVAL '1-2' YEAR(2) TO MONTH", 0},
        {112, "01 00 00 00 02 00 00 00 26 06 00 00", -6115, "", 0},
        {41, "01 02", 0, "", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << " [" << r.bytes << "]");
        const Bytes b = hexb(r.bytes);
        std::vector<uint8_t> exact(b.begin(), b.end()); // a read past the form shows under ASan
        char text[DOP_BP_TEXT_MIN];
        // 77 is neither a length nor a blank count of any row, so a result that was not written
        // shows up.
        uint32_t n = 77;
        uint16_t blanks = 77;
        // An empty row needs a pointer that is not null. A null source is a case of its own,
        // giving code 0 and empty text at the end of this test, while an empty BINARY must fail
        // with -6111.
        EXPECT_EQ(dop_data_unpack_for_bp(&env, exact.empty() ? reinterpret_cast<const uint8_t*>("") : exact.data(),
                                         r.type, static_cast<uint16_t>(exact.size()), text, &n, &blanks),
                  r.code);
        if (r.code < 0) {
            EXPECT_EQ(top_name(), "dop_data_unpack_for_bp");
            continue;
        }
        EXPECT_EQ(string(text, n), r.text);
        // The text is terminated, but n does not count the terminator, so a buffer needs one byte
        // more than n.
        EXPECT_EQ(text[n], '\0');
        EXPECT_EQ(blanks, r.blanks);
    }
    // The ROWID's 18 characters, and a date that fails validation pushes
    // its own code under -6118.
    const Bytes rid = hexb("00 01 00 00 00 02 00 00 00 00 00 03");
    char text[DOP_BP_TEXT_MIN], want[32];
    uint32_t n = 0;
    uint16_t blanks = 0;
    ASSERT_EQ(dop_data_unpack_for_bp(&env, rid.data(), NTYPE_ROWID, 12, text, &n, &blanks), 0);
    const zvrd rd{1, 2, 3};
    ASSERT_EQ(zvrd_base64_from_zvrd(&rd, want, sizeof want), 18);
    EXPECT_EQ(string(text, n), string(want, 18));
    const Bytes bad_date = hexb("E7 07 E9");
    EXPECT_EQ(dop_data_unpack_for_bp(&env, bad_date.data(), NTYPE_DATE, 3, text, &n, &blanks), -6118);
    // Two entries at least: the date check's own code and the -6118 laid over it.
    EXPECT_GE(pushes(), 2u);
    EXPECT_EQ(dop_data_unpack_for_bp(&env, nullptr, NTYPE_INT, 4, text, &n, &blanks), 0);
    EXPECT_EQ(n, 0u) << "no source: empty text";
}

// ---------------------------------------------------------------- message form

TEST_F(DopPack, MessageValuesOfEveryType)
{
    for (uint16_t type : dtatest::field_types()) {
        if (type == NTYPE_BLOB || type == NTYPE_TEXT || type == NTYPE_BOOLEAN)
            continue;
        dtatest::Sample s = smp(type);
        // A value in a message has the same bytes as its record field, so the field writer
        // supplies the input. CHAR is the exception, as its field is padded to the declared
        // length, and only the first 3 bytes are sent.
        Bytes f = field_of(&env, s.cell, type, s.t);
        if (type == NTYPE_CHAR) // not padded in a message
            f.resize(3);
        dop_data* back = cell(type);
        ASSERT_EQ(dop_from_msg(&env, mo.get(), f.data(), static_cast<int16_t>(f.size()), back, &s.t, 0), 0) << type;
        EXPECT_EQ(hexs(field_of(&env, back, type, s.t)), hexs(field_of(&env, s.cell, type, s.t))) << type;
    }
    dop_data* b = cell(NTYPE_BOOLEAN);
    const ntype tb = nt(NTYPE_BOOLEAN);
    const uint8_t one = 1, two = 2;
    ASSERT_EQ(dop_from_msg(&env, mo.get(), &one, 1, b, &tb, 0), 0);
    EXPECT_EQ(b->status, 1);
    EXPECT_EQ(b->i.v, 1) << "the message keeps its one byte";
    // Uses the cell that has just held true, so the status has to change from value to NULL. 2 is
    // the NULL mark, and 3 is refused in MessageLengthsAreChecked.
    ASSERT_EQ(dop_from_msg(&env, mo.get(), &two, 1, b, &tb, 0), 0);
    EXPECT_EQ(b->status, DOP_NULL);
    dtatest::Sample lob = smp(NTYPE_BLOB);
    dop_data* lb = cell(NTYPE_BLOB);
    ASSERT_EQ(dop_from_msg(&env, mo.get(), reinterpret_cast<const uint8_t*>(lob.cell->str.data),
                           static_cast<int16_t>(lob.cell->str.len), lb, &lob.t, 0),
              0);
    EXPECT_EQ(lb->str.len, lob.cell->str.len) << "the handle as sent";
}

TEST_F(DopPack, MessageLengthsAreChecked)
{
    struct Row {
        ntype t;
        const char* bytes;
        int32_t code;
        const char* why;
    };
    // For the text types the descriptor's length is the limit: three bytes fail with -6108 against
    // 2 and pass against 3. In the decimal row C2 02 is the pair 1 one place up in base 100, which
    // makes 100, three digits where DEC(2) holds two.
    const Row rows[] = {
        {nt(NTYPE_INT), "01 02 03", -6119, "INTEGER of 3 bytes"},
        {nt(NTYPE_BIGINT), "01 02 03 04", -6119, "BIGINT of 4 bytes"},
        {nt(NTYPE_DOUBLE), "01", -6119, "DOUBLE of 1 byte"},
        {nt(NTYPE_DATETIME_TZ), "01 02 03 04 05 06 07 08", -6119, "zoned timestamp without its zone"},
        {nt(NTYPE_IVYM), "01 02 03 04", -6119, "interval record of 4 bytes"},
        {nt(NTYPE_ROWID), "01 02 03 04 05 06 07 08", -6119, "ROWID of 8 bytes"},
        {nt(NTYPE_BOOLEAN), "01 00 00 00", -6119, "BOOLEAN is one byte here"},
        {nt(NTYPE_BOOLEAN), "03", -6119, "BOOLEAN 3"},
        {nt(NTYPE_CHAR, 2), "61 62 63", -6108, "CHAR above L"},
        {nt(NTYPE_CHAR, 3), "61 62 63", 0, "CHAR exactly L"},
        {nt(NTYPE_VARCHAR, 2), "61 62 63", -6108, "VARCHAR above L"},
        {nt(NTYPE_VARCHAR, 3), "61 62 63", 0, "VARCHAR exactly L"},
        {nt(NTYPE_VARBINARY, 2), "61 62 63", -6108, "VARBINARY above L"},
        {nt(NTYPE_VARBINARY, 3), "61 62 63", 0, "VARBINARY exactly L"},
        {nt(NTYPE_BLOB), "01 02 03", -9114, "a LOB handle shorter than its head"},
        {nt(NTYPE_DEC, 5, 1), "C1 00", -6151, "a malformed decimal"},
        {nt(NTYPE_DEC, 2, 0), "C2 02", -6102, "100 does not fit DEC(2)"},
        {nt(NTYPE_UNKNOWN), "01", -6119, "type 4"},
        {nt(30), "01", -6119, "type 30"},
    };
    for (const Row& r : rows) {
        const Bytes b = hexb(r.bytes);
        std::vector<uint8_t> exact(b.begin(), b.end());
        // A fresh zeroed cell for each row, so no status or text from the row before can decide a
        // result.
        dop_data c{};
        EXPECT_EQ(dop_from_msg(&env, mo.get(), exact.data(), static_cast<int16_t>(exact.size()), &c, &r.t, 0), r.code)
            << r.why;
        if (r.code != 0)
            EXPECT_EQ(top_name(), "dop_from_msg") << r.why;
        else
            EXPECT_EQ(hexs(field_of(&env, &c, r.t.type, r.t)), r.bytes) << r.why << ": the value whole";
        // The cell is on the stack and not kept by the fixture, so the memory of its text has to
        // be given back here. The status is tested first, so the table is not looked up for a cell
        // still at 0.
        if (c.status != 0 && ntype_represent_nstr_flag_arr[r.t.type] != 0)
            nstr_clear(&env, mo.get(), &c.str);
    }
    dop_data c = {};
    const ntype dec = nt(NTYPE_DEC, 5, 1);
    const Bytes d = hexb("C1 0D 23 29"); // 12.3440 as pairs 12 34 40
    ASSERT_EQ(dop_from_msg(&env, mo.get(), d.data(), 4, &c, &dec, 0), 0);
    EXPECT_EQ(hexs(field_of(&env, &c, NTYPE_DEC, nt(NTYPE_DEC))), "C1 0D 1F") << "fitted to (5, 1): 12.3";
}

// A length of 0 and a length of -2 are different things. Zero is an empty string, which turns into
// NULL only when the last argument is 1, whereas -2, 0xFFFE as an unsigned word, is NULL by
// itself, the same word the simple form uses.
TEST_F(DopPack, MessageNullsAndNaN)
{
    dop_data* v = cell(NTYPE_VARCHAR);
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &v->str, 1, "x"), 0);
    const ntype tv = nt(NTYPE_VARCHAR, 10);
    ASSERT_EQ(dop_from_msg(&env, mo.get(), nullptr, 0, v, &tv, 0), 0);
    EXPECT_EQ(v->status, 1) << "the empty string";
    ASSERT_EQ(dop_from_msg(&env, mo.get(), nullptr, 0, v, &tv, 1), 0);
    EXPECT_EQ(v->status, DOP_NULL) << "empty is NULL under the switch";
    dop_data i{};
    i.status = 1;
    const ntype ti = nt(NTYPE_INT);
    ASSERT_EQ(dop_from_msg(&env, mo.get(), nullptr, -2, &i, &ti, 0), 0);
    EXPECT_EQ(i.status, DOP_NULL) << "0xFFFE";

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    dop_data r{};
    const ntype tr = nt(NTYPE_REAL), td = nt(NTYPE_DOUBLE);
    EXPECT_EQ(dop_from_msg(&env, mo.get(), reinterpret_cast<const uint8_t*>(&nan), 4, &r, &tr, 0), -6102);
    EXPECT_EQ(dop_from_msg(&env, mo.get(), reinterpret_cast<const uint8_t*>(&inf), 8, &r, &td, 0), -6102);
    // This switch is global and not an argument, so the two refusals above have to run before it
    // is set; afterwards the same bytes are accepted.
    global_dta_var.accept_nan = 1;
    EXPECT_EQ(dop_from_msg(&env, mo.get(), reinterpret_cast<const uint8_t*>(&nan), 4, &r, &tr, 0), 0);
    // A NaN is unequal even to itself, so a plain comparison could not check it.
    EXPECT_TRUE(std::isnan(r.f.v));
    EXPECT_EQ(dop_from_msg(&env, mo.get(), reinterpret_cast<const uint8_t*>(&inf), 8, &r, &td, 0), 0);
}

// ---------------------------------------------------------------- type words and widths

TEST(DopPackTables, TypeWordsAndFixedLengths)
{
    uint8_t out[4] = {};
    // The length 300 is 0x012C and follows the type byte low byte first, as 2C 01. A null flag
    // pointer is allowed; in the second call a flag of 1 sets bit 7, so INTEGER's 07 becomes 87 as
    // in the redo-log form.
    ntype c = nt(NTYPE_CHAR, 300);
    EXPECT_EQ(dop_ntype_pack_for_rlog2(out, nullptr, &c, 1), 3u);
    EXPECT_EQ(hexs(out, 3), "40 2C 01");
    const uint32_t flag = 1;
    ntype i = nt(NTYPE_INT);
    EXPECT_EQ(dop_ntype_pack_for_rlog2(out, &flag, &i, 0), 1u);
    EXPECT_EQ(out[0], 0x87);
    // Indexed by type id: entry 7, INTEGER, is 4 and entry 28, ROWID, is 12. An entry of 0 means
    // no fixed length, as for VARCHAR at 2 and BOOLEAN at 13. Ids past the table, such as 53, must
    // give 0 as well.
    const uint32_t want[29] = {0, 0, 0, 1, 0, 1, 2, 4, 8, 22, 4, 8, 0, 0, 3, 5, 8, 0, 0, 0,
                               12, 24, 7, 10, 22, 22, 9, 11, 12};
    for (uint16_t id = 0; id < 29; id++) {
        EXPECT_EQ(dop_data_calc_fix_len(id), want[id]) << id;
    }
    EXPECT_EQ(dop_data_calc_fix_len(53), 0u);
}

} // namespace rvi_t_dop_pack_test
