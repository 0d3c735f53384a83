// The cipher catalogue: the built-in rows, lookups, sizes, name checks and lists, and the
// plug-in rows of the registry (filled here by hand, as the plug-in loader would).
#include "crypto/cyt_cipher.h"
#include "crypto/cyt_lib.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace rvi_t_cipher_test { // own names: the test programs are unity builds

namespace {

// The answer for an id that has no such size and for a result that does not fit in 32 bits.
constexpr uint32_t NONE = CYT_SIZE_NONE;

TEST(CipherTable, RowsAsListed)
{
    uint32_t n = 0;
    const cyt_cipher* t = cyt_get_syscips(&n);
    // The row checks below index the table up to 49, so a shorter table has to stop the test here.
    ASSERT_EQ(n, 50u);
    EXPECT_EQ(cyt_get_syscips_length(), 50u);
    // The count is optional: a null pointer is accepted and the same table comes back.
    EXPECT_EQ(cyt_get_syscips(nullptr), t);

    // A sample from the table: row is the position, so a row that moved fails even if its values
    // are right.
    struct Row {
        int row;
        uint32_t id;
        const char* name;
        uint8_t type;
        uint32_t block, key, extend;
        uint8_t mode;
    };
    const Row rows[] = {
        {0, 65, "SM4_ECB", 1, 16, 16, 16, 1},
        {5, 80, "SM4_CBC_NOPAD", 1, 16, 16, 0, 16},
        {8, 132, "DES_CFB", 1, 8, 8, 0, 4},
        {10, 257, "DESEDE_ECB", 1, 8, 16, 8, 1},
        {15, 4866, "DESEDE_3KEY_CBC", 1, 8, 24, 8, 2},
        {25, 1032, "AES192_OFB", 1, 16, 24, 0, 8},
        {27, 2050, "AES256_CBC", 1, 16, 32, 16, 2},
        {30, 4096, "RC4", 2, 0, 16, 0, 0},
        {31, 4352, "MD5", 4, 0, 16, 0, 0},
        {33, 2176, "SHA224", 4, 0, 28, 0, 0},
        {36, 2560, "SHA512", 4, 0, 64, 0, 0},
        {37, 160, "DES_ECB_NOPAD", 1, 8, 8, 0, 32},
        {41, 4896, "DESEDE_3KEY_ECB_NOPAD", 1, 8, 24, 0, 32},
        {48, 2064, "AES256_CBC_NOPAD", 1, 16, 32, 0, 16},
        {49, 2688, "SM3", 4, 0, 32, 0, 0},
    };
    for (const Row& r : rows) {
        const cyt_cipher& c = t[r.row];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(c.id, r.id);
        EXPECT_STREQ(c.name, r.name);
        EXPECT_EQ(c.type, r.type);
        EXPECT_EQ(c.block_size, r.block);
        EXPECT_EQ(c.key_size, r.key);
        EXPECT_EQ(c.extend_size, r.extend);
        EXPECT_EQ(c.work_mode, r.mode);
    }

    // Whole-table rules: unique ids and names, no engine, built-in ids below 5000; a cipher's
    // id is its base plus its mode bit (SM4 and RC4 aside), its key size is that of its
    // base, padded ECB/CBC extend by one block, and every row's id finds the row itself.
    std::set<uint32_t> ids;
    std::set<std::string> names;
    for (uint32_t i = 0; i < n; i++) {
        const cyt_cipher& c = t[i];
        SCOPED_TRACE(c.name);
        // insert returns false in second when the value is already in the set, which is how a
        // duplicate is caught.
        EXPECT_TRUE(ids.insert(c.id).second);
        EXPECT_TRUE(names.insert(c.name).second);
        EXPECT_EQ(c.engine, nullptr);
        EXPECT_LT(c.id, 5000u);
        // Compares addresses, not contents: the lookup has to return this very row and no other
        // with the same id.
        EXPECT_EQ(cyt_find_cipher_by_id(c.id), &c);
        EXPECT_EQ(cyt_find_cipher_by_name(c.name), &c);
        // Leaves out the SM4 rows, whose ids lie below 128. For the others the low seven bits are
        // the mode: DES_CFB is 132 = 128 + 4, and its mode is 4.
        if (c.type == 1 && c.id >= 128) {
            EXPECT_EQ(c.id & 0x7F, c.work_mode);
            EXPECT_EQ(cyt_get_key_size(c.id), c.key_size);
            // The mask clears the mode bits, because the block size is asked for by base: 2050
            // becomes 2048, which gives 16.
            EXPECT_EQ(cyt_get_block_size(c.id & 0x1FFFFF80), c.block_size);
        }
        if (c.type == 1)
            EXPECT_EQ(c.extend_size, (c.work_mode == 1 || c.work_mode == 2) ? c.block_size : 0u);
        else
            EXPECT_EQ(c.extend_size, 0u);
    }
}

TEST(CipherLookup, ByIdAndName)
{
    EXPECT_EQ(cyt_find_cipher_by_id(0), nullptr);
    // 131 would be base 128 with mode 3, which has no row: an id must match as a whole, and a
    // known base is not enough.
    EXPECT_EQ(cyt_find_cipher_by_id(131), nullptr);
    EXPECT_EQ(cyt_find_cipher_by_id(4999), nullptr);
    EXPECT_EQ(cyt_find_cipher_by_id(5000), nullptr); // no plug-in loaded
    EXPECT_EQ(cyt_find_cipher_by_id(0xFFFFFFFF), nullptr);

    const cyt_cipher* c = cyt_find_cipher_by_name("des_cfb");
    ASSERT_NE(c, nullptr);
    // The result points into the built-in table itself and is not a copy, so callers own nothing.
    EXPECT_EQ(c, &zv_syscips[8]);
    EXPECT_EQ(c->id, 132u);
    EXPECT_EQ(cyt_find_cipher_by_name("Aes128_Cbc_NoPad")->id, 528u);
    // Whole-string comparisons: no trimming, no prefixes.
    EXPECT_EQ(cyt_find_cipher_by_name(" des_cfb "), nullptr);
    EXPECT_EQ(cyt_find_cipher_by_name("DES_CF"), nullptr);
    EXPECT_EQ(cyt_find_cipher_by_name("DES_CFBX"), nullptr);
    EXPECT_EQ(cyt_find_cipher_by_name(""), nullptr);
    EXPECT_EQ(cyt_find_cipher_by_name(nullptr), nullptr);
    // ASCII case only: a byte above 127 is no letter.
    EXPECT_EQ(cyt_find_cipher_by_name("RC\xC4"), nullptr);
}

TEST(CipherSizes, BlockAndKey)
{
    // The block size takes a base (a whole id is none); SM4 and RC4 have none here.
    const uint32_t blocks[][2] = {{128, 8},   {256, 8}, {4864, 8}, {512, 16}, {1024, 16},
                                  {2048, 16}, {64, 0},  {4096, 0}, {130, 0}};
    for (const auto& b : blocks)
        EXPECT_EQ(cyt_get_block_size(b[0]), b[1]) << b[0];
    // The key size takes a whole id and looks at its base.
    const uint32_t keys[][2] = {{132, 8},   {258, 16},  {514, 16}, {4096, 16}, {1025, 24},
                                {4872, 24}, {2064, 32}, {65, 0},   {2304, 0}};
    // For 4872 the mode 8 is dropped and base 4864 gives 24. An SM4 id such as 65 gives 0 here,
    // although its table row lists a key size of 16.
    for (const auto& k : keys)
        EXPECT_EQ(cyt_get_key_size(k[0]), k[1]) << k[0];
}

TEST(CipherSizes, CipherText)
{
    struct Case {
        uint32_t id, len, want;
    };
    // Padded ECB and CBC round up to the next full block and add a whole one when the length
    // already fits: with blocks of 8, 7 gives 8, 8 gives 16 and 0 gives 8. The other modes and RC4
    // keep the length, and the unpadded modes do so even for a length that is no multiple of the
    // block, such as 3 for id 80. Digests, bare bases and ids without a row give NONE. 0xFFFFFFF7
    // is the longest input of id 129 whose result still fits.
    const Case cases[] = {
        {132, 10, 10},   {129, 0, 8},     {129, 8, 16},
        {129, 7, 8},     {2050, 15, 16},  {2050, 16, 32},
        {65, 32, 48},    {65, 31, 32},    {66, 0, 16},
        {96, 32, 32},    {68, 5, 5},      {72, 5, 5},
        {80, 3, 3},      {4096, 5, 5},    {4865, 9, 16},
        {258, 24, 32},   {544, 15, 15},   {2304, 10, NONE},
        {4352, 1, NONE}, {2688, 1, NONE}, {0, 1, NONE},
        {67, 1, NONE},   {131, 1, NONE},  {4864, 1, NONE},
        {192, 4, NONE},  {5000, 1, NONE}, {129, 0xFFFFFFF7u, 0xFFFFFFF8u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cyt_get_cipher_text_size(c.id, c.len), c.want) << c.id << " " << c.len;

    // Sizes that would wrap around 32 bits are refused instead of coming out small.
    EXPECT_EQ(cyt_get_cipher_text_size(129, 0xFFFFFFF8u), NONE);
    EXPECT_EQ(cyt_get_cipher_text_size(2049, 0xFFFFFFFFu), NONE);
    EXPECT_EQ(cyt_get_cipher_text_size(65, 0xFFFFFFF0u), NONE);
    // A result above 2^31 is valid, so the sizes must be handled as unsigned.
    EXPECT_EQ(cyt_get_cipher_text_size(65, 0x80000000u), 0x80000010u);
}

TEST(CipherSizes, ColumnAndLob)
{
    // Three parts add up: DES_CBC turns 10 into 16, 'M' adds 4 and the SHA256 digest adds 32. A
    // hash id of 0 or a last argument of 0 leaves out its part.
    EXPECT_EQ(cyt_get_cipher_hash_col_size(130, 2304, 10, 'M'), 16u + 4 + 32);
    EXPECT_EQ(cyt_get_cipher_hash_col_size(130, 0, 10, 'M'), 20u);
    EXPECT_EQ(cyt_get_cipher_hash_col_size(130, 0, 10, 0), 16u);
    const uint32_t digests[][2] = {{2176, 28}, {2304, 32}, {2688, 32}, {2432, 48},
                                   {2560, 64}, {4352, 16}, {4608, 20}, {5001, 0}};
    // DES_CFB keeps the length at 10, so whatever goes beyond it is the digest. 5001 adds nothing,
    // as no plug-in is loaded here.
    for (const auto& d : digests)
        EXPECT_EQ(cyt_get_cipher_hash_col_size(132, d[0], 10, 0), 10u + d[1]) << d[0];
    // An unknown cipher has no column size, whatever is added to it.
    EXPECT_EQ(cyt_get_cipher_hash_col_size(2304, 2304, 10, 'M'), NONE);
    // RC4 keeps the length, but 0xFFFFFFF0 plus the 64 digest bytes passes 32 bits and would come
    // out as 48.
    EXPECT_EQ(cyt_get_cipher_hash_col_size(4096, 2560, 0xFFFFFFF0u, 0), NONE);

    // The first byte of the value tells the two forms apart: 0 for out of row and 1 for in row. A
    // null pointer is treated like out of row.
    const uint8_t out_of_row[1] = {0};
    const uint8_t in_row[1] = {1};
    // Out of row, neither the padding nor the digest counts; only the 4 bytes for 'M' are added.
    EXPECT_EQ(cyt_get_lob_size(130, 2304, 100, out_of_row, 0), 100u);
    EXPECT_EQ(cyt_get_lob_size(130, 2304, 100, out_of_row, 'M'), 104u);
    EXPECT_EQ(cyt_get_lob_size(130, 2304, 100, nullptr, 0), 100u);
    // In the row: 13 head bytes stay plain; the 87 behind them become 88 + 4 + 32.
    EXPECT_EQ(cyt_get_lob_size(130, 2304, 100, in_row, 'M'), 13u + 88 + 4 + 32);
    // With 13 bytes nothing lies behind the head, and DES_CFB adds nothing to an empty rest.
    EXPECT_EQ(cyt_get_lob_size(132, 0, 13, in_row, 0), 13u);
    EXPECT_EQ(cyt_get_lob_size(132, 0, 12, in_row, 0), NONE); // shorter than its own head
    EXPECT_EQ(cyt_get_lob_size(2304, 0, 100, in_row, 0), NONE);
    // The sum is checked out of row as well: 0xFFFFFFFE plus 4 does not fit.
    EXPECT_EQ(cyt_get_lob_size(130, 0, 0xFFFFFFFEu, out_of_row, 'M'), NONE);
}

TEST(CipherPredicates, ModesAndTypes)
{
    // Only type and work_mode are filled in below, so the answers must come from these two fields
    // and not from an id or a name.
    cyt_cipher c = {};
    // Types 1 and 2 encrypt and type 4 is a digest; type 3 is neither. Mode 68 takes a digest out
    // of the plain hashes but leaves it usable for authentication. Modes 16, 32 and 64 count as
    // unpadded, and 65 and 69 allow a key update.
    struct Case {
        uint8_t type, mode;
        int enc, hash, hash_auth, nopad, extkey, storekey, trans, update;
    };
    const Case cases[] = {
        {1, 1, 1, 0, 0, 0, 0, 0, 0, 0},  {1, 16, 1, 0, 0, 1, 0, 0, 0, 0}, {1, 32, 1, 0, 0, 1, 0, 0, 0, 0},
        {2, 0, 1, 0, 0, 0, 0, 0, 0, 0},  {4, 0, 0, 1, 1, 0, 0, 0, 0, 0},  {4, 68, 0, 0, 1, 0, 0, 0, 0, 0},
        {1, 64, 1, 0, 0, 1, 1, 0, 0, 0}, {1, 65, 1, 0, 0, 0, 0, 1, 0, 1}, {1, 66, 1, 0, 0, 0, 0, 0, 1, 0},
        {1, 69, 1, 0, 0, 0, 0, 0, 0, 1}, {3, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        c.type = k.type;
        c.work_mode = k.mode;
        // The casts matter: a uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << int(k.type) << "/" << int(k.mode));
        EXPECT_EQ(cyt_cipher_is_encrypt(&c), k.enc);
        EXPECT_EQ(cyt_cipher_is_hash(&c), k.hash);
        EXPECT_EQ(cyt_cipher_is_hash_auth(&c), k.hash_auth);
        EXPECT_EQ(cyt_cipher_is_nopad(&c), k.nopad);
        EXPECT_EQ(cyt_cipher_is_extkey(&c), k.extkey);
        EXPECT_EQ(cyt_cipher_is_storekey(&c), k.storekey);
        EXPECT_EQ(cyt_cipher_is_trans(&c), k.trans);
        EXPECT_EQ(cyt_check_update_key(&c), k.update);
        // The second argument is a filter: 1 lets only unpadded ciphers pass, 2 only the others,
        // and 0 and 3 let both through.
        EXPECT_EQ(cyt_is_valid_on_pad(&c, 1), k.nopad);
        EXPECT_EQ(cyt_is_valid_on_pad(&c, 2), !k.nopad);
        EXPECT_EQ(cyt_is_valid_on_pad(&c, 0), 1);
        EXPECT_EQ(cyt_is_valid_on_pad(&c, 3), 1);
    }
    // A null row is answered with 0 and not read.
    EXPECT_EQ(cyt_cipher_is_encrypt(nullptr), 0);
    // The word matches in either case but is not trimmed, unlike the names in the checks below.
    EXPECT_EQ(cyt_is_hash_inner("inner"), 1);
    EXPECT_EQ(cyt_is_hash_inner("INNER"), 1);
    EXPECT_EQ(cyt_is_hash_inner(" INNER"), 0);
    EXPECT_EQ(cyt_is_hash_inner(nullptr), 0);
}

TEST(CipherNames, WorkModeTexts)
{
    // The low eight bits decide: 0x101 is read as 1 and 0x1240 as 0x40, or 64. Masking with seven
    // bits, as is done for ids, would turn 0x81 into ECB.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "DEFAULT"},    {1, "ECB"},        {2, "CBC"},         {4, "CFB"},      {8, "OFB"},
        {16, "CBC_NOPAD"}, {32, "ECB_NOPAD"}, {64, "EXTKEY"},     {65, "SPECIAL"}, {66, "SPECIAL"},
        {67, "KEY_ID"},    {68, "SPECIAL"},   {69, "SPECIAL"},    {70, "UNKNOWN"}, {3, "UNKNOWN"},
        {0x101, "ECB"},    {0xFF, "UNKNOWN"}, {0x1240, "EXTKEY"},   {0x81, "UNKNOWN"}, // bit 7 counts
    };
    for (const auto& [mode, text] : cases)
        EXPECT_STREQ(cyt_get_work_mode(mode), text) << mode;
}

TEST(CipherNames, EncryptNameChecks)
{
    int32_t id = -1, ext = -1;
    // The name is trimmed and matched in either case. The second argument is the key length at
    // hand, which must reach the cipher's key size: 8 is enough for DES, 7 is not.
    EXPECT_EQ(cyt_check_encrypt_name("  des_cfb  ", 8, &id), 1);
    EXPECT_EQ(id, 132);
    EXPECT_EQ(cyt_check_encrypt_name("des_cfb", 7, &id), 0); // key too short
    EXPECT_EQ(cyt_check_encrypt_name("AES256_CBC", 32, &id), 1);
    EXPECT_EQ(id, 2050);
    EXPECT_EQ(cyt_check_encrypt_name("AES256_CBC", 31, &id), 0);

    EXPECT_EQ(cyt_check_encrypt_name("AES128_CBC_NOPAD", 16, &id), 0);
    // Cleared after the refused call, so that the 528 below can only come from the next one.
    id = -1;
    // The plain check refuses unpadded ciphers; this variant accepts them when its last argument
    // is 1. It also returns the row's extend size, 0 here and 16 for the padded AES128_CBC.
    EXPECT_EQ(cyt_check_encrypt_name_low("AES128_CBC_NOPAD", 16, &id, &ext, 1), 1);
    EXPECT_EQ(id, 528);
    EXPECT_EQ(ext, 0);
    EXPECT_EQ(cyt_check_encrypt_name_low("AES128_CBC", 16, &id, &ext, 0), 1);
    EXPECT_EQ(ext, 16);

    EXPECT_EQ(cyt_check_encrypt_name("SHA256", 64, &id), 0); // a digest is no cipher
    EXPECT_EQ(cyt_check_encrypt_name("RC4", 16, &id), 1);
    EXPECT_EQ(cyt_check_encrypt_name(nullptr, 64, &id), 0);
    EXPECT_EQ(cyt_check_encrypt_name("   ", 64, &id), 0);
    EXPECT_EQ(cyt_check_encrypt_name("", 64, &id), 0);
    // The tab stands inside the name, where trimming does not reach, so no row matches.
    EXPECT_EQ(cyt_check_encrypt_name("DES\tCFB", 64, &id), 0);

    // Length limits: up to 255 raw bytes, then at most 128 once trimmed.
    std::string padded = std::string(120, ' ') + "DES_CFB" + std::string(128, ' '); // 255 bytes
    ASSERT_EQ(padded.size(), 255u);
    EXPECT_EQ(cyt_check_encrypt_name(padded.c_str(), 8, &id), 1);
    // One more blank makes 256 raw bytes. The name is refused although it would trim down to
    // DES_CFB.
    EXPECT_EQ(cyt_check_encrypt_name((padded + " ").c_str(), 8, &id), 0);
    EXPECT_EQ(cyt_check_encrypt_name(std::string(129, 'A').c_str(), 8, &id), 0);
    EXPECT_EQ(cyt_check_encrypt_name(std::string(5000, 'A').c_str(), 8, &id), 0);

    EXPECT_EQ(cyt_check_external_encrypt_name(" AES192_OFB ", 24, &id), 1);
    EXPECT_EQ(id, 1032);
    // The external check is stricter than the plain one: besides digests and short keys it refuses
    // unpadded ciphers, and the registry test below adds key-update and transparent modes.
    EXPECT_EQ(cyt_check_external_encrypt_name("AES192_ECB_NOPAD", 24, &id), 0);
    EXPECT_EQ(cyt_check_external_encrypt_name("AES192_OFB", 23, &id), 0);
    EXPECT_EQ(cyt_check_external_encrypt_name("MD5", 64, &id), 0);
}

TEST(CipherNames, HashNameChecks)
{
    int32_t id = -1, len = -1;
    // The second argument is the room for the digest: 48 bytes are just enough for SHA384, 47 are
    // not. Both the id and the digest length are returned.
    EXPECT_EQ(cyt_check_hash_name(" sha384 ", 48, &id, &len), 1);
    EXPECT_EQ(id, 2432);
    EXPECT_EQ(len, 48);
    EXPECT_EQ(cyt_check_hash_name("SHA384", 47, &id, &len), 0);
    EXPECT_EQ(cyt_check_hash_name("SM3", 32, &id, &len), 1);
    EXPECT_EQ(id, 2688);
    EXPECT_EQ(cyt_check_hash_name("DES_CBC", 64, &id, &len), 0);
    EXPECT_EQ(cyt_check_hash_name(std::string(256, ' ').c_str(), 64, &id, &len), 0);
    EXPECT_EQ(cyt_check_hash_name(nullptr, 64, &id, &len), 0);
}

// Calls one of the list functions with room for 300 names and returns what it wrote. Each buffer
// holds the longest name, 128 bytes, plus the terminator, and is filled with 'x' first so that a
// missing terminator would show. The buffers are static and shared between calls, so the names are
// copied into strings before returning.
std::vector<std::string> names_of(void (*fn)(uint16_t*, char**, uint32_t), uint32_t arg)
{
    static char bufs[300][129];
    char* ptrs[300];
    for (int i = 0; i < 300; i++) {
        ptrs[i] = bufs[i];
        memset(bufs[i], 'x', sizeof bufs[i]);
    }
    // The function must set the count, not add to it; an untouched 0xBEEF would show as far too
    // many names.
    uint16_t n = 0xBEEF;
    fn(&n, ptrs, arg);
    std::vector<std::string> out;
    // The second limit keeps the loop inside the buffers if the count comes back wrong.
    for (uint16_t i = 0; i < n && i < 300; i++)
        out.emplace_back(bufs[i]);
    return out;
}

TEST(CipherNames, Lists)
{
    // The argument packs two numbers: the low 16 bits choose the list, the high 16 bits the
    // padding. List 0 is the built-in table, 1 the plug-in rows and 2 both; other values are
    // empty.
    EXPECT_EQ(cyt_get_list_flag(0x00020001u), 1u);
    EXPECT_EQ(cyt_get_pad_flag(0x00020001u), 2u);
    EXPECT_EQ(dll_cyt_lst_len(0), 50u);
    EXPECT_EQ(dll_cyt_lst_len(1), 0u);
    EXPECT_EQ(dll_cyt_lst_len(2), 50u);
    EXPECT_EQ(dll_cyt_lst_len(3), 0u);

    auto all = names_of(dll_cyt_get_cipher_name, 0);
    ASSERT_EQ(all.size(), 43u); // 50 rows less the 7 digests
    EXPECT_EQ(all.front(), "SM4_ECB");
    EXPECT_EQ(all[30], "RC4");
    EXPECT_EQ(all[31], "DES_ECB_NOPAD"); // table order continues behind the digests
    EXPECT_EQ(all.back(), "AES256_CBC_NOPAD");

    // Padding 1 in the high half selects the unpadded ciphers and 2 the rest. 14 and 29 add up to
    // the 43 of the unfiltered list.
    auto nopad = names_of(dll_cyt_get_cipher_name, 0x00010000u);
    ASSERT_EQ(nopad.size(), 14u);
    EXPECT_EQ(nopad[0], "SM4_ECB_NOPAD");
    EXPECT_EQ(nopad[1], "SM4_CBC_NOPAD");
    auto padded = names_of(dll_cyt_get_cipher_name, 0x00020000u);
    EXPECT_EQ(padded.size(), 29u);
    EXPECT_EQ(names_of(dll_cyt_get_cipher_name, 1).size(), 0u);
    EXPECT_EQ(names_of(dll_cyt_get_cipher_name, 2).size(), 43u);
    EXPECT_EQ(names_of(dll_cyt_get_cipher_name, 7).size(), 0u);

    auto hashes = names_of(dll_cyt_get_hash_name, 0);
    const std::vector<std::string> want = {"MD5", "SHA1", "SHA224", "SHA256", "SHA384", "SHA512", "SM3"};
    EXPECT_EQ(hashes, want);
    EXPECT_EQ(names_of(dll_cyt_get_hash_name, 1).size(), 0u);

    uint16_t n = 7;
    // Without an array for the names nothing can be written, so the count is set to 0 instead of
    // being left at 7.
    dll_cyt_get_cipher_name(&n, nullptr, 0);
    EXPECT_EQ(n, 0u);
}

// ---- plug-in rows: a registry filled by hand as the plug-in loader fills it ----

int fake_text_size(uint32_t id, void*, uint32_t len)
{
    return static_cast<int>(len + id - 5000);
}

// Fills the global registry by hand and empties it after each test. Since the registry is shared
// by the whole program, rows left behind would turn up in the other catalogue tests, which expect
// no plug-in.
class Registry : public testing::Test {
  protected:
    void TearDown() override
    {
        rvi::crypto::external_ciphers_clear();
        EXPECT_EQ(zv_external_ciphers.loaded, 0);
        EXPECT_EQ(zv_external_ciphers.cipher_first, nullptr);
        EXPECT_EQ(zv_external_ciphers.engine_count, 0u);
    }

    // Appends a node to one of the registry's doubly linked lists.
    template <typename Node, typename Item>
    static void append(Node*& first, Node*& last, uint32_t& count, Item* item)
    {
        auto* node = static_cast<Node*>(calloc(1, sizeof(Node)));
        // Engine nodes and cipher nodes name their payload differently. The choice is made at
        // compile time, so a node type needs only the member that is used.
        if constexpr (std::is_same_v<Item, crypto_engine>)
            node->engine = item;
        else
            node->cipher = item;
        // Links back to the old last node before last moves on. In an empty list last is null, and
        // the new node becomes first as well.
        node->prev = last;
        if (last != nullptr)
            last->next = node;
        else
            first = node;
        last = node;
        count++;
    }

    crypto_engine* add_engine(const char* name)
    {
        auto* e = static_cast<crypto_engine*>(calloc(1, sizeof(crypto_engine)));
        e->name = name;
        e->cipher_get_cipher_text_size = fake_text_size;
        cyt_external_ciphers& r = zv_external_ciphers;
        append(r.engine_first, r.engine_last, r.engine_count, e);
        // Without this flag the lookups ignore the registry, however many rows it holds.
        r.loaded = 1;
        return e;
    }

    void add_cipher(crypto_engine* e, uint32_t id, const char* name, uint8_t type, uint32_t key, uint8_t mode)
    {
        // Each row gets block size 16 and extend size 0. It keeps the pointer to name and not a
        // copy, so the text has to stay valid as long as the row is looked up.
        auto* c = static_cast<cyt_cipher*>(calloc(1, sizeof(cyt_cipher)));
        *c = cyt_cipher{id, name, type, 16, key, 0, mode, e};
        cyt_external_ciphers& r = zv_external_ciphers;
        append(r.cipher_first, r.cipher_last, r.cipher_count, c);
    }
};

TEST_F(Registry, PluginRowsJoinTheCatalogue)
{
    crypto_engine* e = add_engine("vendor");
    add_cipher(e, 5001, "Vendor_Block", 1, 16, 2);
    add_cipher(e, 5002, "Vendor_Hash", 4, 40, 0);
    add_cipher(e, 5003, "Vendor_Auth", 4, 32, 68);
    add_cipher(e, 5004, "Vendor_Trans", 1, 16, 66);
    add_cipher(e, 5005, "Vendor_Nopad", 1, 16, 64);
    add_cipher(e, 5006, "AES128_CBC", 1, 16, 2); // a clash the loader would refuse: built-in wins

    EXPECT_EQ(cyt_get_external_ciphers(), &zv_external_ciphers);
    EXPECT_EQ(cyp_get_external_ciphers(), &zv_external_ciphers);
    ASSERT_NE(cyt_find_cipher_by_id(5001), nullptr);
    EXPECT_STREQ(cyt_find_cipher_by_id(5001)->name, "Vendor_Block");
    EXPECT_EQ(cyt_find_cipher_by_name("VENDOR_HASH")->id, 5002u);
    // Row 5006 has the same name, but the built-in table is searched first and gives 514.
    EXPECT_EQ(cyt_find_cipher_by_name("aes128_cbc")->id, 514u);
    EXPECT_EQ(cyt_find_cipher_by_id(5100), nullptr);

    EXPECT_EQ(cyt_get_cipher_text_size(5001, 10), 11u);
    // Row 5003 is a digest, yet it has a text size: for plug-in ids the engine answers, and the
    // type is not asked.
    EXPECT_EQ(cyt_get_cipher_text_size(5003, 10), 13u);
    EXPECT_EQ(cyt_get_cipher_hash_col_size(5001, 5002, 10, 'M'), 11u + 4 + 40);

    int32_t id = 0;
    EXPECT_EQ(cyt_check_encrypt_name(" vendor_block ", 16, &id), 1);
    EXPECT_EQ(id, 5001);
    EXPECT_EQ(cyt_check_external_encrypt_name("Vendor_Block", 16, &id), 1);
    // Transparent mode 66 and mode 64, which counts as unpadded, are refused although the key is
    // long enough.
    EXPECT_EQ(cyt_check_external_encrypt_name("Vendor_Trans", 16, &id), 0);
    EXPECT_EQ(cyt_check_external_encrypt_name("Vendor_Nopad", 16, &id), 0);
    int32_t len = 0;
    EXPECT_EQ(cyt_check_hash_name("Vendor_Hash", 40, &id, &len), 1);
    EXPECT_EQ(len, 40);
    EXPECT_EQ(cyt_check_hash_name("Vendor_Auth", 40, &id, &len), 0); // reserved for passwords

    EXPECT_EQ(dll_cyt_lst_len(1), 6u);
    // The length counts rows of each type, 50 built-in and 6 from the plug-in, while the name
    // lists below leave some out.
    EXPECT_EQ(dll_cyt_lst_len(2), 56u);
    auto ext = names_of(dll_cyt_get_cipher_name, 1);
    // The two digests are missing, while the row with the clashing name is listed: the lists do
    // not look for duplicates.
    const std::vector<std::string> want_ext = {"Vendor_Block", "Vendor_Trans", "Vendor_Nopad", "AES128_CBC"};
    EXPECT_EQ(ext, want_ext);
    auto ext_nopad = names_of(dll_cyt_get_cipher_name, 0x00010001u);
    EXPECT_EQ(ext_nopad, std::vector<std::string>{"Vendor_Nopad"});
    // 43 built-in ciphers and 4 from the plug-in.
    EXPECT_EQ(names_of(dll_cyt_get_cipher_name, 2).size(), 47u);
    EXPECT_EQ(names_of(dll_cyt_get_hash_name, 1), std::vector<std::string>{"Vendor_Hash"});
    // The seven built-in digests and Vendor_Hash; Vendor_Auth has mode 68 and is left out.
    EXPECT_EQ(names_of(dll_cyt_get_hash_name, 2).size(), 8u);

    // Here the password digest is found, by name and in either case. The second argument is the id
    // returned when nothing fits.
    EXPECT_EQ(cyt_get_user_pwd_def_hash_id("vendor_auth", 0), 5003);

    // The registry's flag gates every plug-in lookup.
    zv_external_ciphers.loaded = 0;
    EXPECT_EQ(cyt_find_cipher_by_id(5001), nullptr);
    EXPECT_EQ(cyt_get_cipher_text_size(5001, 10), NONE);
    EXPECT_EQ(names_of(dll_cyt_get_cipher_name, 1).size(), 0u);
    // Set again because the rows added below would otherwise not be found.
    zv_external_ciphers.loaded = 1;

    // The first plug-in id, a name of the longest length, a key-update cipher, and the
    // largest password digest.
    const std::string long_name(128, 'L');
    add_cipher(e, 5000, "Vendor_First", 4, 24, 0);
    add_cipher(e, 5007, long_name.c_str(), 1, 16, 2);
    add_cipher(e, 5008, "Vendor_Update", 1, 16, 65);
    add_cipher(e, 5009, "Vendor_Auth256", 4, 256, 68);
    add_cipher(e, 5010, "Vendor_Auth257", 4, 257, 68);
    ASSERT_NE(cyt_find_cipher_by_id(5000), nullptr);
    EXPECT_EQ(cyt_get_cipher_hash_col_size(132, 5000, 10, 0), 10u + 24);
    // 128 bytes is the upper limit for a trimmed name, so this one is still accepted.
    EXPECT_EQ(cyt_check_encrypt_name(long_name.c_str(), 16, &id), 1);
    EXPECT_EQ(id, 5007);
    auto with_long = names_of(dll_cyt_get_cipher_name, 1);
    // Shows that the longest name comes through the list whole, filling its 129-byte buffer
    // together with the terminator.
    EXPECT_NE(std::find(with_long.begin(), with_long.end(), long_name), with_long.end());
    EXPECT_EQ(cyt_check_encrypt_name("Vendor_Update", 16, &id), 1);
    // Mode 65 passes the plain check but not the external one.
    EXPECT_EQ(cyt_check_external_encrypt_name("Vendor_Update", 16, &id), 0);
    EXPECT_EQ(cyt_get_user_pwd_def_hash_id("Vendor_Auth256", 0), 5009);
    // A digest of 257 bytes is over the limit of 256, so the fallback 7 comes back.
    EXPECT_EQ(cyt_get_user_pwd_def_hash_id("Vendor_Auth257", 7), 7);
}

TEST_F(Registry, PluginWithoutTextSizeHasNone)
{
    crypto_engine* e = add_engine(nullptr);
    // An engine may come without this function. The size is then NONE, and the null pointer must
    // not be called.
    e->cipher_get_cipher_text_size = nullptr;
    add_cipher(e, 6000, "Bare", 1, 16, 2);
    EXPECT_EQ(cyt_get_cipher_text_size(6000, 10), NONE);
}

} // namespace

}  // namespace rvi_t_cipher_test
