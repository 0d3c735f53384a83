// Validators of user-typed texts: BFILE locators, LOB data-file references,
// addresses, names and password rules.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/mbtext.h"
#include "util/validate.h"

// No result is checked, so a failure shows only as a crash or sanitizer report. The input goes in
// first as counted bytes in an exactly sized block, then as text cut at its first NUL, then as
// wide text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char* exact = static_cast<char*>(malloc(size ? size : 1));
    memcpy(exact, data, size);
    uint32_t len = static_cast<uint32_t>(size);
    int empty = 0;
    utl_is_valid_bfile_str(exact, &len, &empty);
    char dir[129], file[257];
    int32_t id = 0;
    utl_get_bfile_info(exact, static_cast<uint32_t>(size), dir, file, &id);
    // The cast to 16 bits would wrap a larger size: 65537 would become 1.
    if (size <= 0xFFFF) {
        uint16_t l16 = static_cast<uint16_t>(size);
        utl_trunc_bfile_id(exact, &l16);
        // The length went in by address, so it is set again for the second call.
        l16 = static_cast<uint16_t>(size);
        utl_trunc_bfile_id_ex(exact, &l16);
    }
    free(exact);

    std::string t(reinterpret_cast<const char*>(data), size);
    t = t.c_str();
    uint64_t off = 0;
    int64_t length = 0;
    utl_lob_get_info(t.c_str(), file, &off, &length);
    // The callee gets a writable buffer; the copy keeps t intact for the validators below.
    std::string m = t;
    utl_lob_get_info_db2(m.data(), file, &off, &length);
    utl_ip_is_valid(t.c_str());
    utl_is_valid_domain_name(t.c_str());
    utl_is_valid_db_or_ins_name(t.c_str());
    pwd_policy_check("user", t.c_str(), 31, 8);
    passwd_policy_check_classes(t.c_str());

    // Wide texts: an even-sized copy with two zero bytes added.
    std::string w(reinterpret_cast<const char*>(data), size & ~size_t{1});
    w.append(2, '\0');
    zv_mb_len(w.data(), 1);
    // With its implicit terminator the literal is four bytes: a low-byte-first two-byte A and a
    // two-byte zero.
    zv_mb_stricmp(w.data(), "A\0\0", 1);
    return 0;
}
