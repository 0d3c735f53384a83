/* Standby-watch archive, redo-apply progress, last-recovery and apply-statistics blocks. */
#include "compconf/swatch_arch.h"

#include "compconf/swatch_bytes.h"

#include <initializer_list>
#include <string.h>

using namespace swb;

namespace {

// Puts one send record at the cursor in a fixed order that get_send mirrors field by field, so a
// field added here must be added there at the same place. Errors are not returned: a null record
// or an overlong text clears w.ok, and the exported fill call turns that into its result through
// done(w).
void put_send(wcur& w, const nmsg_arch_send_stat* s)
{
    if (s == nullptr) {
        w.ok = false;
        return;
    }
    // The limit passed is one above the longest text accepted, so an overlong text comes out as
    // NMSG_ARCH_SEND_TEXT_MAX + 1 and is refused by the next test instead of being cut silently.
    uint32_t l = cut_len(s->text, NMSG_ARCH_SEND_TEXT_MAX + 1);
    if (l > NMSG_ARCH_SEND_TEXT_MAX) {
        w.ok = false;
        return;
    }
    w.u8(s->state);
    w.u32((uint32_t)s->v1);
    w.u16((uint16_t)l);
    w.raw(s->text, l);
    w.u32((uint32_t)s->v2);
    for (uint64_t v : s->a)
        w.u64(v);
    for (int32_t v : s->b)
        w.u32((uint32_t)v);
    for (uint64_t v : s->c)
        w.u64(v);
    w.u32((uint32_t)s->d0);
    w.u32(s->d1);
    for (uint64_t v : s->e)
        w.u64(v);
}

/* Reads into `s` only when given; the caller checks r.ok before trusting anything. */
void get_send(rcur& r, nmsg_arch_send_stat* s)
{
    // Decoding goes into a local so that a block that ends early leaves the caller's record alone.
    // The local has no initializer, so a new field must be assigned here before the copy at the
    // end.
    nmsg_arch_send_stat t;
    t.state = r.u8();
    t.v1 = (int32_t)r.u32();
    // Only the place and length of the text are kept here; the characters are copied once the rest
    // of the record has been read and r.ok still holds.
    rtext x = get_t16(r, NMSG_ARCH_SEND_TEXT_MAX);
    t.v2 = (int32_t)r.u32();
    for (uint64_t& v : t.a)
        v = r.u64();
    for (int32_t& v : t.b)
        v = (int32_t)r.u32();
    for (uint64_t& v : t.c)
        v = r.u64();
    t.d0 = (int32_t)r.u32();
    t.d1 = r.u32();
    for (uint64_t& v : t.e)
        v = r.u64();
    // With a null s the cursor still moves over the whole record, which lets the checking pass and
    // callers without a send array step past it.
    if (r.ok && s != nullptr) {
        put_text(t.text, x.p, x.n);
        *s = t;
    }
}

// Selects how a destination entry ends: short_form closes with state2 and last, full closes with
// an embedded send record in their place. The form is not on the wire, so writer and reader must
// choose the same one.
enum class form { short_form, full };

// Writes one destination entry: the type byte if asked for, the instance count, a 16-byte name, 17
// bytes for each instance, pos, state1 and the ending that the form selects. A typed short entry
// with 2 instances takes 1 + 1 + 16 + 2 * 17 + 8 + 1 + 1 + 1 = 63 bytes.
void put_dest(wcur& w, bool with_type, uint8_t type, const nmsg_arch_stat* d, form f,
              const nmsg_arch_send_stat* send)
{
    // The count is tested before anything is written because it drives the index into inst_names
    // and inst_flags, and get_dest refuses a larger one as well.
    if (d == nullptr || d->n_inst > NMSG_ARCH_INST_MAX) {
        w.ok = false;
        return;
    }
    if (with_type)
        w.u8(type);
    w.u8(d->n_inst);
    w.fixed(d->dest_name, 16);
    for (uint8_t i = 0; i < d->n_inst; i++) {
        w.fixed(d->inst_names[i], 16);
        w.u8(d->inst_flags[i]);
    }
    w.u64(d->pos);
    w.u8(d->state1);
    if (f == form::short_form) {
        w.u8(d->state2);
        // The value is signed but travels as a plain byte; get_dest casts it back through int8_t,
        // so -1 goes out as 255 and comes back as -1.
        w.u8((uint8_t)d->last);
    } else {
        // In the full form a null send record makes put_send clear w.ok, so the entry fails; the
        // short form never looks at send and its callers pass null.
        put_send(w, send);
    }
}

/* Reads one entry; the records are written only when given and the entry was whole. */
void get_dest(rcur& r, bool with_type, uint8_t* type, nmsg_arch_stat* d, form f, nmsg_arch_send_stat* send)
{
    // Starts zeroed, so instance slots past n_inst reach the caller as zeros and not as leftovers.
    nmsg_arch_stat t{};
    uint8_t ty = with_type ? r.u8() : 0;
    t.n_inst = r.u8();
    // The count comes from the wire and indexes the arrays of t below, so it has to be refused
    // before the loop and not after it.
    if (t.n_inst > NMSG_ARCH_INST_MAX) {
        r.ok = false;
        return;
    }
    const uint8_t* p = r.raw(16);
    // The read gives null when the block has too few bytes left; the copy is skipped then, and the
    // r.ok test near the end rejects the entry.
    if (p != nullptr)
        put_fixed_text(t.dest_name, p, 16);
    for (uint8_t i = 0; i < t.n_inst; i++) {
        p = r.raw(16);
        if (p != nullptr)
            put_fixed_text(t.inst_names[i], p, 16);
        t.inst_flags[i] = r.u8();
    }
    t.pos = r.u64();
    t.state1 = r.u8();
    if (f == form::short_form) {
        t.state2 = r.u8();
        t.last = (int8_t)r.u8();
    } else {
        // The send record is written to the caller inside get_send, ahead of the r.ok test below.
        // That fits the rule of whole entries only because it is the last part of the entry: a
        // field read after it could fail with *send already changed.
        get_send(r, send);
    }
    if (!r.ok)
        return;
    // An entry without a type byte leaves *type as it was, even if a pointer is given.
    if (with_type && type != nullptr)
        *type = ty;
    if (d != nullptr)
        *d = t;
}

/* Entries are read twice: once to check the whole block, once into the caller's records, so a
 * refused block leaves them as they were. */
template <typename F> int32_t read_checked(const uint8_t* buf, uint32_t len, F&& body_fn)
{
    // A null buffer starts with ok false, so the check pass fails and the caller gets
    // NMSG_E_BAD_MSG. The body must write to the caller only when its second argument is true.
    rcur r{buf, len, 0, buf != nullptr};
    body_fn(r, false);
    if (!r.ok)
        return NMSG_E_BAD_MSG;
    // The second pass is not tested again, so the body has to read the same bytes in the same
    // order on both passes. Its final position is the number of bytes used, which is the return
    // value.
    rcur w{buf, len, 0, true};
    body_fn(w, true);
    return (int32_t)w.pos;
}

/* One last-recovery entry as it goes on the wire (the text is what the slot holds). */
struct recov_fields {
    uint64_t v;
    int32_t a, b, c;
    // Borrowed, not owned: when writing it points into the caller's slot and may be null if no
    // texts were given. When reading it stays null, and the text is handed to put as a separate
    // argument.
    const char* text;
};

/* Writes n entries that field(i) gives; a text that fills its whole slot has no end. */
template <typename F> int32_t fill_recov(uint8_t* buf, uint32_t cap, uint16_t n, F&& field)
{
    // Each entry takes 24 bytes plus its text: a zero u16, a u64, three 32-bit values and the text
    // length. Two entries with texts of 3 and 0 characters give 2 + 27 + 24 = 53 bytes.
    wcur w{buf, cap, 0, buf != nullptr};
    w.u16(n);
    for (uint16_t i = 0; i < n && w.ok; i++) {
        recov_fields f = field(i);
        uint32_t t = cut_len(f.text, NMSG_RECOV_TEXT_SLOT);
        // The longest text accepted is one less than the slot, the same limit get_recov applies.
        // The refusal comes in the middle of writing, so the buffer may already hold the count and
        // earlier entries.
        if (t >= NMSG_RECOV_TEXT_SLOT)
            return NMSG_E_BAD_MSG;
        // A filler that get_recov reads and drops; it has to stay in both or each later field of
        // the entry shifts by two bytes.
        w.u16(0);
        w.u64(f.v);
        w.u32((uint32_t)f.a);
        w.u32((uint32_t)f.b);
        w.u32((uint32_t)f.c);
        w.u16((uint16_t)t);
        w.raw(f.text, t);
    }
    return done(w);
}

/* Reads the entries, checked whole before put(i, fields, text) sees any; more than max
 * entries is refused. */
template <typename F> int32_t get_recov(const uint8_t* buf, uint32_t len, uint16_t* n, uint16_t max, F&& put)
{
    return read_checked(buf, len, [&](rcur& r, bool out) {
        uint16_t k = r.u16();
        // Clearing r.ok skips the loop and makes read_checked refuse the block, so a count above
        // the caller's array never reaches put.
        if (k > max)
            r.ok = false;
        for (uint16_t i = 0; i < k && r.ok; i++) {
            r.u16();
            recov_fields f{};
            f.v = r.u64();
            f.a = (int32_t)r.u32();
            f.b = (int32_t)r.u32();
            f.c = (int32_t)r.u32();
            // One less than the slot leaves room for the end of the string when the text is copied
            // into a slot of that size.
            rtext t = get_t16(r, NMSG_RECOV_TEXT_SLOT - 1);
            if (out && r.ok)
                put(i, f, t);
        }
        if (out)
            set(n, k);
    });
}

// Gives the value of the sample just before cur_idx in a ring. A cur_idx of 0 wraps to the last
// one: with 8 samples, cur_idx 3 picks index 2 and cur_idx 0 picks index 7. A missing array or an
// index outside 0 to samples_cap - 1 gives 0.
uint64_t pick_u64(const rapply_stat* r, const uint64_t* arr)
{
    int32_t i = r->cur_idx != 0 ? r->cur_idx - 1 : r->n_samples - 1;
    return arr != nullptr && i >= 0 && i < r->samples_cap ? arr[i] : 0;
}

// Must keep the same index rule as pick_u64: the getters below return a 32-bit and a 64-bit
// current value side by side, and both have to come from the same sample.
int32_t pick_i32(const rapply_stat* r, const int32_t* arr)
{
    int32_t i = r->cur_idx != 0 ? r->cur_idx - 1 : r->n_samples - 1;
    return arr != nullptr && i >= 0 && i < r->samples_cap ? arr[i] : 0;
}

// The time getters ask this first, so a null record is never dereferenced by them and a record
// without samples reports zeros in place of whatever its fields hold.
bool no_samples(const rapply_stat* r)
{
    return r == nullptr || r->n_samples == 0;
}

} // namespace

extern "C" {

int32_t nmsg_udp_arch_send_info_fill_cap(uint8_t* buf, uint32_t cap, const nmsg_arch_send_stat* s)
{
    wcur w{buf, cap, 0, buf != nullptr};
    // A null s needs no test of its own: put_send clears w.ok for it, as it does for a text that
    // is too long.
    put_send(w, s);
    return done(w);
}

int32_t nmsg_udp_arch_send_info_get_n(const uint8_t* buf, uint32_t len, nmsg_arch_send_stat* s)
{
    rcur r{buf, len, 0, buf != nullptr};
    // With s null the call only checks the block. The returned length varies with the text, so a
    // caller that reads on after the record has to use it.
    get_send(r, s);
    return r.ok ? (int32_t)r.pos : NMSG_E_BAD_MSG;
}

int32_t nmsg_udp_arch_info_len_calc_ex(int32_t k)
{
    // 6 is the three 16-bit values in front, and 301 is a typed short entry with 16 instances: 1 +
    // 1 + 16 + 16 * 17 + 8 + 1 + 1 + 1. One entry gives 307; entries with fewer instances take
    // less than this.
    return 301 * k + 6;
}

int32_t nmsg_udp_fill_arch_info_ex_cap(uint8_t* buf, uint32_t cap, int16_t v, uint16_t a, uint16_t b,
                                       int32_t mode, const uint8_t* types, const nmsg_arch_stat* recs)
{
    // Picks how many entries follow: a when it is not zero, otherwise b but only in mode 1. So a =
    // 2, b = 3 writes 2 entries, a = 0, b = 3 writes 3 in mode 1 and none in any other mode. Both
    // counts go out unchanged either way.
    uint16_t n = a != 0 ? a : (mode == 1 ? b : 0);
    if (n > 0 && (types == nullptr || recs == nullptr))
        return NMSG_E_BAD_MSG;
    wcur w{buf, cap, 0, buf != nullptr};
    w.u16((uint16_t)v);
    w.u16(a);
    w.u16(b);
    for (uint16_t i = 0; i < n && w.ok; i++)
        put_dest(w, true, types[i], &recs[i], form::short_form, nullptr);
    return done(w);
}

int32_t nmsg_udp_get_arch_info_ex_n(const uint8_t* buf, uint32_t len, int32_t mode, int16_t* v, uint16_t* a,
                                    uint16_t* b, uint8_t* types, nmsg_arch_stat* recs, uint16_t max)
{
    return read_checked(buf, len, [&](rcur& r, bool out) {
        int16_t vv = (int16_t)r.u16();
        uint16_t aa = r.u16(), bb = r.u16();
        // Has to match the choice made by the fill call. The mode is not in the block, so a reader
        // with another mode than the writer would expect a different number of entries when a is
        // 0.
        uint16_t n = aa != 0 ? aa : (mode == 1 ? bb : 0);
        // The limit matters only if there is an array to fill; without types and recs any count is
        // accepted and the entries are just checked.
        if ((types != nullptr || recs != nullptr) && n > max)
            r.ok = false;
        // On the check pass out is false and null pointers go down, so get_dest reads the entry
        // and stores nothing.
        for (uint16_t i = 0; i < n && r.ok; i++)
            get_dest(r, true, out && types ? &types[i] : nullptr, out && recs ? &recs[i] : nullptr,
                     form::short_form, nullptr);
        if (out) {
            set(v, vv);
            set(a, aa);
            set(b, bb);
        }
    });
}

int32_t nmsg_udp_arch_info_len_calc(int32_t a, int32_t b, int32_t c, int32_t d)
{
    // The last count enters twice, once with the 958 of b and c and once with 260 more, so each
    // one adds 1218. With a = 1, d = 1 and the others 0 the result is 960 + 958 + 260 + 12 = 2190.
    return 960 * a + 958 * (b + c + d) + 260 * d + 12;
}

int32_t nmsg_udp_fill_arch_info_cap(uint8_t* buf, uint32_t cap, int16_t v, uint16_t a, const uint8_t* types,
                                    const nmsg_arch_stat* recs_a, const nmsg_arch_send_stat* sends_a,
                                    uint16_t b, const nmsg_arch_stat* recs_b,
                                    const nmsg_arch_send_stat* sends_b)
{
    // The arrays of a list are needed only if its count is above zero, so an empty list may come
    // with null pointers. The entries of the second list carry no type, which is why no types
    // array is asked for there.
    if ((a > 0 && (types == nullptr || recs_a == nullptr || sends_a == nullptr)) ||
        (b > 0 && (recs_b == nullptr || sends_b == nullptr)))
        return NMSG_E_BAD_MSG;
    wcur w{buf, cap, 0, buf != nullptr};
    w.u16((uint16_t)v);
    w.u16(a);
    for (uint16_t i = 0; i < a && w.ok; i++)
        put_dest(w, true, types[i], &recs_a[i], form::full, &sends_a[i]);
    // The second count stands after the first list, whose entries vary in length, so a reader can
    // reach it only by walking the first list.
    w.u16(b);
    for (uint16_t i = 0; i < b && w.ok; i++)
        put_dest(w, false, 0, &recs_b[i], form::full, &sends_b[i]);
    return done(w);
}

int32_t nmsg_udp_get_arch_info_n(const uint8_t* buf, uint32_t len, int16_t* v, uint16_t* a, uint8_t* types,
                                 nmsg_arch_stat* recs_a, nmsg_arch_send_stat* sends_a, uint16_t max_a,
                                 uint16_t* b, nmsg_arch_stat* recs_b, nmsg_arch_send_stat* sends_b,
                                 uint16_t max_b)
{
    return read_checked(buf, len, [&](rcur& r, bool out) {
        int16_t vv = (int16_t)r.u16();
        uint16_t aa = r.u16();
        // Each list has its own limit, and it applies once any one of that list's arrays is given,
        // so those that are given must all have room for max_a entries.
        if ((types || recs_a || sends_a) && aa > max_a)
            r.ok = false;
        for (uint16_t i = 0; i < aa && r.ok; i++)
            get_dest(r, true, out && types ? &types[i] : nullptr, out && recs_a ? &recs_a[i] : nullptr,
                     form::full, out && sends_a ? &sends_a[i] : nullptr);
        // If the first list failed, r.ok is already false here and the value read has no effect:
        // the loop below does not run and read_checked refuses the block.
        uint16_t bb = r.u16();
        if ((recs_b || sends_b) && bb > max_b)
            r.ok = false;
        for (uint16_t i = 0; i < bb && r.ok; i++)
            get_dest(r, false, nullptr, out && recs_b ? &recs_b[i] : nullptr, form::full,
                     out && sends_b ? &sends_b[i] : nullptr);
        // Header values are stored on the second pass only, so a block that breaks off in its
        // second list leaves even the first count unset.
        if (out) {
            set(v, vv);
            set(a, aa);
            set(b, bb);
        }
    });
}

int32_t nmsg_udp_fill_sync_arch_info_cap(uint8_t* buf, uint32_t cap, uint16_t n, const uint8_t* types,
                                         const nmsg_arch_stat* recs, const nmsg_arch_send_stat* sends)
{
    // Unlike the short form, each entry here embeds a send record, so sends is required along with
    // types and recs.
    if (n > 0 && (types == nullptr || recs == nullptr || sends == nullptr))
        return NMSG_E_BAD_MSG;
    wcur w{buf, cap, 0, buf != nullptr};
    w.u16(n);
    for (uint16_t i = 0; i < n && w.ok; i++)
        put_dest(w, true, types[i], &recs[i], form::full, &sends[i]);
    return done(w);
}

int32_t nmsg_udp_get_sync_arch_info_n(const uint8_t* buf, uint32_t len, uint16_t* n, uint8_t* types,
                                      nmsg_arch_stat* recs, nmsg_arch_send_stat* sends, uint16_t max)
{
    return read_checked(buf, len, [&](rcur& r, bool out) {
        uint16_t k = r.u16();
        // Giving any one of the three arrays is enough to apply the limit, because all of them are
        // filled by the same index.
        if ((types || recs || sends) && k > max)
            r.ok = false;
        for (uint16_t i = 0; i < k && r.ok; i++)
            get_dest(r, true, out && types ? &types[i] : nullptr, out && recs ? &recs[i] : nullptr,
                     form::full, out && sends ? &sends[i] : nullptr);
        if (out)
            set(n, k);
    });
}

int32_t nmsg_udp_fill_subscb_arch_info_cap(uint8_t* buf, uint32_t cap, uint16_t n, const nmsg_arch_stat* recs,
                                           const nmsg_arch_send_stat* sends, int16_t v, uint16_t k,
                                           const uint64_t* arr1, const uint64_t* arr2)
{
    if ((n > 0 && (recs == nullptr || sends == nullptr)) || (k > 0 && (arr1 == nullptr || arr2 == nullptr)))
        return NMSG_E_BAD_MSG;
    wcur w{buf, cap, 0, buf != nullptr};
    w.u16(n);
    for (uint16_t i = 0; i < n && w.ok; i++) {
        // The entry is untyped, and v, k and the k pairs follow every entry again with the same
        // contents. Each record after the first therefore repeats 4 + 16 * k bytes, for example 52
        // bytes with k = 3.
        put_dest(w, false, 0, &recs[i], form::full, &sends[i]);
        w.u16((uint16_t)v);
        w.u16(k);
        for (uint16_t j = 0; j < k && w.ok; j++) {
            w.u64(arr1[j]);
            w.u64(arr2[j]);
        }
    }
    return done(w);
}

int32_t nmsg_udp_get_subscb_arch_info_n(const uint8_t* buf, uint32_t len, uint16_t* n, nmsg_arch_stat* recs,
                                        nmsg_arch_send_stat* sends, uint16_t max, int16_t* v, uint16_t* k,
                                        uint64_t* arr1, uint64_t* arr2, uint16_t max_k)
{
    return read_checked(buf, len, [&](rcur& r, bool out) {
        uint16_t cnt = r.u16();
        if ((recs || sends) && cnt > max)
            r.ok = false;
        for (uint16_t i = 0; i < cnt && r.ok; i++) {
            get_dest(r, false, nullptr, out && recs ? &recs[i] : nullptr, form::full,
                     out && sends ? &sends[i] : nullptr);
            int16_t vv = (int16_t)r.u16();
            uint16_t kk = r.u16();
            // Checked for every entry, as each one carries its own count and the pairs of each are
            // copied into the same two arrays.
            if ((arr1 || arr2) && kk > max_k)
                r.ok = false;
            // The pairs are stepped over as one run of 16 * kk bytes, which checks their room
            // once. The position is kept so that they can be copied from the buffer after r.ok is
            // known.
            uint32_t at = r.pos;
            r.raw(16u * kk);
            if (out && r.ok) {
                set(v, vv);
                set(k, kk);
                // There is one v, one k and one pair of arrays for all entries, so each entry
                // overwrites the one before and the caller ends up with those of the last. With no
                // entries they are left as they were.
                get_pairs(buf + at, kk, arr1, arr2);
            }
        }
        if (out)
            set(n, cnt);
    });
}

int32_t nmsg_udp_get_arch_arr_info_n(const uint8_t* buf, uint32_t len, int16_t* cmd, uint8_t* count,
                                     char (*names)[17], uint8_t* flag1, uint8_t* flag2)
{
    // The number of flag bytes per name is not in the message; it is taken from how many flag
    // pointers the caller gives. They have to match what the sender wrote, or the name bytes are
    // read from the wrong place.
    int nflags = flag1 != nullptr && flag2 != nullptr ? 2 : (flag1 != nullptr || flag2 != nullptr ? 1 : 0);
    return read_checked(buf, len,
                        [&](rcur& r, bool out) {
                            // This test comes before the jump past the header and also covers the
                            // direct read of the command field at the end, which does not go
                            // through the cursor.
                            if (len < NMSG_UDP_HDR_LEN) {
                                r.ok = false;
                                return;
                            }
                            r.pos = NMSG_UDP_HDR_LEN;
                            uint8_t m = r.u8();
                            if (m > NMSG_ARCH_NAMES_MAX)
                                r.ok = false;
                            for (uint8_t i = 0; i < m && r.ok; i++) {
                                uint8_t nl = r.u8();
                                // The length comes from the wire and the name goes into a fixed
                                // slot of 17 characters, so it is bounded before any copy.
                                if (nl > NMSG_UDP_NAME_LEN)
                                    r.ok = false;
                                // The flags stand between the length and the name. With two flags
                                // a name of 5 characters takes 1 + 2 + 5 = 8 bytes; with none it
                                // takes 6.
                                uint8_t a = nflags >= 1 ? r.u8() : 0;
                                uint8_t b = nflags == 2 ? r.u8() : 0;
                                const uint8_t* p = r.raw(nl);
                                if (out && r.ok) {
                                    if (names != nullptr)
                                        put_text(names[i], p, nl);
                                    if (nflags == 2) {
                                        flag1[i] = a;
                                        flag2[i] = b;
                                    } else if (flag1 != nullptr) {
                                        // A single flag byte is always read into a, whichever of
                                        // the two pointers was given, so this branch and the next
                                        // store the same variable.
                                        flag1[i] = a;
                                    } else if (flag2 != nullptr) {
                                        flag2[i] = a;
                                    }
                                }
                            }
                            // The call returns 0 on success and not the length used, unlike the
                            // other readers here; the comparison with 0 below turns the length
                            // into that.
                            if (out) {
                                set(cmd, (int16_t)ld16(buf + NMSG_OFF_CMD));
                                set(count, m);
                            }
                        }) < 0
               ? NMSG_E_BAD_MSG
               : 0;
}

int32_t nmsg_udp_fill_arch_send_pll_msg_cap(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val,
                                            const char* name, int32_t v, const char* dest)
{
    // This is a whole message and not a bare block: start takes the command, value and name, the
    // body follows, and finish closes it where the block writers use done.
    wcur w = start(buf, cap, cmd, val, name);
    w.u32((uint32_t)v);
    put_t16(w, dest, NMSG_UDP_NAME_LEN);
    return finish(w);
}

int32_t nmsg_udp_get_arch_send_pll_msg_n(const uint8_t* buf, uint32_t len, int32_t* v, char* dest)
{
    rcur r = body(buf, len);
    int32_t a = (int32_t)r.u32();
    rtext x = get_t16(r, NMSG_UDP_NAME_LEN);
    // Both fields are read before this test, so a message that ends early changes neither v nor
    // dest.
    if (!r.ok)
        return NMSG_E_BAD_MSG;
    set(v, a);
    put_text(dest, x.p, x.n);
    return (int32_t)r.pos;
}

/* ---- redo-apply progress ---- */

int32_t nmsg_rlog_apply_info_calc(int32_t n)
{
    // Without nodes only v0, v1 and n go out, 4 + 4 + 2 = 10 bytes. With nodes v2 and v3 add 6,
    // and each node adds a pair of 64-bit values: 3 nodes give 16 + 48 = 64.
    return n == 0 ? 10 : 16 + 16 * n;
}

int32_t nmsg_rlog_apply_info_fill_cap(uint8_t* buf, uint32_t cap, uint32_t v0, int32_t v1, uint16_t n,
                                      int32_t v2, uint16_t v3, const uint64_t* arr1, const uint64_t* arr2)
{
    if (n > NMSG_RLOG_NODES_MAX || (n > 0 && (arr1 == nullptr || arr2 == nullptr)))
        return NMSG_E_BAD_MSG;
    wcur w{buf, cap, 0, buf != nullptr};
    w.u32(v0);
    w.u32((uint32_t)v1);
    w.u16(n);
    // v2 and v3 are dropped when there are no nodes, so a reader has to look at the count before
    // it expects them.
    if (n > 0) {
        w.u32((uint32_t)v2);
        w.u16(v3);
        for (uint16_t i = 0; i < n && w.ok; i++) {
            w.u64(arr1[i]);
            w.u64(arr2[i]);
        }
    }
    return done(w);
}

int32_t nmsg_rlog_apply_info_parse_n(const uint8_t* buf, uint32_t len, uint32_t* v0, int32_t* v1, uint8_t* n,
                                     int32_t* v2, uint8_t* v3, uint64_t* arr1, uint64_t* arr2, uint16_t max)
{
    rcur r{buf, len, 0, buf != nullptr};
    uint32_t a = r.u32();
    int32_t b = (int32_t)r.u32();
    uint16_t k = r.u16();
    int32_t c = 0;
    uint16_t d = 0;
    // Two limits apply: the fixed one always, and the caller's max only if at least one array is
    // there to receive values.
    if (k > NMSG_RLOG_NODES_MAX || ((arr1 || arr2) && k > max))
        r.ok = false;
    if (k > 0) {
        c = (int32_t)r.u32();
        d = r.u16();
    }
    // Remembers where the pairs begin, since raw moves the cursor past them. They are copied only
    // after the test below has shown that all 16 * k bytes are there.
    uint32_t at = r.pos;
    r.raw(16u * k);
    if (!r.ok)
        return NMSG_E_BAD_MSG;
    set(v0, a);
    set(v1, b);
    set(n, (uint8_t)k);
    // These two are on the wire only with nodes. Otherwise the caller's variables keep their old
    // contents, so they should be read only when n is not 0.
    if (k > 0) {
        set(v2, c);
        set(v3, (uint8_t)d);
    }
    get_pairs(buf + at, k, arr1, arr2);
    return (int32_t)r.pos;
}

int32_t nmsg_primary_rlog_apply_info_calc(int32_t n)
{
    // The same block as the one above without its two leading 32-bit values, hence 8 bytes less in
    // both cases: 2 for no nodes, and 8 + 48 = 56 for 3.
    return n == 0 ? 2 : 8 + 16 * n;
}

int32_t nmsg_primary_rlog_apply_info_fill_cap(uint8_t* buf, uint32_t cap, uint16_t n, int32_t v2, uint16_t v3,
                                              const uint64_t* arr1, const uint64_t* arr2)
{
    if (n > NMSG_RLOG_NODES_MAX || (n > 0 && (arr1 == nullptr || arr2 == nullptr)))
        return NMSG_E_BAD_MSG;
    wcur w{buf, cap, 0, buf != nullptr};
    w.u16(n);
    // As in the other progress block, v2 and v3 exist only when n is above zero; the calc and
    // parse calls rely on the same rule.
    if (n > 0) {
        w.u32((uint32_t)v2);
        w.u16(v3);
        for (uint16_t i = 0; i < n && w.ok; i++) {
            w.u64(arr1[i]);
            w.u64(arr2[i]);
        }
    }
    return done(w);
}

int32_t nmsg_primary_rlog_apply_info_parse_n(const uint8_t* buf, uint32_t len, uint8_t* n, int32_t* v2,
                                             uint8_t* v3, uint64_t* arr1, uint64_t* arr2, uint16_t max)
{
    rcur r{buf, len, 0, buf != nullptr};
    uint16_t k = r.u16();
    int32_t c = 0;
    uint16_t d = 0;
    // Failing here does not leave at once: the reads below still run, and the single r.ok test
    // after them rejects the block before any output is set.
    if (k > NMSG_RLOG_NODES_MAX || ((arr1 || arr2) && k > max))
        r.ok = false;
    if (k > 0) {
        c = (int32_t)r.u32();
        d = r.u16();
    }
    uint32_t at = r.pos;
    r.raw(16u * k);
    if (!r.ok)
        return NMSG_E_BAD_MSG;
    set(n, (uint8_t)k);
    if (k > 0) {
        set(v2, c);
        set(v3, (uint8_t)d);
    }
    get_pairs(buf + at, k, arr1, arr2);
    return (int32_t)r.pos;
}

int32_t nmsg_udp_fill_last_recov_info_cap(uint8_t* buf, uint32_t cap, uint16_t n, const nmsg_recov_entry* e)
{
    if (n > 0 && e == nullptr)
        return NMSG_E_BAD_MSG;
    // The lambda gathers an entry's fields without copying its text, so e has to stay valid for
    // the length of the call, which it does as fill_recov keeps nothing.
    return fill_recov(buf, cap, n, [&](uint16_t i) {
        return recov_fields{e[i].v, e[i].a, e[i].b, e[i].c, e[i].text};
    });
}

int32_t nmsg_udp_get_last_recov_info_n(const uint8_t* buf, uint32_t len, uint16_t* n, nmsg_recov_entry* e,
                                       uint16_t max)
{
    // Without an array the count may be anything a u16 holds, and the call serves to check the
    // block and report its count.
    return get_recov(buf, len, n, e != nullptr ? max : UINT16_MAX,
                     [&](uint16_t i, const recov_fields& f, const rtext& t) {
                         if (e == nullptr)
                             return;
                         e[i].v = f.v;
                         e[i].a = f.a;
                         e[i].b = f.b;
                         e[i].c = f.c;
                         put_text(e[i].text, t.p, t.n);
                     });
}

/* ---- redo-apply statistics ---- */

void rapply_stat_wait_time_get(const rapply_stat* r, uint64_t* w1, uint64_t* w2, uint64_t* cur,
                               const void** next)
{
    // A record with no samples gives zeros and a null next, so the caller need not tell an absent
    // record from one that has not started.
    bool none = no_samples(r);
    set(w1, none ? 0 : r->wait1);
    set(w2, none ? 0 : r->wait2);
    set(cur, none ? 0 : pick_u64(r, r->wait_u64s));
    set(next, none ? nullptr : r->wait_next);
}

void rapply_stat_apply_time_get(const rapply_stat* r, uint64_t* a1, uint64_t* a2, uint64_t* a3, int32_t* ai32,
                                uint64_t* a4, int32_t* cur_i32, uint64_t* cur_u64, uint64_t* close,
                                const void** next, int32_t* close_i32)
{
    // cur_i32 and cur_u64 are picked from two arrays by the same index rule, so they describe one
    // sample.
    bool none = no_samples(r);
    set(a1, none ? 0 : r->app1);
    set(a2, none ? 0 : r->app2);
    set(a3, none ? 0 : r->app3);
    set(ai32, none ? 0 : r->app_i32);
    set(a4, none ? 0 : r->app4);
    set(cur_i32, none ? 0 : pick_i32(r, r->app_i32s));
    set(cur_u64, none ? 0 : pick_u64(r, r->app_u64s));
    set(close, none ? 0 : r->app_close);
    set(next, none ? nullptr : r->app_next);
    set(close_i32, none ? 0 : r->app_close_i32);
}

void rapply_stat_res_time_get(const rapply_stat* r, uint64_t* r1, uint64_t* r2, uint64_t* r3, uint64_t* r4,
                              int32_t* cur_i32, uint64_t* cur_u64, uint64_t* close, const void** next)
{
    bool none = no_samples(r);
    set(r1, none ? 0 : r->res1);
    set(r2, none ? 0 : r->res2);
    set(r3, none ? 0 : r->res3);
    set(r4, none ? 0 : r->res4);
    set(cur_i32, none ? 0 : pick_i32(r, r->res_i32s));
    set(cur_u64, none ? 0 : pick_u64(r, r->res_u64s));
    set(close, none ? 0 : r->res_close);
    set(next, none ? nullptr : r->res_next);
}

int32_t rapply_stat_get(const rapply_stat* r, char* name, uint8_t* state, uint64_t* gen1, uint64_t* gen2,
                        uint64_t* gen3, uint64_t* gen4, uint64_t* gen5, int32_t* k, uint64_t* pos,
                        uint64_t* close1, uint64_t* close2)
{
    // The count is signed in this record, so both ends are tested: a negative one would turn into
    // a huge size in the memcpy below. Unlike the time getters, a null record is an error here and
    // not a set of zeros.
    if (r == nullptr || r->pos_count < 0 || r->pos_count > NMSG_APPLY_POS_MAX)
        return NMSG_E_BAD_MSG;
    put_fixed_text(name, (const uint8_t*)r->name, 16);
    set(state, r->state);
    set(gen1, r->gen[0]);
    set(gen2, r->gen[1]);
    set(gen3, r->gen[2]);
    set(gen4, r->gen[3]);
    set(gen5, r->gen5);
    set(k, r->pos_count);
    // Only pos_count values are copied, and the call takes no size for pos, so the array should
    // have room for NMSG_APPLY_POS_MAX values.
    if (pos != nullptr && r->pos_count > 0)
        memcpy(pos, r->pos, sizeof(uint64_t) * (size_t)r->pos_count);
    set(close1, r->close[0]);
    set(close2, r->close[1]);
    return 0;
}

int32_t nmsg_udp_apply_stat_calc(int32_t k)
{
    // 245 is the fixed part that the fill call below writes, from the sample count to the two
    // close values, with 16 bytes for the name and 1 for the state. Each position adds 8, so 2
    // positions give 261.
    return 8 * k + 245;
}

int32_t nmsg_udp_apply_stat_fill_cap(uint8_t* buf, uint32_t cap, const nmsg_apply_stat_blk* b)
{
    if (b == nullptr || b->pos_count > NMSG_APPLY_POS_MAX)
        return NMSG_E_BAD_MSG;
    wcur w{buf, cap, 0, buf != nullptr};
    w.u32((uint32_t)b->n_samples);
    // The order in this list is the wire order and not the order of the names. The list of
    // pointers in nmsg_udp_apply_stat_get_n has to stay the same, or values land in the wrong
    // fields without any error.
    for (uint64_t v :
         {b->res1, b->res2, b->app1, b->app2, b->res3, b->wait1, b->app3, b->res4, b->wait2, b->app4})
        w.u64(v);
    w.u32((uint32_t)b->app_i32);
    w.u32((uint32_t)b->cur_res_i32);
    w.u64(b->cur_res_u64);
    w.u64(b->cur_wait);
    w.u64(b->cur_app_u64);
    w.u32((uint32_t)b->cur_app_i32);
    w.u32((uint32_t)b->app_close_i32);
    w.u64(b->res_close);
    w.u64(b->next_res);
    w.u64(b->next_wait);
    w.u64(b->next_app);
    w.u64(b->app_close);
    w.fixed(b->name, 16);
    w.u8(b->state);
    for (uint64_t v : b->gen)
        w.u64(v);
    w.u32((uint32_t)b->gen_i32);
    w.u64(b->gen5);
    // The count goes out just before the positions, and the two close values follow them, so the
    // close values move by 8 bytes with each position.
    w.u32(b->pos_count);
    for (uint32_t i = 0; i < b->pos_count; i++)
        w.u64(b->pos[i]);
    w.u64(b->close[0]);
    w.u64(b->close[1]);
    return done(w);
}

int32_t nmsg_udp_apply_stat_get_n(const uint8_t* buf, uint32_t len, nmsg_apply_stat_blk* b)
{
    rcur r{buf, len, 0, buf != nullptr};
    // Zeroed so that positions past pos_count reach the caller as zeros, since the whole structure
    // is copied out at the end.
    nmsg_apply_stat_blk t{};
    t.n_samples = (int32_t)r.u32();
    for (uint64_t* v :
         {&t.res1, &t.res2, &t.app1, &t.app2, &t.res3, &t.wait1, &t.app3, &t.res4, &t.wait2, &t.app4})
        *v = r.u64();
    t.app_i32 = (int32_t)r.u32();
    t.cur_res_i32 = (int32_t)r.u32();
    t.cur_res_u64 = r.u64();
    t.cur_wait = r.u64();
    t.cur_app_u64 = r.u64();
    t.cur_app_i32 = (int32_t)r.u32();
    t.app_close_i32 = (int32_t)r.u32();
    t.res_close = r.u64();
    t.next_res = r.u64();
    t.next_wait = r.u64();
    t.next_app = r.u64();
    t.app_close = r.u64();
    const uint8_t* p = r.raw(16);
    if (p != nullptr)
        put_fixed_text(t.name, p, 16);
    t.state = r.u8();
    for (uint64_t& v : t.gen)
        v = r.u64();
    t.gen_i32 = (int32_t)r.u32();
    t.gen5 = r.u64();
    t.pos_count = r.u32();
    // The loop below stores into the fixed array t.pos, so a count from the wire above its limit
    // must clear r.ok first.
    if (t.pos_count > NMSG_APPLY_POS_MAX)
        r.ok = false;
    for (uint32_t i = 0; i < t.pos_count && r.ok; i++)
        t.pos[i] = r.u64();
    t.close[0] = r.u64();
    t.close[1] = r.u64();
    if (!r.ok)
        return NMSG_E_BAD_MSG;
    // A null b is allowed and only measures the block; nmsg_rapply_stat_parse_n uses that for its
    // checking pass.
    if (b != nullptr)
        *b = t;
    return (int32_t)r.pos;
}

int32_t nmsg_apply_stat_fill_cap(uint8_t* buf, uint32_t cap, const rapply_stat* r)
{
    if (r == nullptr)
        return NMSG_E_BAD_MSG;
    // Starts zeroed, and next_res, next_wait and next_app are not set afterwards, which is how
    // their places come to carry zero.
    nmsg_apply_stat_blk b{};
    const void* node;
    /* Node references stay in this process: their places carry zero. */
    rapply_stat_wait_time_get(r, &b.wait1, &b.wait2, &b.cur_wait, &node);
    rapply_stat_apply_time_get(r, &b.app1, &b.app2, &b.app3, &b.app_i32, &b.app4, &b.cur_app_i32,
                               &b.cur_app_u64, &b.app_close, &node, &b.app_close_i32);
    rapply_stat_res_time_get(r, &b.res1, &b.res2, &b.res3, &b.res4, &b.cur_res_i32, &b.cur_res_u64,
                             &b.res_close, &node);
    int32_t k = 0;
    // The bounds of pos_count are tested inside this call before it copies into b.pos. Past this
    // point k lies between 0 and NMSG_APPLY_POS_MAX, so the cast to unsigned below keeps its
    // value.
    if (rapply_stat_get(r, b.name, &b.state, &b.gen[0], &b.gen[1], &b.gen[2], &b.gen[3], &b.gen5, &k, b.pos,
                        &b.close[0], &b.close[1]) != 0)
        return NMSG_E_BAD_MSG;
    b.gen_i32 = r->gen_i32; // the general i32 value has no getter of its own
    b.pos_count = (uint32_t)k;
    // The sample count is taken as it stands. When it is 0, the time values gathered above are
    // zeros too, so a reader can tell an idle record by this field.
    b.n_samples = r->n_samples;
    return nmsg_udp_apply_stat_fill_cap(buf, cap, &b);
}

int32_t nmsg_rapply_stat_parse_n(const uint8_t* buf, uint32_t len, uint16_t* count, nmsg_apply_stat_blk* out,
                                 uint16_t max)
{
    rcur r{buf, len, 0, buf != nullptr};
    uint16_t k = r.u16();
    if (!r.ok || (out != nullptr && k > max))
        return NMSG_E_BAD_MSG;
    /* Check every block before writing any record. */
    uint32_t pos = r.pos;
    // Blocks differ in length by their positions, so the start of each is known only from the
    // length of the one before. Two blocks with 0 and 2 positions take 2 + 245 + 261 = 508 bytes
    // in all.
    for (uint16_t i = 0; i < k; i++) {
        int32_t l = nmsg_udp_apply_stat_get_n(buf + pos, len - pos, nullptr);
        if (l < 0)
            return NMSG_E_BAD_MSG;
        pos += (uint32_t)l;
    }
    // Goes back to the first block, just after the count. The same bytes have passed the check, so
    // the lengths added in the second loop are used without testing for an error.
    pos = r.pos;
    for (uint16_t i = 0; i < k; i++)
        pos += (uint32_t)nmsg_udp_apply_stat_get_n(buf + pos, len - pos, out != nullptr ? &out[i] : nullptr);
    set(count, k);
    return (int32_t)pos;
}

/* ---- documented forms ---- */

int32_t nmsg_udp_arch_send_info_fill(uint8_t* buf, const nmsg_arch_send_stat* s)
{
    // No size is taken from the caller in this form: the limit is NMSG_UDP_ROOM, so buf must have
    // that much room. The other forms below that pass this constant expect the same.
    return nmsg_udp_arch_send_info_fill_cap(buf, NMSG_UDP_ROOM, s);
}

int32_t nmsg_udp_arch_send_info_get(const uint8_t* buf, nmsg_arch_send_stat* s)
{
    return nmsg_udp_arch_send_info_get_n(buf, NMSG_UDP_ROOM, s);
}

int32_t nmsg_udp_fill_arch_info_ex(uint8_t* buf, int16_t v, uint16_t a, uint16_t b, int32_t mode,
                                   const uint8_t* types, const nmsg_arch_stat* recs)
{
    return nmsg_udp_fill_arch_info_ex_cap(buf, NMSG_UDP_ROOM, v, a, b, mode, types, recs);
}

int32_t nmsg_udp_get_arch_info_ex(const uint8_t* buf, int32_t mode, int16_t* v, uint16_t* a, uint16_t* b,
                                  uint8_t* types, nmsg_arch_stat* recs)
{
    // UINT16_MAX lifts the limit on entries, so types and recs must be large enough for whatever
    // count the block carries. A caller that cannot promise this should use the _n form with its
    // own max.
    return nmsg_udp_get_arch_info_ex_n(buf, NMSG_UDP_ROOM, mode, v, a, b, types, recs, UINT16_MAX);
}

int32_t nmsg_udp_fill_arch_info(uint8_t* buf, int16_t v, uint16_t a, const uint8_t* types,
                                const nmsg_arch_stat* recs_a, const nmsg_arch_send_stat* sends_a, uint16_t b,
                                const nmsg_arch_stat* recs_b, const nmsg_arch_send_stat* sends_b)
{
    return nmsg_udp_fill_arch_info_cap(buf, NMSG_UDP_ROOM, v, a, types, recs_a, sends_a, b, recs_b, sends_b);
}

int32_t nmsg_udp_get_arch_info(const uint8_t* buf, int16_t* v, uint16_t* a, uint8_t* types,
                               nmsg_arch_stat* recs_a, nmsg_arch_send_stat* sends_a, uint16_t* b,
                               nmsg_arch_stat* recs_b, nmsg_arch_send_stat* sends_b)
{
    // Both lists are read without a limit of their own, so each group of arrays has to be sized
    // for its count in the block.
    return nmsg_udp_get_arch_info_n(buf, NMSG_UDP_ROOM, v, a, types, recs_a, sends_a, UINT16_MAX, b, recs_b,
                                    sends_b, UINT16_MAX);
}

int32_t nmsg_udp_fill_sync_arch_info(uint8_t* buf, uint16_t n, const uint8_t* types,
                                     const nmsg_arch_stat* recs, const nmsg_arch_send_stat* sends)
{
    return nmsg_udp_fill_sync_arch_info_cap(buf, NMSG_UDP_ROOM, n, types, recs, sends);
}

int32_t nmsg_udp_get_sync_arch_info(const uint8_t* buf, uint16_t* n, uint8_t* types, nmsg_arch_stat* recs,
                                    nmsg_arch_send_stat* sends)
{
    return nmsg_udp_get_sync_arch_info_n(buf, NMSG_UDP_ROOM, n, types, recs, sends, UINT16_MAX);
}

int32_t nmsg_udp_fill_subscb_arch_info(uint8_t* buf, uint16_t n, const nmsg_arch_stat* recs,
                                       const nmsg_arch_send_stat* sends, int16_t v, uint16_t k,
                                       const uint64_t* arr1, const uint64_t* arr2)
{
    return nmsg_udp_fill_subscb_arch_info_cap(buf, NMSG_UDP_ROOM, n, recs, sends, v, k, arr1, arr2);
}

int32_t nmsg_udp_get_subscb_arch_info(const uint8_t* buf, uint16_t* n, nmsg_arch_stat* recs,
                                      nmsg_arch_send_stat* sends, int16_t* v, uint16_t* k, uint64_t* arr1,
                                      uint64_t* arr2)
{
    // Neither the entries nor the pairs are limited here. arr1 and arr2 need room for the largest
    // k of any entry, not just the last one, because each entry is copied into them in turn.
    return nmsg_udp_get_subscb_arch_info_n(buf, NMSG_UDP_ROOM, n, recs, sends, UINT16_MAX, v, k, arr1, arr2,
                                           UINT16_MAX);
}

int32_t nmsg_udp_get_arch_arr_info(const uint8_t* buf, int16_t* cmd, uint8_t* count, char (*names)[17],
                                   uint8_t* flag1, uint8_t* flag2)
{
    // The message carries a header, so the length comes from msg_len(buf) and not from the fixed
    // room; the header must be in place before the call.
    return nmsg_udp_get_arch_arr_info_n(buf, msg_len(buf), cmd, count, names, flag1, flag2);
}

int32_t nmsg_udp_fill_arch_send_pll_msg(uint8_t* buf, int16_t cmd, int32_t val, const char* name, int32_t v,
                                        const char* dest)
{
    return nmsg_udp_fill_arch_send_pll_msg_cap(buf, NMSG_UDP_ROOM, cmd, val, name, v, dest);
}

int32_t nmsg_udp_get_arch_send_pll_msg(const uint8_t* buf, int32_t* v, char* dest)
{
    return nmsg_udp_get_arch_send_pll_msg_n(buf, msg_len(buf), v, dest);
}

int32_t nmsg_rlog_apply_info_fill(uint8_t* buf, uint32_t v0, int32_t v1, uint16_t n, int32_t v2, uint16_t v3,
                                  const uint64_t* arr1, const uint64_t* arr2)
{
    return nmsg_rlog_apply_info_fill_cap(buf, NMSG_UDP_ROOM, v0, v1, n, v2, v3, arr1, arr2);
}

int32_t nmsg_rlog_apply_info_parse(const uint8_t* buf, uint32_t* v0, int32_t* v1, uint8_t* n, int32_t* v2,
                                   uint8_t* v3, uint64_t* arr1, uint64_t* arr2)
{
    // The fixed NMSG_RLOG_NODES_MAX still applies in the call below even though max is lifted, so
    // arrays of that size are enough.
    return nmsg_rlog_apply_info_parse_n(buf, NMSG_UDP_ROOM, v0, v1, n, v2, v3, arr1, arr2, UINT16_MAX);
}

int32_t nmsg_primary_rlog_apply_info_fill(uint8_t* buf, uint16_t n, int32_t v2, uint16_t v3,
                                          const uint64_t* arr1, const uint64_t* arr2)
{
    return nmsg_primary_rlog_apply_info_fill_cap(buf, NMSG_UDP_ROOM, n, v2, v3, arr1, arr2);
}

int32_t nmsg_primary_rlog_apply_info_parse(const uint8_t* buf, uint8_t* n, int32_t* v2, uint8_t* v3,
                                           uint64_t* arr1, uint64_t* arr2)
{
    return nmsg_primary_rlog_apply_info_parse_n(buf, NMSG_UDP_ROOM, n, v2, v3, arr1, arr2, UINT16_MAX);
}

int32_t nmsg_apply_stat_fill(uint8_t* buf, const rapply_stat* r)
{
    return nmsg_apply_stat_fill_cap(buf, NMSG_UDP_ROOM, r);
}

int32_t nmsg_rapply_stat_parse(const uint8_t* buf, uint16_t* count, nmsg_apply_stat_blk* out)
{
    // The number of records is not limited here, so out must hold as many as the block counts; a
    // call with out null gives the count first.
    return nmsg_rapply_stat_parse_n(buf, NMSG_UDP_ROOM, count, out, UINT16_MAX);
}

int32_t nmsg_udp_fill_last_recov_info(uint8_t* buf, uint16_t n, const uint64_t* v, const int32_t* a,
                                      const int32_t* b, const int32_t* c,
                                      const char (*texts)[NMSG_RECOV_TEXT_SLOT])
{
    // The four value arrays are required together, while texts is left out of the test: the lambda
    // passes a null text for each entry when there is none.
    if (n > 0 && (v == nullptr || a == nullptr || b == nullptr || c == nullptr))
        return NMSG_E_BAD_MSG;
    return fill_recov(buf, NMSG_UDP_ROOM, n, [&](uint16_t i) {
        return recov_fields{v[i], a[i], b[i], c[i], texts != nullptr ? texts[i] : nullptr};
    });
}

int32_t nmsg_udp_get_last_recov_info(const uint8_t* buf, uint16_t* n, uint64_t* v, int32_t* a, int32_t* b,
                                     int32_t* c, char (*texts)[NMSG_RECOV_TEXT_SLOT])
{
    // Each output array is optional by itself and is filled by the entry index. No limit is
    // passed, so those given must have room for every entry in the block.
    return get_recov(buf, NMSG_UDP_ROOM, n, UINT16_MAX,
                     [&](uint16_t i, const recov_fields& f, const rtext& t) {
                         set(v != nullptr ? &v[i] : nullptr, f.v);
                         set(a != nullptr ? &a[i] : nullptr, f.a);
                         set(b != nullptr ? &b[i] : nullptr, f.b);
                         set(c != nullptr ? &c[i] : nullptr, f.c);
                         put_text(texts != nullptr ? texts[i] : nullptr, t.p, t.n);
                     });
}

int32_t nmsg_udp_apply_stat_fill(uint8_t* buf, int32_t n_samples, uint64_t res1, uint64_t res2, uint64_t app1,
                                 uint64_t app2, uint64_t res3, uint64_t wait1, uint64_t app3, uint64_t res4,
                                 uint64_t wait2, uint64_t app4, int32_t app_i32, int32_t cur_res_i32,
                                 uint64_t cur_res_u64, uint64_t cur_wait, uint64_t cur_app_u64,
                                 int32_t cur_app_i32, int32_t app_close_i32, uint64_t res_close,
                                 uint64_t next_res, uint64_t next_wait, uint64_t next_app, uint64_t app_close,
                                 const char* name, uint8_t state, uint64_t gen1, uint64_t gen2, uint64_t gen3,
                                 uint64_t gen4, int32_t gen_i32, uint64_t gen5, uint32_t pos_count,
                                 const uint64_t* pos, uint64_t close1, uint64_t close2)
{
    // Checked here as well as in the fill call, because the copy into blk.pos comes before that
    // call and would already have gone past the array.
    if (pos_count > NMSG_APPLY_POS_MAX || (pos_count > 0 && pos == nullptr))
        return NMSG_E_BAD_MSG;
    nmsg_apply_stat_blk blk{};
    blk.n_samples = n_samples;
    blk.res1 = res1;
    blk.res2 = res2;
    blk.app1 = app1;
    blk.app2 = app2;
    blk.res3 = res3;
    blk.wait1 = wait1;
    blk.app3 = app3;
    blk.res4 = res4;
    blk.wait2 = wait2;
    blk.app4 = app4;
    blk.app_i32 = app_i32;
    blk.cur_res_i32 = cur_res_i32;
    blk.cur_res_u64 = cur_res_u64;
    blk.cur_wait = cur_wait;
    blk.cur_app_u64 = cur_app_u64;
    blk.cur_app_i32 = cur_app_i32;
    blk.app_close_i32 = app_close_i32;
    blk.res_close = res_close;
    blk.next_res = next_res;
    blk.next_wait = next_wait;
    blk.next_app = next_app;
    blk.app_close = app_close;
    // At most 16 characters are taken, so a longer name is cut without an error. A shorter one
    // leaves the rest of the field zero from the initializer.
    memcpy(blk.name, name != nullptr ? name : "", cut_len(name, 16));
    blk.state = state;
    blk.gen[0] = gen1;
    blk.gen[1] = gen2;
    blk.gen[2] = gen3;
    blk.gen[3] = gen4;
    blk.gen_i32 = gen_i32;
    blk.gen5 = gen5;
    blk.pos_count = pos_count;
    // Skipped for a count of zero, when pos may be null.
    if (pos_count > 0)
        memcpy(blk.pos, pos, sizeof(uint64_t) * pos_count);
    blk.close[0] = close1;
    blk.close[1] = close2;
    return nmsg_udp_apply_stat_fill_cap(buf, NMSG_UDP_ROOM, &blk);
}

int32_t nmsg_udp_apply_stat_get(const uint8_t* buf, int32_t* n_samples, uint64_t* res1, uint64_t* res2,
                                uint64_t* app1, uint64_t* app2, uint64_t* res3, uint64_t* wait1,
                                uint64_t* app3, uint64_t* res4, uint64_t* wait2, uint64_t* app4,
                                int32_t* app_i32, int32_t* cur_res_i32, uint64_t* cur_res_u64,
                                uint64_t* cur_wait, uint64_t* cur_app_u64, int32_t* cur_app_i32,
                                int32_t* app_close_i32, uint64_t* res_close, uint64_t* next_res,
                                uint64_t* next_wait, uint64_t* next_app, uint64_t* app_close, char* name,
                                uint8_t* state, uint64_t* gen1, uint64_t* gen2, uint64_t* gen3,
                                uint64_t* gen4, int32_t* gen_i32, uint64_t* gen5, uint32_t* pos_count,
                                uint64_t* pos, uint64_t* close1, uint64_t* close2)
{
    nmsg_apply_stat_blk blk{};
    int32_t rc = nmsg_udp_apply_stat_get_n(buf, NMSG_UDP_ROOM, &blk);
    // Nothing has been stored yet, so on a refused block all of the caller's variables keep their
    // contents.
    if (rc < 0)
        return rc;
    set(n_samples, blk.n_samples);
    set(res1, blk.res1);
    set(res2, blk.res2);
    set(app1, blk.app1);
    set(app2, blk.app2);
    set(res3, blk.res3);
    set(wait1, blk.wait1);
    set(app3, blk.app3);
    set(res4, blk.res4);
    set(wait2, blk.wait2);
    set(app4, blk.app4);
    set(app_i32, blk.app_i32);
    set(cur_res_i32, blk.cur_res_i32);
    set(cur_res_u64, blk.cur_res_u64);
    set(cur_wait, blk.cur_wait);
    set(cur_app_u64, blk.cur_app_u64);
    set(cur_app_i32, blk.cur_app_i32);
    set(app_close_i32, blk.app_close_i32);
    set(res_close, blk.res_close);
    set(next_res, blk.next_res);
    set(next_wait, blk.next_wait);
    set(next_app, blk.next_app);
    set(app_close, blk.app_close);
    // The whole field is copied and not just the text, so the caller's buffer must be at least as
    // large as name in nmsg_apply_stat_blk.
    if (name != nullptr)
        memcpy(name, blk.name, sizeof blk.name);
    set(state, blk.state);
    set(gen1, blk.gen[0]);
    set(gen2, blk.gen[1]);
    set(gen3, blk.gen[2]);
    set(gen4, blk.gen[3]);
    set(gen_i32, blk.gen_i32);
    set(gen5, blk.gen5);
    set(pos_count, blk.pos_count);
    // Copies only the positions the block holds. The count was bounded while decoding, so an array
    // of NMSG_APPLY_POS_MAX values is enough, and entries past the count are not cleared.
    if (pos != nullptr && blk.pos_count > 0)
        memcpy(pos, blk.pos, sizeof(uint64_t) * blk.pos_count);
    set(close1, blk.close[0]);
    set(close2, blk.close[1]);
    return rc;
}

} // extern "C"
