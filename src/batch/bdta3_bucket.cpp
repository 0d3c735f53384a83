/* Bucket sorts of one key column (bdta3_bucket.h): the entry point, the
 * passes of the fixed-width kinds and of character keys, and the string
 * pass's three-way quick sort step. */
#include "batch/bdta3_bucket.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "batch/bdta3_internal.h"
#include "batch/bdta3_real.h"
#include "batch/bdta3_sort_fast.h"
#include "batch/mem_quota.h"
#include "calc/date_value.h"
#include "containers/mo_block.h"
#include "errlog/elog.h"
#include "errlog/errstk.h"

using rvi::containers::mo_block_alloc;
using rvi::containers::mo_block_free;

// Sorts the rows of one key column by most-significant-byte-first bucket passes over linked lists
// of item indexes. bdta3_bucket_sort_col picks the pass by type, allocates a node area and lets
// the pass write row numbers to out; runs it cannot take end in -503 before any pass starts. Each
// pass spreads its list over buckets with distribute, then walks them in output order and sends
// those still undecided down one level. Passes talk through bdta3_sort_args: node_in, head and
// node_out must be set right before each deeper call, and n_emitted and dup_bits track fixed-width
// duplicates. Character keys also use the comparator and a scratch array that grows on demand.
static_assert(sizeof(bdta3_sort_item) == 16, "the node area and scratch sizes count 16-byte items");
static_assert(sizeof(bdta3_bucket_node) == 8, "two nodes per row fill 16 bytes");

namespace {

constexpr const char* kSrc = "dta/bdta3";
constexpr int32_t kOutOfMemory = -503;

/* String pass constants: radix levels 0 to 19, buckets above 500 rows are
 * large, a large bucket with 0.8 of its pass's rows (or below level 7) goes
 * to the quick sort step, the scratch area starts at 2000 items. */
constexpr uint16_t kStrLastLevel = 19;
constexpr uint32_t kStrSmall = 500;
constexpr uint16_t kStrQuickLevel = 7;
constexpr uint32_t kScratchStart = 2000;

// A null order means ascending, the same default that order_of gives the comparator steps; the two
// have to agree or buckets and comparator sorts would run in opposite directions.
bool desc_of(const bdta3_sort_args* a)
{
    return a->order != nullptr && sort2_order_is_desc(static_cast<uint8_t>(*a->order)) != 0;
}

int8_t order_of(const bdta3_sort_args* a)
{
    return a->order != nullptr ? *a->order : static_cast<int8_t>('A');
}

// Two hops: a node holds the index of an item, and the item holds the row number that goes to out.
uint32_t row_at(const bdta3_bucket_node* nodes, uint32_t j, const bdta3_sort_item* items)
{
    return items[nodes[j].item].row;
}

/* Writes the rows of the list from head in list order; its length. */
uint32_t emit_list(const bdta3_bucket_node* nodes, uint32_t head, const bdta3_sort_item* items, uint32_t* out)
{
    // A list has no null end: its last node points to itself. The test therefore comes after the
    // row is written, and the list must hold at least one node.
    uint32_t k = 0;
    for (uint32_t p = head;; p = nodes[p].next) {
        out[k++] = row_at(nodes, p, items);
        if (nodes[p].next == p)
            break;
    }
    return k;
}

/* One pass's buckets: first member and member count of each, and the
 * largest bucket among those from `from` up. */
struct Dist {
    // Index into node_out of the bucket's first node, or BDTA3_BUCKET_NONE while the bucket is
    // empty.
    uint32_t first[BDTA3_BUCKET_N];
    uint32_t cnt[BDTA3_BUCKET_N];
    // Rows in this pass; it also marks where the free part of the node area starts, at node_out +
    // n.
    uint32_t n = 0;
    uint32_t largest = 0;
    // Means something only when largest is above 0; a pass acts on it only when largest exceeds
    // half of n, and at most one bucket can do that.
    uint16_t big = 0;
};

/* Step 2 of every pass.  At level 0 items 0..*count-1 become nodes 0..n-1
 * of node_out; later the list node_in/head is walked and its j-th node
 * becomes node j of node_out.  node_in may be node_out (a pass in place):
 * a list's j-th node has an index of at least j, so node j is written only
 * after everything it held was read. */
template <typename BucketOf>
void distribute(bdta3_sort_args* a, uint32_t* count, uint16_t level, uint16_t from, BucketOf bucket_of,
                Dist& d)
{
    memset(a->cnt_arr, 0, sizeof a->cnt_arr);
    // Tails are node indexes of the pass that wrote them, so those left by an earlier pass would
    // link this pass's nodes into foreign lists.
    std::fill(std::begin(a->last_arr), std::end(a->last_arr), BDTA3_BUCKET_NONE);
    std::fill(std::begin(d.first), std::end(d.first), BDTA3_BUCKET_NONE);
    bdta3_bucket_node* out = a->node_out;
    // Appends node j at the tail of its item's bucket, so members keep their arrival order. That
    // makes the passes stable and keeps each list in rising node index, which a later pass in
    // place depends on.
    auto append = [&](uint32_t j, uint32_t item) {
        const uint16_t b = bucket_of(item);
        // Every new node starts as the end of its list; the link from the former tail is set
        // further down.
        out[j].next = j;
        out[j].item = item;
        const uint32_t c = ++a->cnt_arr[b];
        if (b >= from && c > d.largest) { // a tie keeps the earlier bucket
            d.largest = c;
            d.big = b;
        }
        if (d.first[b] == BDTA3_BUCKET_NONE)
            d.first[b] = j;
        if (a->last_arr[b] != BDTA3_BUCKET_NONE)
            out[a->last_arr[b]].next = j;
        a->last_arr[b] = j;
    };
    // count is an input at level 0 only. Deeper levels learn their length by walking the list and
    // hand it back through count, which is why callers pass 0 there.
    if (level == 0) {
        d.n = *count;
        for (uint32_t i = 0; i < d.n; i++)
            append(i, i);
    } else {
        const bdta3_bucket_node* in = a->node_in;
        uint32_t j = 0;
        for (uint32_t p = a->head;; j++) {
            // The copy matters in a pass in place: when p equals j, append sets next to j, and
            // reading the link afterwards would look like the end of the list.
            const bdta3_bucket_node nd = in[p];
            append(j, nd.item);
            if (nd.next == p)
                break;
            p = nd.next;
        }
        d.n = j + 1;
        *count = d.n;
    }
    // The walk outlives the deeper passes, which reuse cnt_arr.
    memcpy(d.cnt, a->cnt_arr, sizeof d.cnt);
}

/* ---- key bytes of the fixed-width kinds ---- */

uint32_t byte_of32(uint32_t x, uint16_t k)
{
    // Byte k counted from the top, k at most 3. For 0x12345678 and k = 1 the shift gives
    // 0x34567800 and the result is 0x34.
    return static_cast<uint32_t>(x << (8 * k)) >> 24;
}

uint32_t byte_of64(uint64_t x, uint16_t k)
{
    // The same for k up to 7, where 7 is the lowest byte.
    return static_cast<uint32_t>(static_cast<uint64_t>(x << (8 * k)) >> 56);
}

bool nan_word(uint32_t h, uint32_t exp_mask, uint32_t frac_mask)
{
    // An infinity has the same full exponent but a zero fraction, so it fails the second test and
    // is ordered as a number.
    return (h & exp_mask) == exp_mask && (h & frac_mask) != 0;
}

uint16_t real_first(uint32_t h, uint32_t exp_mask, uint32_t frac_mask)
{
    // Non-negative values take 128 to 255. Negative ones take 127 down to 0, so a larger magnitude
    // sorts earlier: 1.0f is 0x3F800000, bucket 63 + 128 = 191, and -1.0f is 0xBF800000, bucket
    // 127 - 63 = 64. A NaN with the sign bit set joins the top bucket instead of the negatives.
    if ((h & 0x80000000u) == 0)
        return static_cast<uint16_t>((h >> 24) + 128);
    if (nan_word(h, exp_mask, frac_mask))
        return 255;
    return static_cast<uint16_t>(127 - ((h >> 24) & 0x7F));
}

// Highest bucket, inclusive, of each level of datetime_bucket. The 58 of level 0 covers years
// -4864 to 10239, since the year's high byte is offset by 19 (-19 + 19 = 0, 39 + 19 = 58).
const uint16_t kDatetimeTop[11] = {58, 255, 12, 31, 24, 60, 60, 255, 255, 255, 255};

// Copies the value out, so p needs no particular alignment.
zvtime zvt_of(const void* p)
{
    zvtime t;
    memcpy(&t, p, sizeof t);
    return t;
}

// Fields from most to least significant, one per level. The result is not clamped:
// datetimes_in_range needs to see values outside the buckets, while the bucket functions clamp
// them afterwards.
int32_t datetime_bucket(const zvtime& t, uint16_t level)
{
    switch (level) {
    case 0:
        // Year 2024 is 0x07E8: bucket 7 + 19 = 26 here and 0xE8 = 232 at the next level. Year -1
        // gives 18 and then 255, just before year 0 with 19 and 0.
        return (t.year >> 8) + 19; // signed high byte of the year
    case 1:
        return static_cast<uint16_t>(t.year) & 0xFF;
    case 2:
        return t.month;
    case 3:
        return t.day;
    case 4:
        return t.hour;
    case 5:
        return t.minute;
    case 6:
        return t.second;
    case 7:
        // The fraction goes on from its high part to frac_lo, whose highest index is the most
        // significant byte.
        return t.frac_hi;
    case 8:
        return t.frac_lo[2];
    case 9:
        return t.frac_lo[1];
    case 10:
        return t.frac_lo[0];
    default:
        return 0;
    }
}

/* The passes' view of a kind: bucket of an item's value at a level, the
 * last level and the highest bucket of a level. */
struct Int32Kind {
    static constexpr uint16_t kLast = 3;
    // 256 rather than 255 because the first level has 257 buckets: 0 for the smallest integer
    // alone, 1 to 128 for the other negatives, 129 to 256 for zero and up.
    static uint16_t top(uint16_t) { return 256; }
    static uint16_t bucket(const void* p, uint16_t level)
    {
        int32_t v;
        memcpy(&v, p, 4);
        return level == 0 ? sort_get_bucket_seq_int32_first(v) : sort_get_bucket_seq_int32(v, level);
    }
};
struct Int64Kind {
    static constexpr uint16_t kLast = 7;
    static uint16_t top(uint16_t) { return 256; }
    static uint16_t bucket(const void* p, uint16_t level)
    {
        int64_t v;
        memcpy(&v, p, 8);
        return level == 0 ? sort_get_bucket_seq_int64_first(v) : sort_get_bucket_seq_int64(v, level);
    }
};
struct FloatKind {
    static constexpr uint16_t kLast = 3;
    // Real keys reach bucket 255 at most; bucket 256 is walked too, but its count is 0 and it is
    // skipped.
    static uint16_t top(uint16_t) { return 256; }
    static uint16_t bucket(const void* p, uint16_t level)
    {
        // The comparator's ±0 and NaNs as one value each; the bucket
        // numbers themselves take the bits as given.
        const auto b = rvi::batch::real_key_bits<float, uint32_t>(p);
        return level == 0 ? sort_get_bucket_seq_float_first(&b) : sort_get_bucket_seq_float(&b, level);
    }
};
struct DoubleKind {
    static constexpr uint16_t kLast = 7;
    static uint16_t top(uint16_t) { return 256; }
    static uint16_t bucket(const void* p, uint16_t level)
    {
        const auto b = rvi::batch::real_key_bits<double, uint64_t>(p);
        return level == 0 ? sort_get_bucket_seq_double_first(&b) : sort_get_bucket_seq_double(&b, level);
    }
};
struct DatetimeKind {
    static constexpr uint16_t kLast = 10;
    // The walk starts from this number in descending order and ends at it in ascending order, so
    // it must be no lower than the highest bucket that bucket() can return for the level.
    static uint16_t top(uint16_t level) { return level <= 10 ? kDatetimeTop[level] : 0; }
    static uint16_t bucket(const void* p, uint16_t level)
    {
        return level == 0 ? sort_get_bucket_seq_datetime_first(p) : sort_get_bucket_seq_datetime(p, level);
    }
};

// One level of a fixed-width key: the list is split by the byte at this level, then each bucket is
// written directly (one row, or the last level) or sorted by a call for the next level. out is
// relative to this list, while n_emitted counts positions over the whole sort, because dup_bits is
// indexed by them.
template <typename K>
int32_t fixed_pass(exec_env* env, rt_memobj* mo, bdta3_sort_args* a, uint32_t* count, bdta3_sort_item* items,
                   uint32_t* out, uint16_t level)
{
    Dist d;
    distribute(
        a, count, level, 0, [&](uint32_t i) { return K::bucket(items[i].value, level); }, d);
    bdta3_bucket_node* nodes = a->node_out;
    const uint32_t n = d.n;
    // After the last byte the members of one bucket agree in every byte, so they are equal keys
    // and need no further pass.
    const bool last = level >= K::kLast;
    bool has_big = false;
    if (!last && d.largest > (n >> 1)) {
        if (d.largest == n) {
            // The whole list in one bucket: down a level in place, no walk.
            if (n == 1) {
                out[0] = row_at(nodes, d.first[d.big], items);
                a->n_emitted++;
                return 0;
            }
            // The deeper call writes through the same out, and n_emitted ends exactly n further
            // on.
            const uint32_t before = a->n_emitted;
            a->node_in = nodes;
            a->node_out = nodes;
            a->head = d.first[d.big];
            uint32_t sub = 0;
            // The result can be ignored here and below: a fixed-width pass allocates nothing and
            // returns 0 on each path.
            fixed_pass<K>(env, mo, a, &sub, items, out, static_cast<uint16_t>(level + 1));
            a->n_emitted = before + n;
            return 0;
        }
        has_big = true;
    }
    const bool desc = desc_of(a);
    const uint16_t top = K::top(level);
    uint32_t pos = 0, big_pos = 0, big_emitted = 0;
    for (uint32_t k = 0; k <= top; k++) {
        // Descending order reverses the buckets but not the lists inside them, so equal keys keep
        // their input order both ways.
        const uint16_t b = static_cast<uint16_t>(desc ? top - k : k);
        const uint32_t c = d.cnt[b];
        if (has_big && b == d.big) {
            // Leaves a gap of c places in out and in the duplicate positions, so the later buckets
            // land where they belong before the big one is sorted.
            big_pos = pos;
            big_emitted = a->n_emitted;
            pos += c;
            a->n_emitted += c;
        } else if (c == 0) {
            continue;
        } else if (last) {
            uint32_t p = d.first[b];
            for (uint32_t m = 0;; m++) {
                out[pos++] = row_at(nodes, p, items);
                // A set bit says that the row at this output position has the same key as the one
                // before it. Three equal keys at positions 4 to 6 set bits 5 and 6, which adds
                // 0x60 to byte 0.
                if (m > 0 && a->dup_bits != nullptr)
                    a->dup_bits[a->n_emitted >> 3] |= static_cast<uint8_t>(1u << (a->n_emitted & 7));
                a->n_emitted++;
                if (nodes[p].next == p)
                    break;
                p = nodes[p].next;
            }
        } else if (c == 1) {
            out[pos++] = row_at(nodes, d.first[b], items);
            a->n_emitted++;
        } else {
            // These fields are set again for each bucket because the deeper calls overwrite them.
            // With n = 1000 a bucket has at most 500 rows and uses nodes 1000 to 1499, its own
            // buckets at most 250 from there on, so the sum stays below 2000.
            a->node_in = nodes;
            a->head = d.first[b];
            a->node_out = nodes + n; // at most n/2 rows: fits beside this pass's nodes
            uint32_t sub = 0;
            fixed_pass<K>(env, mo, a, &sub, items, out + pos, static_cast<uint16_t>(level + 1));
            pos += sub;
        }
        // All rows are placed, so the remaining buckets must be empty.
        if (pos == n)
            break;
    }
    if (has_big) {
        // Sorted last, in this pass's own nodes: the area stays within 2n.
        const uint32_t end = a->n_emitted;
        // Goes back to the start of the gap so that the duplicate bits of this bucket land at its
        // own positions; the full count is put back after the call.
        a->n_emitted = big_emitted;
        // This call overwrites the nodes of the other buckets, which is why nothing may be read
        // from them afterwards.
        a->node_in = nodes;
        a->node_out = nodes;
        a->head = d.first[d.big];
        uint32_t sub = 0;
        fixed_pass<K>(env, mo, a, &sub, items, out + big_pos, static_cast<uint16_t>(level + 1));
        a->n_emitted = end;
    }
    return 0;
}

/* ---- the string pass ---- */

uint16_t str_bucket(const void* p, uint16_t level, int32_t fold)
{
    // Bucket 0 is for texts that have no byte at this level, so "AB" sorts before "ABC"; other
    // texts get 1 plus the byte, up to 256. With folding, 'A' (65) counts as 97 and goes to bucket
    // 98, together with 'a'.
    const auto* s = static_cast<const bdta3_colstr*>(p);
    if (s->len <= level)
        return 0;
    // Through uint8_t, since a plain char may be signed and bytes above 127 would turn negative.
    uint32_t c = static_cast<uint8_t>(s->data[level]);
    if (fold != 0 && c >= 'A' && c <= 'Z')
        c += 32;
    return static_cast<uint16_t>(1 + c);
}

const bdta3_col* key_col_of(const bdta3_sort_args* a)
{
    return &a->bdta->cols[*a->key_col];
}

uint16_t key_type_of(const bdta3_sort_args* a)
{
    return a->bdta->types[*a->key_col];
}

// Returns rc unchanged so that callers can return it directly. An error from a deep pass is
// reported again at each level it passes on its way up.
int32_t fail(int32_t rc, int32_t line)
{
    elog_try_report_zverr(rc, kSrc, line);
    return rc;
}

/* A bucket of c rows by the key's comparator, written at out. */
int32_t sort_bucket_by_cmp(exec_env* env, rt_memobj* mo, bdta3_sort_args* a, uint32_t head, uint32_t c,
                           const bdta3_bucket_node* nodes, bdta3_sort_item* items, uint32_t* out)
{
    // Any earlier scratch content may be gone after this call; the bucket is copied in only
    // afterwards.
    int32_t rc = bucket_extend_heap_size(env, mo, a, c);
    if (rc < 0)
        return fail(rc, __LINE__);
    uint32_t j = 0;
    for (uint32_t p = head;; p = nodes[p].next) {
        // Whole items are copied, so the comparator sort moves the copies and the node lists can
        // go on referring to items by index.
        a->scratch[j++] = items[nodes[p].item];
        if (nodes[p].next == p)
            break;
    }
    // The comparator's order (texts it finds equal in any order), as the
    // driver's comparison sort gives it.
    rc = rvi::batch::fastsort::sort_items(env, c, a->scratch, a->cmp_fn, order_of(a), a->key_flags);
    if (rc < 0)
        return fail(rc, __LINE__);
    for (j = 0; j < c; j++)
        out[j] = a->scratch[j].row;
    return 0;
}

/* The next level over the list from head, its nodes written to node_out. */
int32_t str_deeper(exec_env* env, rt_memobj* mo, bdta3_sort_args* a, bdta3_bucket_node* node_in,
                   uint32_t head, bdta3_bucket_node* node_out, bdta3_sort_item* items, uint32_t* out,
                   uint16_t level, uint32_t* placed)
{
    // node_in and node_out may be the same area when nothing else in it is needed any more;
    // otherwise node_out is the free part behind the pass's own nodes.
    a->node_in = node_in;
    a->head = head;
    a->node_out = node_out;
    *placed = 0;
    const int32_t rc =
        bdta3_bucket_sort_varchar(env, mo, a, placed, items, out, static_cast<uint16_t>(level + 1));
    return rc < 0 ? fail(rc, __LINE__) : 0;
}

// The ratio in whole numbers, in 64 bits so that the products cannot overflow: with n = 1000 a
// bucket of 800 rows passes (4000 >= 4000) and one of 799 does not (3995 < 4000). Such a bucket
// gains little from another byte, while the quick step settles all rows equal to the pivot at
// once.
bool quick_step_for(uint32_t c, uint32_t n, uint16_t level)
{
    return static_cast<uint64_t>(c) * 5 >= static_cast<uint64_t>(n) * 4 || level > kStrQuickLevel;
}

/* Step 6: the big bucket at out (c rows, the pass's n rows). */
int32_t str_big_bucket(exec_env* env, rt_memobj* mo, bdta3_sort_args* a, const Dist& d,
                       bdta3_bucket_node* nodes, bdta3_sort_item* items, uint32_t* out, uint16_t level)
{
    const uint32_t c = d.cnt[d.big];
    const uint32_t head = d.first[d.big];
    if (c == 1) {
        out[0] = row_at(nodes, head, items);
        return 0;
    }
    // The level limit ends the descent: beyond it a bucket of any size goes to the comparator, so
    // long common prefixes cannot deepen the recursion without bound.
    if (level > kStrLastLevel || c <= kStrSmall)
        return sort_bucket_by_cmp(env, mo, a, head, c, nodes, items, out);
    if (quick_step_for(c, d.n, level)) {
        uint32_t pos = 0;
        // The last argument lets the larger side reuse nodes in place, which is allowed because
        // the big bucket is the last one its pass handles.
        const int32_t rc = bdta3_quick_sort_col_three(env, mo, a, static_cast<int32_t>(c), items, out, head,
                                                      nodes, nodes + d.n, &pos, level, 1);
        return rc < 0 ? fail(rc, __LINE__) : 0;
    }
    uint32_t placed = 0;
    return str_deeper(env, mo, a, nodes, head, nodes, items, out, level, &placed);
}

/* ---- decline checks ---- */

/* True when every field lies in its level's buckets; a value outside them
 * would land beyond the walked buckets and be lost. */
bool datetimes_in_range(const bdta3_sort_item* items, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        const zvtime t = zvt_of(items[i].value);
        // Levels 0 to 6 are year to second; a month of 13, for instance, exceeds the top of 12 and
        // makes the entry point decline the whole run. The fraction levels are not looked at.
        for (uint16_t level = 0; level <= 6; level++) {
            const int32_t b = datetime_bucket(t, level);
            if (b < 0 || b > kDatetimeTop[level])
                return false;
        }
    }
    return true;
}

using PassFn = int32_t (*)(exec_env*, rt_memobj*, bdta3_sort_args*, uint32_t*, bdta3_sort_item*, uint32_t*,
                           uint16_t);

// Null for a type without a pass, which the entry point turns into a decline. Types 5 to 7 share
// the pass that reads four bytes as a signed integer.
PassFn pass_of(uint16_t type)
{
    switch (type) {
    case 0:
    case 1:
    case 2:
        return bdta3_bucket_sort_varchar;
    case 5:
    case 6:
    case 7:
        return bdta3_bucket_sort_int32;
    case 8:
        return bdta3_bucket_sort_int64;
    case 10:
        return bdta3_bucket_sort_float;
    case 11:
        return bdta3_bucket_sort_double;
    case 16:
        return bdta3_bucket_sort_datetime;
    default:
        return nullptr;
    }
}

// The same -503 stands for an unsupported run and for refused memory, so the caller cannot tell
// them apart by the code. It is returned before a pass has written to out.
int32_t decline(exec_env* env)
{
    zverr_stk_push(env, kOutOfMemory, "bdta3_bucket_sort_col");
    return kOutOfMemory;
}

void release_scratch(exec_env* env, rt_memobj* mo, bdta3_sort_args* a)
{
    // scratch_cap alone tells whether there is a block to free. The megabytes given back are
    // computed from it with the same rounding down as when they were taken, so the quota balances:
    // 2000 items are 32,000 bytes and count as 0.
    if (a->scratch_cap != 0) {
        mo_block_free(env, mo, a->scratch);
        sort_free_global_sort_buf(static_cast<double>((16ull * a->scratch_cap) >> 20));
    }
    a->scratch = nullptr;
    a->scratch_cap = 0;
}

} // namespace

extern "C" {

/* ---- bucket numbers ---- */

uint16_t sort_get_bucket_seq_int32_first(int32_t v)
{
    if (v >= 0)
        return static_cast<uint16_t>((static_cast<uint32_t>(v) >> 24) + 129);
    // Negation in unsigned arithmetic is defined for the smallest integer too: its magnitude
    // 0x80000000 gives 128 - 128 = bucket 0. -1 has magnitude 1 and goes to bucket 128, right
    // below 129 for zero.
    const uint32_t m = 0u - static_cast<uint32_t>(v);
    return static_cast<uint16_t>(128 - (m >> 24));
}

uint16_t sort_get_bucket_seq_int32(int32_t v, uint16_t level)
{
    if (v >= 0)
        return static_cast<uint16_t>(byte_of32(static_cast<uint32_t>(v), level));
    // Negatives and non-negatives were separated at the first level, so only order within one sign
    // counts here. A larger magnitude must come first: at level 2, -256 (magnitude 0x100) gets 254
    // and -1 gets 255.
    return static_cast<uint16_t>(255 - byte_of32(0u - static_cast<uint32_t>(v), level));
}

uint16_t sort_get_bucket_seq_int64_first(int64_t v)
{
    if (v >= 0)
        return static_cast<uint16_t>((static_cast<uint64_t>(v) >> 56) + 129);
    const uint64_t m = 0ull - static_cast<uint64_t>(v);
    return static_cast<uint16_t>(128 - (m >> 56));
}

uint16_t sort_get_bucket_seq_int64(int64_t v, uint16_t level)
{
    if (v >= 0)
        return static_cast<uint16_t>(byte_of64(static_cast<uint64_t>(v), level));
    return static_cast<uint16_t>(255 - byte_of64(0ull - static_cast<uint64_t>(v), level));
}

uint16_t sort_get_bucket_seq_float_first(const void* p)
{
    return real_first(rvi::batch::load<uint32_t>(static_cast<const uint8_t*>(p)), 0x7F800000u, 0x007FFFFFu);
}

uint16_t sort_get_bucket_seq_float(const void* p, uint16_t level)
{
    const auto b = rvi::batch::load<uint32_t>(static_cast<const uint8_t*>(p));
    const uint32_t byte = byte_of32(b, level);
    // Bytes of negative numbers are inverted, so -1.5f (second byte 0xC0, bucket 63) comes before
    // -1.0f (0x80, bucket 127). A NaN with the sign bit set keeps its bytes because the first
    // level put it among the positives.
    if ((b & 0x80000000u) != 0 && !nan_word(b, 0x7F800000u, 0x007FFFFFu))
        return static_cast<uint16_t>(255 - byte);
    return static_cast<uint16_t>(byte);
}

uint16_t sort_get_bucket_seq_double_first(const void* p)
{
    const auto bits = rvi::batch::load<uint64_t>(static_cast<const uint8_t*>(p));
    // The high word is enough here: it holds the sign, the whole exponent and the first byte that
    // is needed.
    return real_first(static_cast<uint32_t>(bits >> 32), 0x7FF00000u, 0x000FFFFFu);
}

uint16_t sort_get_bucket_seq_double(const void* p, uint16_t level)
{
    const auto bits = rvi::batch::load<uint64_t>(static_cast<const uint8_t*>(p));
    const auto h = static_cast<uint32_t>(bits >> 32);
    const auto l = static_cast<uint32_t>(bits);
    // Levels 0 to 3 read the high word and 4 to 7 the low one; level 5 is byte 1 of the low word.
    // The sign test below uses the high word at every level.
    const uint32_t byte = level < 4 ? byte_of32(h, level) : byte_of32(l, static_cast<uint16_t>(level - 4));
    if ((h & 0x80000000u) != 0 && !nan_word(h, 0x7FF00000u, 0x000FFFFFu))
        return static_cast<uint16_t>(255 - byte);
    return static_cast<uint16_t>(byte);
}

/* A field outside its level's buckets is clamped into them so that no row
 * is lost; bdta3_bucket_sort_col declines such runs before any pass. */
uint16_t sort_get_bucket_seq_datetime_first(const void* p)
{
    return static_cast<uint16_t>(std::clamp(datetime_bucket(zvt_of(p), 0), 0, 58));
}

uint16_t sort_get_bucket_seq_datetime(const void* p, uint16_t level)
{
    if (level > 10)
        return 0;
    return static_cast<uint16_t>(
        std::clamp(datetime_bucket(zvt_of(p), level), 0, int32_t{kDatetimeTop[level]}));
}

// Gives the highest bucket number itself, not a count of buckets, and 0 for a level above 10.
void sort_get_bucket_range_datetime(uint16_t level, uint16_t* out)
{
    *out = level <= 10 ? kDatetimeTop[level] : 0;
}

/* ---- fixed-width passes ---- */

int32_t bdta3_bucket_sort_int32(exec_env* env, rt_memobj* mo, bdta3_sort_args* args, uint32_t* count,
                                bdta3_sort_item* items, uint32_t* out, uint16_t level)
{
    return fixed_pass<Int32Kind>(env, mo, args, count, items, out, level);
}

int32_t bdta3_bucket_sort_int64(exec_env* env, rt_memobj* mo, bdta3_sort_args* args, uint32_t* count,
                                bdta3_sort_item* items, uint32_t* out, uint16_t level)
{
    return fixed_pass<Int64Kind>(env, mo, args, count, items, out, level);
}

int32_t bdta3_bucket_sort_float(exec_env* env, rt_memobj* mo, bdta3_sort_args* args, uint32_t* count,
                                bdta3_sort_item* items, uint32_t* out, uint16_t level)
{
    return fixed_pass<FloatKind>(env, mo, args, count, items, out, level);
}

int32_t bdta3_bucket_sort_double(exec_env* env, rt_memobj* mo, bdta3_sort_args* args, uint32_t* count,
                                 bdta3_sort_item* items, uint32_t* out, uint16_t level)
{
    return fixed_pass<DoubleKind>(env, mo, args, count, items, out, level);
}

int32_t bdta3_bucket_sort_datetime(exec_env* env, rt_memobj* mo, bdta3_sort_args* args, uint32_t* count,
                                   bdta3_sort_item* items, uint32_t* out, uint16_t level)
{
    return fixed_pass<DatetimeKind>(env, mo, args, count, items, out, level);
}

/* ---- the string pass ---- */

int32_t bucket_extend_heap_size(exec_env* env, rt_memobj* mo, bdta3_sort_args* args, uint32_t need)
{
    // Makes room for need items without keeping the old content. The first request takes at least
    // 2000 items and later ones at least double: needs of 700, 2500 and 9000 give capacities of
    // 2000, 4000 and 9000.
    if (args->scratch_cap >= need)
        return 0;
    const uint64_t cap = args->scratch_cap == 0 ? std::max<uint64_t>(need, kScratchStart)
                                                : std::max<uint64_t>(need, 2ull * args->scratch_cap);
    // Freed before the new block is requested, so a failure further down leaves a null scratch and
    // capacity 0, which release_scratch accepts.
    release_scratch(env, mo, args);
    const uint64_t bytes = 16 * cap;
    // The byte limit also keeps cap, at most 268,435,455 items, within the 32 bits of scratch_cap.
    if (bytes > UINT32_MAX)
        return kOutOfMemory;
    const auto mib = static_cast<double>(bytes >> 20);
    if (sort_alloc_global_sort_buf(mib) == 0)
        return kOutOfMemory;
    void* p = mo_block_alloc(env, mo, bytes, kSrc, __LINE__);
    if (p == nullptr) {
        // The quota was taken before the block, so it has to be returned when the block cannot be
        // had.
        sort_free_global_sort_buf(mib);
        return kOutOfMemory;
    }
    args->scratch = static_cast<bdta3_sort_item*>(p);
    args->scratch_cap = static_cast<uint32_t>(cap);
    return 0;
}

int32_t bdta3_bucket_sort_varchar_zero(exec_env* env, rt_memobj* mo, bdta3_sort_args* args, uint32_t head,
                                       uint32_t count, bdta3_bucket_node* nodes, bdta3_sort_item* items,
                                       uint32_t* out, uint32_t* pos)
{
    // Members of bucket 0 agree in all their bytes, apart from case when folding. Unless the count
    // of trailing blanks takes part in the order, they are equal and leave in list order.
    if (args->blank_order != 1 || count == 1) {
        *pos += emit_list(nodes, head, items, out + *pos);
        return 0;
    }
    int32_t rc = bucket_extend_heap_size(env, mo, args, count);
    if (rc < 0)
        return fail(rc, __LINE__);
    uint32_t j = 0;
    for (uint32_t p = head;; p = nodes[p].next) {
        const bdta3_sort_item& it = items[nodes[p].item];
        args->scratch[j] = it;
        // Points the copied item at the blank count instead of the text, so an ordinary integer
        // sort can order it; the original item keeps its value.
        args->scratch[j].value = &static_cast<bdta3_colstr*>(it.value)->n_blanks;
        j++;
        if (nodes[p].next == p)
            break;
    }
    // The direction as a letter the counting sort reads alike: it would take
    // an unknown character as descending where every other step ascends.
    rc = bdta3_sort_col(env, mo, 7, count, args->scratch, nullptr, sort2_cmp_simple_ulint,
                        desc_of(args) ? 'D' : 'A', args->key_flags);
    if (rc < 0)
        return fail(rc, __LINE__);
    for (j = 0; j < count; j++)
        out[(*pos)++] = args->scratch[j].row;
    return 0;
}

// Splits a list around its first member without extra memory by relinking the nodes into three
// lists: before, equal (still starting at head) and after. Members are appended in walk order, so
// each list keeps its rising node indexes and can be the input of a pass in place.
int32_t bdta3_quick_sort_col_three_low(exec_env* env, rt_memobj*, uint32_t count, bdta3_sort_item* items,
                                       uint32_t head, bdta3_bucket_node* nodes, dta_cmp_fn cmp, int8_t order,
                                       uint16_t key_flags, uint32_t* before_head, uint32_t* after_head,
                                       uint32_t* before_count, uint32_t* after_count)
{
    *before_head = *after_head = BDTA3_BUCKET_NONE;
    *before_count = *after_count = 0;
    if (count <= 1)
        return 0;
    const bool desc = sort2_order_is_desc(static_cast<uint8_t>(order)) != 0;
    const void* pivot = items[nodes[head].item].value;
    uint32_t before_tail = 0, after_tail = 0, equal_tail = head;
    uint32_t p = nodes[head].next;
    const bool single = p == head;
    // The pivot becomes a one-node equal list, to which the equal members are added.
    nodes[head].next = head;
    while (!single) {
        // Read before the node is closed on itself two lines down, or the rest of the list would
        // be lost.
        const uint32_t next = nodes[p].next;
        const bool last = next == p;
        nodes[p].next = p;
        const int32_t r = cmp(env, pivot, items[nodes[p].item].value, key_flags);
        // Comparison results are -1, 0 and 1; anything lower is an error code. The lists are half
        // relinked at that point, and the caller gives up the sort.
        if (r < -1)
            return r;
        if (r == 0) {
            nodes[equal_tail].next = p;
            // The pivot is the first operand, so 1 means that the member is smaller. That puts it
            // before the pivot when ascending, and -1 does so when descending.
            equal_tail = p;
        } else if ((r == 1) != desc) { // the member sorts before the pivot
            if (*before_count == 0)
                *before_head = p;
            else
                nodes[before_tail].next = p;
            before_tail = p;
            ++*before_count;
        } else {
            if (*after_count == 0)
                *after_head = p;
            else
                nodes[after_tail].next = p;
            after_tail = p;
            ++*after_count;
        }
        if (last)
            break;
        p = next;
    }
    return 0;
}

int32_t bdta3_quick_sort_col_three(exec_env* env, rt_memobj* mo, bdta3_sort_args* args, int32_t count,
                                   bdta3_sort_item* items, uint32_t* out, uint32_t head,
                                   bdta3_bucket_node* nodes, bdta3_bucket_node* free_nodes, uint32_t* pos,
                                   uint16_t level, int32_t last_in_place)
{
    const auto c = static_cast<uint32_t>(count);
    uint32_t bh = 0, ah = 0, bc = 0, ac = 0;
    int32_t rc = bdta3_quick_sort_col_three_low(env, mo, c, items, head, nodes, args->cmp_fn, order_of(args),
                                                args->key_flags, &bh, &ah, &bc, &ac);
    if (rc < 0)
        return fail(rc, __LINE__);
    const uint32_t start = *pos;
    // At least 1, since the pivot is counted with the equal ones; the sides are therefore shorter
    // than the list.
    const uint32_t ec = c - bc - ac;
    // Receives the sides' row counts but is not used: their places in out follow from bc, ec and
    // ac.
    uint32_t placed = 0;
    // Each side shares bytes 0..level with the pivot; the equal list is final.
    auto side = [&](uint32_t h, uint32_t n, uint32_t at, bdta3_bucket_node* node_out) -> int32_t {
        if (n == 0)
            return 0;
        if (n == 1) {
            out[at] = row_at(nodes, h, items);
            return 0;
        }
        return str_deeper(env, mo, args, nodes, h, node_out, items, out + at, level, &placed);
    };
    // With 900 rows, 600 before, 100 equal and 200 after, the equal rows go to places 600 to 699,
    // then the after side to 700 to 899 using the free nodes, and the before side last to 0 to
    // 599. The equal list has to be written out first because the pass in place overwrites its
    // nodes.
    if (last_in_place == 1 && bc > ac) {
        // The larger side last and in place keeps the node area within 2n.
        emit_list(nodes, head, items, out + start + bc);
        rc = side(ah, ac, start + bc + ec, free_nodes);
        if (rc == 0)
            rc = side(bh, bc, start, nodes);
    } else {
        // The first side uses the free nodes because the equal and after lists still live in
        // nodes. With last_in_place 0 the second side does so as well, as the caller still needs
        // its other buckets there.
        rc = side(bh, bc, start, free_nodes);
        if (rc == 0) {
            emit_list(nodes, head, items, out + start + bc);
            rc = side(ah, ac, start + bc + ec, last_in_place == 1 ? nodes : free_nodes);
        }
    }
    if (rc < 0)
        return fail(rc, __LINE__);
    *pos = start + c;
    return 0;
}

// One level of a character key. Texts that end here are settled by bdta3_bucket_sort_varchar_zero;
// other buckets are written directly, sorted by the comparator, split by the quick step or sent to
// the next level, depending on their size and the level. Duplicate bits and n_emitted are not kept
// for character keys.
int32_t bdta3_bucket_sort_varchar(exec_env* env, rt_memobj* mo, bdta3_sort_args* args, uint32_t* count,
                                  bdta3_sort_item* items, uint32_t* out, uint16_t level)
{
    Dist d;
    const int32_t fold = args->case_fold;
    // Bucket 0 (texts ending here) never counts as the big bucket.
    distribute(
        args, count, level, 1, [&](uint32_t i) { return str_bucket(items[i].value, level, fold); }, d);
    bdta3_bucket_node* nodes = args->node_out;
    const uint32_t n = d.n;
    int32_t rc = 0;
    bool has_big = false;
    if (d.largest > (n >> 1)) {
        // All texts share this byte, so the bucket takes the whole of out and nothing else in
        // nodes is needed.
        if (d.largest == n)
            return str_big_bucket(env, mo, args, d, nodes, items, out, level);
        has_big = true;
    }
    const bool desc = desc_of(args);
    uint32_t pos = 0, big_pos = 0;
    // A text that ends here sorts before any longer one with the same start, so bucket 0 leads in
    // ascending order and comes last in descending order.
    if (!desc && d.cnt[0] != 0) {
        rc = bdta3_bucket_sort_varchar_zero(env, mo, args, d.first[0], d.cnt[0], nodes, items, out, &pos);
        if (rc < 0)
            return fail(rc, __LINE__);
    }
    for (uint32_t k = 1; k < BDTA3_BUCKET_N && pos < n; k++) {
        // Bucket 0 is left out both ways: descending order runs from BDTA3_BUCKET_N - 1 down to 1.
        const uint16_t b = static_cast<uint16_t>(desc ? BDTA3_BUCKET_N - k : k);
        const uint32_t c = d.cnt[b];
        if (has_big && b == d.big) {
            big_pos = pos;
            pos += c;
            continue;
        }
        if (c == 0)
            continue;
        if (c == 1) {
            out[pos++] = row_at(nodes, d.first[b], items);
        } else if (level <= kStrLastLevel && c > kStrSmall) {
            // Neither choice may touch nodes, which still holds the buckets to come, so both write
            // to the area from nodes + n. The quick step moves pos itself; the next level reports
            // its rows in placed.
            if (quick_step_for(c, n, level)) {
                rc = bdta3_quick_sort_col_three(env, mo, args, static_cast<int32_t>(c), items, out,
                                                d.first[b], nodes, nodes + n, &pos, level, 0);
            } else {
                uint32_t placed = 0;
                rc =
                    str_deeper(env, mo, args, nodes, d.first[b], nodes + n, items, out + pos, level, &placed);
                pos += placed;
            }
        } else {
            rc = sort_bucket_by_cmp(env, mo, args, d.first[b], c, nodes, items, out + pos);
            pos += c;
        }
        if (rc < 0)
            return fail(rc, __LINE__);
    }
    if (desc && d.cnt[0] != 0) {
        rc = bdta3_bucket_sort_varchar_zero(env, mo, args, d.first[0], d.cnt[0], nodes, items, out, &pos);
        if (rc < 0)
            return fail(rc, __LINE__);
    }
    if (has_big) {
        // Comes after both places that handle bucket 0, because the work in place may overwrite
        // that list too.
        rc = str_big_bucket(env, mo, args, d, nodes, items, out + big_pos, level);
        if (rc < 0)
            return fail(rc, __LINE__);
    }
    return 0;
}

/* ---- the entry point ---- */

int32_t bdta3_bucket_sort_col(exec_env* env, rt_memobj* mo, bdta3_sort_args* args, uint32_t n,
                              bdta3_sort_item* items, int32_t flag, uint32_t* out)
{
    // Cleared before the first return, so the caller finds either null or a valid bit array after
    // any outcome.
    args->dup_bits = nullptr;
    args->n_emitted = 0;
    if (n == 0)
        return 0;
    if (n == 1) {
        out[0] = items[0].row;
        return 0;
    }
    if (args->bdta == nullptr || args->key_col == nullptr || *args->key_col >= args->bdta->n_cols) {
        rvi::batch::internal_error("bdta3_bucket_sort_col", __LINE__);
        zverr_stk_push(env, -543, "bdta3_bucket_sort_col");
        return -543;
    }
    const uint16_t type = key_type_of(args);
    const PassFn pass = pass_of(type);
    if (pass == nullptr)
        return decline(env);
    const bool is_str = type <= 2;
    if (is_str) {
        int32_t fold = 0;
        // The passes compare bytes, with at most A to Z folded, so a column whose comparator
        // orders texts in another way has to be declined.
        if (key_col_of(args)->data == nullptr ||
            !rvi::batch::fastsort::text_in_byte_order(args->cmp_fn, args->key_flags, items, n, &fold))
            return decline(env);
        args->case_fold = fold;
        args->blank_order = args->cmp_fn == sort2_cmp_simple_str_with_blank ? 1 : 0;
        // The scratch fields are input to release_scratch and bucket_extend_heap_size; leftover
        // values would be taken for a block to free.
        args->scratch = nullptr;
        args->scratch_cap = 0;
    }
    if (type == 16 && !datetimes_in_range(items, n))
        return decline(env);

    // Two nodes of 8 bytes per row: n for the list of a pass and n for the deeper passes behind
    // it.
    const uint64_t node_bytes = 16ull * n;
    const uint64_t bit_bytes = (static_cast<uint64_t>(n) + 7) / 8;
    // Duplicate positions matter only when another key follows or the caller asks through flag.
    const bool with_bits = !is_str && (args->n_keys > 1 || flag != 0);
    const auto node_mib = static_cast<double>(node_bytes >> 20);
    const auto bit_mib = with_bits ? static_cast<double>(bit_bytes >> 20) : 0.0;
    if (sort_alloc_global_sort_buf(node_mib + bit_mib) == 0)
        return decline(env);
    if (with_bits) {
        args->dup_bits = static_cast<uint8_t*>(mo_block_alloc(env, mo, bit_bytes, kSrc, __LINE__));
        if (args->dup_bits == nullptr) {
            sort_free_global_sort_buf(node_mib + bit_mib);
            return decline(env);
        }
        // The passes only set bits, so the array has to start at zero.
        memset(args->dup_bits, 0, bit_bytes);
    }
    auto* nodes = static_cast<bdta3_bucket_node*>(mo_block_alloc(env, mo, node_bytes, kSrc, __LINE__));
    if (nodes == nullptr) {
        mo_block_free(env, mo, args->dup_bits);
        args->dup_bits = nullptr;
        sort_free_global_sort_buf(node_mib + bit_mib);
        return decline(env);
    }

    args->node_out = nodes;
    uint32_t cnt = n;
    int32_t rc = 0;
    // Fixed-width keys but TIMESTAMP: the same stable order and duplicate
    // bits by a few sequential radix passes in the node area.
    if (!is_str &&
        rvi::batch::fastsort::radix_fixed(type, n, items, order_of(args), nodes, out, args->dup_bits))
        args->n_emitted = n;
    else
        rc = pass(env, mo, args, &cnt, items, out, 0);
    if (is_str) {
        // Done on failure as well, since a pass can stop with the scratch still allocated.
        release_scratch(env, mo, args);
        if (rc == 0 && (args->n_keys >= 2 || flag != 0)) {
            // The next key and the duplicate checks read the items in order.
            const bdta3_col* col = key_col_of(args);
            const bdta3_coldata* data = col->data;
            for (uint32_t i = 0; i < n; i++) {
                // out holds row numbers as the batch sees them; the row map, where there is one,
                // turns them into positions in the values array.
                const uint32_t phys = col->row_map != nullptr ? col->row_map[out[i]] : out[i];
                items[i].value = data->values + static_cast<size_t>(data->elem_size) * phys;
                items[i].row = out[i];
            }
        }
    }
    mo_block_free(env, mo, nodes);
    // Only the share of the nodes is given back. dup_bits stays allocated in args for the caller,
    // and its share of the quota stays taken with it.
    sort_free_global_sort_buf(node_mib);
    if (rc < 0)
        zverr_stk_push(env, rc, "bdta3_bucket_sort_col");
    return rc;
}

} // extern "C"
