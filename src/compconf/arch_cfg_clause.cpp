/* The option list of an archive statement turned into a destination record, and the
 * archive information body that carries a node's local and remote archive directories to
 * its peers (written here, checked on the receiving side). */
#include "compconf/arch_cfg.h"
#include "util/ascii.h"

#include "compconf/arch_cfg_internal.h"
#include "compconf/cfg_bytes.h"
#include "mem/mem2_pool.h"
#include "params/ini_other.h"
#include "params/ini_page.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/str.h"

#include <string.h>
#include <strings.h>

namespace {

using rvi::compconf::copy_bounded;

// Size in bytes of the length field in front of an information body. arch_cfg_info_len_calc and
// arch_cfg_info_encode both count it, but the value stored in the field leaves it out.
constexpr uint32_t kLenField = 4;

/* An unsigned integer text with base prefixes (no sign); false beyond 32 bits. */
bool plain_number(char* text, uint32_t* out)
{
    if (ini_is_integer(text) == 0)
        return false;
    // Parsed at 64 bits so that a value past 32 bits is seen and refused: 4294967296 fails here
    // instead of wrapping to 0.
    uint64_t v = 0;
    if (ini_str_to_uint(text, INI_NUM_AUTO, &v) != INI_NUM_OK || v > UINT32_MAX)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

/* The signed form: an optional "+" skipped, a "-" refused, then a plain number. */
bool signed_number(char* text, uint32_t* out)
{
    if (text[0] == '-')
        return false;
    return plain_number(text[0] == '+' ? text + 1 : text, out);
}

struct ClauseType {
    const char* name;
    uint16_t type;
};

const ClauseType kClauseTypes[] = {
    {"REALTIME", ARCH_TYPE_REALTIME}, {"ASYNC", ARCH_TYPE_ASYNC},     {"SYNC", ARCH_TYPE_SYNC},
    {"LOCAL", ARCH_TYPE_LOCAL},       {"TIMELY", ARCH_TYPE_TIMELY},   {"REMOTE", ARCH_TYPE_REMOTE},
    {"RAFT", ARCH_TYPE_RAFT},         {"LEARNER", ARCH_TYPE_LEARNER}, {"SUBSCRIBE", ARCH_TYPE_SUBSCRIBE},
};

/* Options that take a number in the signed form into one field without further checks. */
struct NumberOption {
    const char* name;
    // A pointer to member, so one loop in apply_item serves every option of the table; adding a
    // plain numeric option takes only a new row.
    uint32_t arch_cfg::*field;
    uint32_t mask; // the bits kept
    uint16_t flag;
};

const NumberOption kNumberOptions[] = {
    {"FILE_SIZE", &arch_cfg::file_size, 0xFFFF, ARCH_CHG_FILE_SIZE},
    {"SPACE_LIMIT", &arch_cfg::space_limit, 0xFFFFFFFF, ARCH_CHG_SPACE_LIMIT},
    {"ARCH_FLUSH_BUF_SIZE", &arch_cfg::flush_buf_size, 0xFFFFFFFF, ARCH_CHG_OTHER},
    {"ARCH_SEND_DELAY", &arch_cfg::send_delay, 0xFFFF, ARCH_CHG_SEND_DELAY},
};

/* One NAME=VALUE item applied to the record. */
int32_t apply_item(const char* name, char* value, arch_cfg* a, char* dest, uint16_t* flags, uint32_t* vote)
{
    uint32_t v = 0;
    // TYPE and DEST raise no change flag, unlike the other options. A repeated option overwrites
    // the earlier one, so the last one in the text wins.
    if (utl_ascii_casecmp(name, "TYPE") == 0) {
        for (const ClauseType& t : kClauseTypes) {
            if (utl_ascii_casecmp(value, t.name) == 0) {
                a->type = t.type;
                return 0;
            }
        }
        return ARCH_ERR_TYPE;
    }
    if (utl_ascii_casecmp(name, "DEST") == 0) {
        // The text goes to the caller's buffer, not into the record: its limit of 272 characters
        // is larger than the 256 that dest_text holds.
        if (strlen(value) > ARCH_CLAUSE_DEST_MAX)
            return ARCH_ERR_TOO_LONG;
        copy_bounded(dest, value, ARCH_CLAUSE_DEST_MAX);
        return 0;
    }
    if (utl_ascii_casecmp(name, "INCOMING_PATH") == 0) {
        if (strlen(value) > ARCH_DEST_MAX)
            return ARCH_ERR_TOO_LONG;
        // ARCH_TIMER_NAME writes the same field, so when a clause gives both, the later item
        // stays.
        copy_bounded(a->timer_or_inst_name, value, ARCH_DEST_MAX);
        *flags |= ARCH_CHG_OTHER;
        return 0;
    }
    for (const NumberOption& o : kNumberOptions) {
        if (utl_ascii_casecmp(name, o.name) != 0)
            continue;
        if (!signed_number(value, &v))
            return ARCH_ERR_NUMBER;
        // Bits outside the mask are dropped without an error: with 0xFFFF, 65600 is stored as 64.
        a->*(o.field) = v & o.mask;
        *flags |= o.flag;
        return 0;
    }
    if (utl_ascii_casecmp(name, "ARCH_RECOVER_TIME") == 0) {
        if (!signed_number(value, &v))
            return ARCH_ERR_NUMBER;
        if (v < 1 || v > 86400)
            return ARCH_ERR_RANGE;
        a->recover_time = v;
        *flags |= ARCH_CHG_RECOVER_TIME;
        return 0;
    }
    if (utl_ascii_casecmp(name, "HANG_FLAG") == 0) {
        // The sign is left out of the length test, so "+1" passes while "12" is refused for having
        // two digits.
        const char* digits = value[0] == '+' ? value + 1 : value;
        if (strlen(digits) > 1 || !signed_number(value, &v))
            return ARCH_ERR_HANG_FLAG;
        a->hang_flag = static_cast<uint16_t>(v);
        *flags |= ARCH_CHG_OTHER;
        return 0;
    }
    if (utl_ascii_casecmp(name, "ARCH_TIMER_NAME") == 0) {
        // The limit is stricter than the field's own room: 127 characters are accepted and 128 are
        // refused.
        if (strlen(value) >= ARCH_NAME_MAX)
            return ARCH_ERR_TIMER_LONG;
        copy_bounded(a->timer_or_inst_name, value, ARCH_DEST_MAX);
        *flags |= ARCH_CHG_OTHER;
        return 0;
    }
    if (utl_ascii_casecmp(name, "RAFT_VOTE_INTERVAL") == 0) {
        if (!plain_number(value, &v))
            return ARCH_ERR_NUMBER;
        // The lower bound depends on the heartbeat interval already in the process record: with
        // 3000 there, 5000 is refused and 6000 accepted. Doubling in 64 bits keeps a large
        // interval from wrapping to a small bound. A value of 0 skips all the bounds.
        uint64_t twice_hb = 2ull * arch_cfg_sys_get_raft_hb_interval();
        if (v != 0 && (v < 10 || v > 3600000 || v < twice_hb))
            return ARCH_ERR_RANGE;
        *vote = v;
        *flags |= ARCH_CHG_VOTE_INTERVAL;
        return 0;
    }
    if (utl_ascii_casecmp(name, "WAIT_APPLY") == 0 || utl_ascii_casecmp(name, "ARCH_FAILOVER") == 0) {
        bool wait = utl_ascii_casecmp(name, "WAIT_APPLY") == 0;
        if (!plain_number(value, &v))
            return ARCH_ERR_NUMBER;
        if (wait) {
            a->wait_apply = v;
            *flags |= ARCH_CHG_OTHER;
        } else {
            a->failover = v;
            *flags |= ARCH_CHG_FAILOVER;
        }
        // The field and its flag are already set when a value above 1 is refused, so after an
        // error the record must not be used.
        return v > 1 ? ARCH_ERR_RANGE : 0;
    }
    if (utl_ascii_casecmp(name, "ARCH_SUBSCRIBE_MODE") == 0 || utl_ascii_casecmp(name, "ARCH_THRESHOLD_PER_SECOND") == 0) {
        bool mode = utl_ascii_casecmp(name, "ARCH_SUBSCRIBE_MODE") == 0;
        if (!signed_number(value, &v))
            return ARCH_ERR_NUMBER;
        if (mode) {
            a->subscribe_mode = v & 0xFFFF;
            *flags |= ARCH_CHG_SUBSCRIBE_MODE;
        } else {
            a->threshold_per_second = v & 0xFFFF;
            *flags |= ARCH_CHG_THRESHOLD;
        }
        // The type is filled in only when no earlier item set one; a TYPE item later in the clause
        // still replaces it.
        if (a->type == ARCH_TYPE_NONE)
            a->type = ARCH_TYPE_SUBSCRIBE;
        return 0;
    }
    return ARCH_ERR_OPTION;
}

// The one filter used by both the length calculation and the encoder. They must select the same
// destinations, or the calculated size no longer matches what is written.
bool carried(const arch_cfg* a)
{
    return a->type == ARCH_TYPE_LOCAL || a->type == ARCH_TYPE_REMOTE;
}

// The name sent along with a directory: a REMOTE destination uses its own text, a LOCAL one this
// instance's name, or an empty string when there is none.
const char* name_of(const arch_cfg* a)
{
    if (a->type == ARCH_TYPE_REMOTE)
        return a->timer_or_inst_name;
    const char* self = ini_get_instance_name();
    return self != nullptr ? self : "";
}

size_t name_len(const arch_cfg* a)
{
    // Cut at 128 characters because the source field may hold 256, while walk_body refuses a name
    // longer than ARCH_NAME_MAX.
    return strnlen(name_of(a), ARCH_NAME_MAX);
}

/* One received entry. */
struct Entry {
    char path[ARCH_DEST_MAX + 1];
    char name[ARCH_NAME_MAX + 1];
};

/* Walks the body once: the number of entries, or -974 for an entry that runs past the end
 * or is longer than its field; with entries, fills them. */
int32_t walk_body(const unsigned char* body, uint32_t len, bool with_names, Entry* out)
{
    rvi::compconf::ByteReader r{body, body + len};
    Entry scratch;
    int32_t n = 0;
    while (r.p < r.end) {
        // Without an output array each entry is read into the same scratch space, so the first
        // pass checks and counts without allocating.
        Entry* e = out != nullptr ? &out[n] : &scratch;
        uint16_t plen = r.u16();
        if (!r.text(e->path, plen, ARCH_DEST_MAX))
            return ARCH_ERR_REMOTE_MISMATCH;
        e->name[0] = '\0';
        if (with_names) {
            uint16_t nlen = r.u16();
            if (!r.text(e->name, nlen, ARCH_NAME_MAX))
                return ARCH_ERR_REMOTE_MISMATCH;
        }
        n++;
    }
    return n;
}

// Each remote destination here must appear among the received entries, with the path matched
// exactly and the name without regard to case. Received entries that match nothing are ignored.
// With n at 0, a single remote destination is enough for a mismatch.
int32_t check_with_names(void* mem, const Entry* got, int32_t n)
{
    arch_node_list remote{};
    int32_t rc = arch_cfg_get_all_remote_dest(mem, &remote);
    if (rc < 0)
        return rc;
    for (arch_remote_node* r = static_cast<arch_remote_node*>(remote.first); r != nullptr && rc == 0;
         r = r->next) {
        bool found = false;
        for (int32_t i = 0; i < n && !found; i++)
            found = strcmp(got[i].path, r->path) == 0 && utl_ascii_casecmp(got[i].name, r->name) == 0;
        if (!found)
            rc = ARCH_ERR_REMOTE_MISMATCH;
    }
    arch_cfg_free_dest_list(mem, &remote, 1);
    return rc;
}

// The opposite test to check_with_names: here a match is the error, since a received path equal to
// one of this node's local or remote directories means that both would use the same directory.
int32_t check_without_names(void* mem, const Entry* got, int32_t n)
{
    if (ini_get_value(nullptr, INI_P_QSC_NODE) > 1)
        return ARCH_ERR_REMOTE_MISMATCH;
    arch_node_list mine{};
    int32_t rc = arch_cfg_get_all_local_and_remote_dest(mem, &mine, 0, 0);
    if (rc < 0)
        return rc;
    for (arch_path_node* p = static_cast<arch_path_node*>(mine.first); p != nullptr && rc == 0; p = p->next) {
        for (int32_t i = 0; i < n && rc == 0; i++) {
            if (strcmp(got[i].path, p->path) == 0)
                rc = ARCH_ERR_SAME_DIR;
        }
    }
    arch_cfg_free_dest_list(mem, &mine, 0);
    return rc;
}

} // namespace

extern "C" {

// Cuts the text in place by writing terminators over each "=" and ",", so the caller needs a
// writable copy. Flags are only added to *flags, which must therefore be initialised beforehand,
// and dest stays untouched when the clause has no DEST. Items are applied as they are met, so an
// error leaves the earlier ones in the record.
int32_t arch_cfg_parse_sql(char* text, arch_cfg* arch, char* dest, uint16_t* flags, uint32_t* vote_interval)
{
    *vote_interval = ARCH_UNSET_U32;
    arch_init(arch, "");
    if (text == nullptr || text[0] == '\0')
        return ARCH_ERR_CLAUSE;
    char* rest = text;
    for (;;) {
        // Both separators are looked up before either is overwritten; a terminator written over
        // "=" first would hide the comma from strchr.
        char* comma = strchr(rest, ',');
        char* eq = strchr(rest, '=');
        // An "=" beyond the comma belongs to the next item, so "TYPE,DEST=/a" is refused. Only the
        // first "=" splits an item, so a value may contain more of them, but never a comma.
        if (eq == nullptr || eq == rest || (comma != nullptr && eq > comma))
            return ARCH_ERR_CLAUSE;
        *eq = '\0';
        if (comma != nullptr)
            *comma = '\0';
        char* name = rest;
        char* value = eq + 1;
        utl_trim_lr_space(&name);
        utl_trim_lr_space(&value);
        if (name[0] == '\0' || value[0] == '\0')
            return ARCH_ERR_CLAUSE;
        int32_t rc = apply_item(name, value, arch, dest, flags, vote_interval);
        if (rc < 0)
            return rc;
        if (comma == nullptr)
            break;
        rest = comma + 1;
        // A trailing comma is an error, not an empty last item.
        if (rest[0] == '\0')
            return ARCH_ERR_CLAUSE;
    }
    // Done after the loop because TYPE may follow ARCH_SEND_DELAY in the clause, and the final
    // type decides.
    if (arch->type != ARCH_TYPE_SUBSCRIBE && (*flags & ARCH_CHG_SEND_DELAY) != 0)
        *flags |= ARCH_CHG_OTHER;
    return 0;
}

// Gives the buffer size for arch_cfg_info_encode with the same with_names. Neither function takes
// the archive lock, so the list must stay unchanged from this call to the end of the encoding. One
// LOCAL directory "/arch" under the instance name "N1" gives 4 + 2 + 5 + 2 + 2 = 15.
uint32_t arch_cfg_info_len_calc(int32_t with_names)
{
    uint32_t n = kLenField;
    for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        if (!carried(a))
            continue;
        n += 2 + static_cast<uint32_t>(strnlen(a->dest_text, ARCH_DEST_MAX));
        if (with_names == 1)
            n += 2 + static_cast<uint32_t>(name_len(a));
    }
    return n;
}

uint32_t arch_cfg_info_encode(unsigned char* buf, uint32_t offset, int32_t with_names)
{
    unsigned char* start = buf + offset;
    rvi::compconf::ByteWriter w{start + kLenField};
    for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        if (!carried(a))
            continue;
        size_t plen = strnlen(a->dest_text, ARCH_DEST_MAX);
        w.u16(static_cast<uint16_t>(plen));
        w.bytes(a->dest_text, plen);
        if (with_names == 1) {
            size_t nlen = name_len(a);
            w.u16(static_cast<uint16_t>(nlen));
            w.bytes(name_of(a), nlen);
        }
    }
    // The total includes the length field but not offset: in the 15-byte case, 15 is returned and
    // 11 is stored in front.
    uint32_t at = static_cast<uint32_t>(w.p - start);
    rvi::compconf::ByteWriter head{start};
    head.u32(at - kLenField);
    return at;
}

// Expects body to start at the first entry, past the length field, and with_names to equal the
// sender's; otherwise name lengths would be read as path lengths.
int32_t arch_cfg_info_decode_and_check(void* mem, const unsigned char* body, uint32_t len, int32_t with_names)
{
    if (body == nullptr && len > 0)
        return ARCH_ERR_REMOTE_MISMATCH;
    const bool names = with_names == 1;
    int32_t n = walk_body(body, len, names, nullptr);
    if (n < 0)
        return n;
    Entry* got = nullptr;
    // The allocator is given a 32-bit size. An Entry takes 257 + 129 = 386 bytes, so more than
    // 11,126,858 entries would not fit in it.
    if (static_cast<uint64_t>(n) * sizeof(Entry) > UINT32_MAX)
        return ARCH_ERR_MEMORY;
    if (n > 0) {
        got = static_cast<Entry*>(mem_malloc_ex(
            mem, static_cast<uint32_t>(static_cast<size_t>(n) * sizeof(Entry)), __FILE__, __LINE__));
        if (got == nullptr)
            return ARCH_ERR_MEMORY;
        // The result needs no check, because the first pass over the same bytes already accepted
        // every entry.
        walk_body(body, len, names, got);
    }
    // Also run for an empty body, where got is null and n is 0; the checks then never read the
    // array.
    int32_t rc = names ? check_with_names(mem, got, n) : check_without_names(mem, got, n);
    if (got != nullptr)
        mem_free(mem, got);
    return rc;
}

} // extern "C"
