// Execution and optimizer snapshots, and statement hints with undo.
#include "params/ini_qpc.h"
#include "params/ini_snapshot.h"
#include "params/ini_value.h"
#include "params_host.h"

#include <stdlib.h>
#include <string.h>

#include <memory>

namespace rvi_t_ini_snapshot_test { // own names: the test programs are unity builds

namespace {

using paramstest::FakeHooks;
using paramstest::ParamsTest;

// A session's value record, zeroed, on the heap (it is large).
struct Rec {
    std::unique_ptr<ini_info> rec = std::make_unique<ini_info>();
    // Cleared by hand so that a case sets just the parameters it is about and the rest read as 0.
    Rec() { memset(rec.get(), 0, sizeof *rec); }
    // The parameter table gives the byte offset of a slot, and no indexes that table directly, so
    // it must be a valid parameter number. The copy goes through memcpy because slots is raw
    // storage. Four bytes are written, which suits integer parameters and not doubles.
    void set(int32_t no, int32_t v)
    {
        memcpy(rec->slots + zvini_alter_array_1[no].value_offset, &v, sizeof v);
    }
    int32_t get(int32_t no) const
    {
        int32_t v;
        memcpy(&v, rec->slots + zvini_alter_array_1[no].value_offset, sizeof v);
        return v;
    }
};

// One row: the node mode put in force, the record to build from, and the single snapshot field to
// compare. setup is a plain function pointer, so its lambdas may not capture.
struct VmCase {
    const char* why;
    int32_t qpc_mode;
    void (*setup)(Rec& r);
    // Byte offset of a 32-bit field, as field_at copies four bytes from there.
    size_t field;
    int32_t expect;
};

#define VM_FIELD(n) offsetof(vm_ini, n)

int32_t field_at(const vm_ini& vm, size_t off)
{
    int32_t v;
    memcpy(&v, reinterpret_cast<const unsigned char*>(&vm) + off, sizeof v);
    return v;
}

TEST_F(ParamsTest, ExecutionSnapshotEdges)
{
    const VmCase cases[] = {
        {"dhash 1 is stored as 2", 0, [](Rec& r) { r.set(INI_P_USE_DHASH_FLAG, 1); },
         VM_FIELD(USE_DHASH_FLAG), 2},
        {"dhash 3 is copied", 0, [](Rec& r) { r.set(INI_P_USE_DHASH_FLAG, 3); }, VM_FIELD(USE_DHASH_FLAG), 3},
        {"threshold from the buffer pages", 0,
         [](Rec& r) {
             // The threshold itself stays 0 in this record, and that is what lets it be derived
             // from the buffer. The next row has the same buffer and page size but sets 77, which
             // is then kept.
             r.set(INI_P_BUFFER, 1000);
             r.set(INI_P_GLOBAL_PAGE_SIZE, 8192);
         },
         VM_FIELD(SMALL_TABLE_THRESHOLD), 2560},
        {"a set threshold is kept", 0,
         [](Rec& r) {
             r.set(INI_P_BUFFER, 1000);
             r.set(INI_P_GLOBAL_PAGE_SIZE, 8192);
             r.set(INI_P_SMALL_TABLE_THRESHOLD, 77);
         },
         VM_FIELD(SMALL_TABLE_THRESHOLD), 77},
        {"a page below 1 KiB gives no threshold", 0,
         [](Rec& r) {
             r.set(INI_P_BUFFER, 1000);
             r.set(INI_P_GLOBAL_PAGE_SIZE, 512);
         },
         VM_FIELD(SMALL_TABLE_THRESHOLD), 0},
        {"hash-join block follows the old buffer", 0,
         [](Rec& r) {
             // The block of 700000 is cut to 600000, the buffer size before its own cap. The next
             // row has the same input and shows the buffer ending at 100000, so the block has to
             // be limited before the buffer changes.
             r.set(INI_P_HJ_BUF_SIZE, 600000);
             r.set(INI_P_HJ_BLK_SIZE, 700000);
             r.set(INI_P_HJ_BUF_GLOBAL_SIZE, 500000);
         },
         VM_FIELD(HJ_BLK_SIZE), 600000},
        {"hash-join buffer capped", 0,
         [](Rec& r) {
             r.set(INI_P_HJ_BUF_SIZE, 600000);
             r.set(INI_P_HJ_BLK_SIZE, 700000);
             r.set(INI_P_HJ_BUF_GLOBAL_SIZE, 500000);
         },
         VM_FIELD(HJ_BUF_SIZE), 100000},
        {"hash-join buffer halved under a small global", 0,
         [](Rec& r) {
             // Half of the global 150000 is 75000, below the 100000 that the row above ends at, so
             // here the half decides.
             r.set(INI_P_HJ_BUF_SIZE, 150000);
             r.set(INI_P_HJ_BUF_GLOBAL_SIZE, 150000);
         },
         VM_FIELD(HJ_BUF_SIZE), 75000},
        {"grouping block follows the new buffer", 0,
         [](Rec& r) {
             // Order is the reverse of the hash-join pair: the buffer first drops to half the
             // global size, 1000000 / 2 = 500000, and the block of 900000 is then limited to that
             // new figure.
             r.set(INI_P_HAGR_BUF_SIZE, 2000000);
             r.set(INI_P_HAGR_BLK_SIZE, 900000);
             r.set(INI_P_HAGR_BUF_GLOBAL_SIZE, 1000000);
         },
         VM_FIELD(HAGR_BLK_SIZE), 500000},
        {"sort buffer halved when sorting is on", 0,
         [](Rec& r) {
             // Integer division: 4095 / 2 = 2047.
             r.set(INI_P_SORT_FLAG, 1);
             r.set(INI_P_SORT_BUF_SIZE, 5000);
             r.set(INI_P_SORT_BUF_GLOBAL_SIZE, 4095);
         },
         VM_FIELD(SORT_BUF_SIZE), 2047},
        {"sort block follows it", 0,
         [](Rec& r) {
             r.set(INI_P_SORT_FLAG, 1);
             r.set(INI_P_SORT_BUF_SIZE, 5000);
             r.set(INI_P_SORT_BLK_SIZE, 3000);
             r.set(INI_P_SORT_BUF_GLOBAL_SIZE, 4095);
         },
         VM_FIELD(SORT_BLK_SIZE), 2047},
        {"sort sizes alone when bit 0 is clear", 0,
         [](Rec& r) {
             // Flag 2 has bit 0 clear, so 5000 stays although it is above the global 4095.
             r.set(INI_P_SORT_FLAG, 2);
             r.set(INI_P_SORT_BUF_SIZE, 5000);
             r.set(INI_P_SORT_BUF_GLOBAL_SIZE, 4095);
         },
         VM_FIELD(SORT_BUF_SIZE), 5000},
        {"a large global sort size gives 2,048", 0,
         [](Rec& r) {
             // Half of 8000 would be 4000, so the 2048 is an upper limit and not a half.
             r.set(INI_P_SORT_FLAG, 1);
             r.set(INI_P_SORT_BUF_SIZE, 9000);
             r.set(INI_P_SORT_BUF_GLOBAL_SIZE, 8000);
         },
         VM_FIELD(SORT_BUF_SIZE), 2048},
        {"SQL nesting capped on a QPC node", QPC_MODE_MP, [](Rec& r) { r.set(INI_P_MAX_SQL_LEVEL, 1000); },
         VM_FIELD(MAX_SQL_LEVEL), 128},
        {"SQL nesting kept elsewhere", 0, [](Rec& r) { r.set(INI_P_MAX_SQL_LEVEL, 1000); },
         VM_FIELD(MAX_SQL_LEVEL), 1000},
        {"a session's TIMEOUT never reaches the snapshot", 0, [](Rec& r) { r.set(INI_P_TIMEOUT, 9); },
         VM_FIELD(TIMEOUT), 0},
        {"in-force fields ignore the session", 0, [](Rec& r) { r.set(INI_P_TASK_THREADS, 99); },
         VM_FIELD(TASK_THREADS), 0},
    };
    for (const VmCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Has to come before the node mode is put in force, or it would wipe that setting; it also
        // keeps one row's values from reaching the next.
        rvi::params::reset_for_test();
        ini_set_value(INI_P_QPC_MODE, c.qpc_mode);
        Rec r;
        c.setup(r);
        vm_ini vm;
        // Filled with a pattern so that a field the builder fails to write reads as 0x5A5A5A5A and
        // cannot pass for an expected 0.
        memset(&vm, 0x5A, sizeof vm);
        ini_init_vm_para_value(r.rec.get(), &vm, 0);
        EXPECT_EQ(field_at(vm, c.field), c.expect);
        // The cap of 128 belongs to the snapshot; the session's record keeps its 1000 in both
        // nesting rows.
        if (c.field == VM_FIELD(MAX_SQL_LEVEL))
            EXPECT_EQ(r.get(INI_P_MAX_SQL_LEVEL), 1000) << "the value record is not touched";
    }
}

TEST_F(ParamsTest, ExecutionSnapshotDerivedFields)
{
    FakeHooks hooks;
    hooks.table.opt_value = [](void*) -> uint8_t { return 0xAB; };
    hooks.install();
    ini_set_value(INI_P_DETERMIN_CACHE_SIZE, 5);
    ini_set_value(INI_P_ENABLE_TMP_TAB_ROLLBACK, 1);
    // The buffer of 1000 is far below this global size, so no cap applies and the value arrives
    // unchanged.
    ini_set_value(INI_P_HJ_BUF_GLOBAL_SIZE, 500000);
    ini_set_value(INI_P_HJ_BUF_SIZE, 1000);
    ini_set_double_value_low(INI_P_UNDO_RETENTION, 0, 12.5);
    vm_ini vm;
    ini_init_vm_para_value(nullptr, &vm, 0);
    EXPECT_EQ(vm.OPT_BYTE, 0xAB);
    EXPECT_EQ(vm.ALWAYS_ONE, 1);
    EXPECT_EQ(vm.DETERMIN_CACHE_BYTES, 5 * 1048576);
    EXPECT_EQ(vm.ENABLE_TMP_TAB_ROLLBACK, 1);
    EXPECT_EQ(vm.HJ_BUF_SIZE, 1000) << "no record: the values in force";
    EXPECT_EQ(vm.UNDO_RETENTION, 12.5);
    // The switch is still 1 in force; the mode argument alone turns the field to 0.
    ini_init_vm_para_value(nullptr, &vm, 2);
    EXPECT_EQ(vm.ENABLE_TMP_TAB_ROLLBACK, 0) << "mode 2";
}

TEST_F(ParamsTest, OptimizerSnapshotEdges)
{
    struct Case {
        const char* why;
        int32_t qpc_mode;
        void (*setup)(Rec& r);
        size_t field;
        int32_t expect;
    } cases[] = {
        {"join switches all on", 0,
         [](Rec& r) {
             // All four bits are set with PHC_MODE_ENFORCE left at 0. The next row puts 14 there,
             // leaves the three switches at 0 and gets no bit at all.
             r.set(INI_P_ENABLE_HASH_JOIN, 1);
             r.set(INI_P_ENABLE_INDEX_JOIN, 1);
             r.set(INI_P_ENABLE_MERGE_JOIN, 1);
         },
         offsetof(pha_ini, JOIN_METHOD_FLAGS), 15},
        {"join switches all off", 0, [](Rec& r) { r.set(INI_P_PHC_MODE_ENFORCE, 14); },
         offsetof(pha_ini, JOIN_METHOD_FLAGS), 0},
        {"subquery flags always carry 8", 0, [](Rec&) {}, offsetof(pha_ini, SUBQ_CVT_FLAGS), 8},
        {"subquery switches", 0,
         [](Rec& r) {
             // The expected word is 32 + 16 + 8 + 2 + 1 = 59. The 8 is the constant of the row
             // above, and the 0x4 given here does not appear as 4 in the result.
             r.set(INI_P_SUBQ_CVT_SPL_FLAG, 0x20 | 0x4);
             r.set(INI_P_ENABLE_RQ_TO_SPL, 1);
             r.set(INI_P_ENABLE_RQ_TO_INV, 1);
             r.set(INI_P_ENABLE_DBLINK_TO_INV, 1);
         },
         offsetof(pha_ini, SUBQ_CVT_FLAGS), 0x20 | 16 | 8 | 2 | 1},
        {"policy 2 on an MP node", QPC_MODE_MP,
         [](Rec& r) {
             // Policy 2 depends on the node: with the same degree of 8, an MP node gets 1 and the
             // SP node in the next row gets 8. Policy 1, after that, gives 8 with no node mode
             // set.
             r.set(INI_P_PARALLEL_POLICY, 2);
             r.set(INI_P_MAX_PARALLEL_DEGREE, 8);
         },
         offsetof(pha_ini, PARALLEL_DEGREE), 1},
        {"policy 2 on an SP node", QPC_MODE_SP,
         [](Rec& r) {
             r.set(INI_P_PARALLEL_POLICY, 2);
             r.set(INI_P_MAX_PARALLEL_DEGREE, 8);
         },
         offsetof(pha_ini, PARALLEL_DEGREE), 8},
        {"policy 1 anywhere", 0,
         [](Rec& r) {
             r.set(INI_P_PARALLEL_POLICY, 1);
             r.set(INI_P_MAX_PARALLEL_DEGREE, 8);
         },
         offsetof(pha_ini, PARALLEL_DEGREE), 8},
        {"new motion forces optimizer mode 1", 0,
         [](Rec& r) {
             r.set(INI_P_NEW_MOTION, 1);
             r.set(INI_P_OPTIMIZER_MODE, 0);
         },
         offsetof(pha_ini, OPTIMIZER_MODE), 1},
        {"optimizer mode copied", 0, [](Rec& r) { r.set(INI_P_OPTIMIZER_MODE, 0); },
         offsetof(pha_ini, OPTIMIZER_MODE), 0},
        {"QPC node clears the motion bits", QPC_MODE_MP,
         [](Rec& r) {
             // 0xFF becomes 0xBE, so the bits cleared are 0x40 and 0x01.
             r.set(INI_P_HASH_PLL_OPT_FLAG, 0xFF);
             r.set(INI_P_QPC_OPT_FLAG, 3);
         },
         offsetof(pha_ini, HASH_PLL_OPT_FLAG), 0xBE},
        {"QPC node keeps its QPC flags", QPC_MODE_MP, [](Rec& r) { r.set(INI_P_QPC_OPT_FLAG, 3); },
         offsetof(pha_ini, QPC_OPT_FLAG), 3},
        {"single node drops the QPC flags", 0, [](Rec& r) { r.set(INI_P_QPC_OPT_FLAG, 3); },
         offsetof(pha_ini, QPC_OPT_FLAG), 0},
        {"new local parallel query as a QPC node", 0,
         [](Rec& r) {
             // The node mode is 0 in this row, so it is the policy in the record that turns
             // NEW_MOTION from 1 to 0.
             r.set(INI_P_PARALLEL_POLICY, INI_PLL_NEW_LPQ);
             r.set(INI_P_NEW_MOTION, 1);
             r.set(INI_P_QPC_OPT_FLAG, 3);
         },
         offsetof(pha_ini, NEW_MOTION), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        rvi::params::reset_for_test();
        ini_set_value(INI_P_QPC_MODE, c.qpc_mode);
        Rec r;
        c.setup(r);
        pha_ini pha;
        memset(&pha, 0x5A, sizeof pha);
        ini_init_pha_para_value(r.rec.get(), &pha);
        int32_t got;
        memcpy(&got, reinterpret_cast<const unsigned char*>(&pha) + c.field, sizeof got);
        EXPECT_EQ(got, c.expect);
        // Checked for each row: the 0x5A fill means these zeros were written by the builder.
        EXPECT_EQ(pha.AFTER_DSC_0, 0);
        EXPECT_EQ(pha.AFTER_DSC_1, 0);
        EXPECT_EQ(pha.AFTER_DSC_2, 0);
    }
}

TEST_F(ParamsTest, OptimizerSnapshotCostsAreDoublesOfUnsignedWords)
{
    Rec r;
    // Stored as a signed -1 but read as an unsigned word, so the cost becomes 4294967295.0 and not
    // -1.0. A double holds any 32-bit integer exactly.
    r.set(INI_P_BASE_SCAN_CPU, -1); // 0xFFFFFFFF as stored
    r.set(INI_P_SMALL_SORT_CPU, 42);
    // Put in force and not in the record, whose own OPTIMIZER_MODE is 0; the 1 checked below
    // therefore comes from this setting.
    ini_set_value(INI_P_MPP_INI, 1);
    pha_ini pha;
    ini_init_pha_para_value(r.rec.get(), &pha);
    EXPECT_EQ(pha.BASE_SCAN_CPU, 4294967295.0);
    EXPECT_EQ(pha.SMALL_SORT_CPU, 42.0);
    EXPECT_EQ(pha.MPP_INI, 1) << "an in-force field";
    EXPECT_EQ(pha.OPTIMIZER_MODE, 1) << "MPP in force";
}

// ---- hints ----

struct Alloc {
    // Static because the allocator takes plain function pointers; the constructor clears the
    // counts so that each test starts afresh.
    static inline int calls = 0;
    static inline int fail_at = -1;
    static inline int frees = 0;
    static void* alloc(void*, void*, size_t size, const char*, int32_t)
    {
        // Counts from zero: fail_at 1 lets the first allocation through and fails the second, and
        // -1 never matches.
        if (calls++ == fail_at)
            return nullptr;
        return malloc(size);
    }
    static void release(void*, void*, void* p)
    {
        frees++;
        free(p);
    }
    Alloc(int fail)
    {
        calls = 0;
        frees = 0;
        fail_at = fail;
    }
};

// A hint list whose nodes lie inside the object. The links point at its own array, so it must not
// be copied or moved, must outlive the call that reads it, and holds at most four hints. Its nodes
// do not come from malloc and must never reach Alloc::release.
struct Hints {
    ini_hint_node nodes[4];
    ini_hint_lst lst{};
    explicit Hints(std::initializer_list<std::pair<uint32_t, int32_t>> items)
    {
        size_t i = 0;
        for (auto [no, v] : items) {
            // The next link is left null and filled in when a following node arrives, so the last
            // node ends the list.
            nodes[i] = {no, v, i > 0 ? &nodes[i - 1] : nullptr, nullptr};
            if (i > 0)
                nodes[i - 1].next = &nodes[i];
            i++;
        }
        lst.count = static_cast<uint32_t>(i);
        lst.first = i > 0 ? &nodes[0] : nullptr;
        lst.last = i > 0 ? &nodes[i - 1] : nullptr;
    }
};

// Uses free directly, as Alloc::alloc takes its blocks from malloc, and so leaves the release
// count alone. The next link is read before its node is freed.
void free_saved(ini_org_lst* saved)
{
    for (ini_org_node* n = saved->first; n != nullptr;) {
        ini_org_node* next = n->next;
        free(n);
        n = next;
    }
    *saved = ini_org_lst{};
}

// Builds a snapshot that hints can change and restore exactly: each buffer is well below its
// global size (100 against 1000, 500 against 100000), so the size adjustment leaves them alone.
// The memset gives known contents to bytes the builder may not write, as the tests compare whole
// snapshots with memcmp.
vm_ini filled()
{
    Rec r;
    r.set(INI_P_SORT_BUF_SIZE, 100);
    r.set(INI_P_SORT_BUF_GLOBAL_SIZE, 1000);
    r.set(INI_P_HJ_BUF_SIZE, 500);
    r.set(INI_P_HJ_BUF_GLOBAL_SIZE, 100000);
    r.set(INI_P_HAGR_BUF_SIZE, 500);
    r.set(INI_P_HAGR_BUF_GLOBAL_SIZE, 100000);
    r.set(INI_P_PLAN_OP_FLAG, 3);
    vm_ini vm;
    memset(&vm, 0, sizeof vm);
    ini_init_vm_para_value(r.rec.get(), &vm, 0);
    return vm;
}

TEST_F(ParamsTest, HintsApplyAndUndoBitForBit)
{
    vm_ini vm = filled();
    const vm_ini before = vm;
    // SORT_BUF_SIZE is hinted twice, so the saved values for it are 100 and then 200, the second
    // being the first hint's result.
    Hints h({{INI_P_SORT_BUF_SIZE, 200},
             {INI_P_TIMEOUT, 30},
             {INI_P_SORT_BUF_SIZE, 300},
             {INI_P_PLAN_OP_FLAG, 0}});
    Alloc a(-1);
    ini_hint_allocator alloc{Alloc::alloc, Alloc::release, nullptr};
    ini_org_lst saved{};
    ASSERT_EQ(ini_set_vm_ini_value_from_hint_lst_with_set_org(nullptr, &alloc, &vm, &h.lst, &saved, 0), 0);
    EXPECT_EQ(vm.SORT_BUF_SIZE, 300);
    EXPECT_EQ(vm.TIMEOUT, 30);
    EXPECT_EQ(vm.PLAN_OP_FLAG, 0);
    // One saved node per hint; the repeated number is not merged.
    ASSERT_EQ(saved.count, 4u);
    EXPECT_EQ(saved.first->no, static_cast<uint32_t>(INI_P_PLAN_OP_FLAG)) << "the last hint comes first";
    EXPECT_EQ(saved.first->value, 3);
    EXPECT_EQ(saved.last->value, 100);
    EXPECT_EQ(h.lst.count, 4u) << "no remove flag";
    // Walking from the first node undoes the latest hint first: PLAN_OP_FLAG to 3, SORT_BUF_SIZE
    // to 200, TIMEOUT to 0, then SORT_BUF_SIZE to 100. The other direction would leave 200 behind.
    for (ini_org_node* n = saved.first; n != nullptr; n = n->next)
        ini_set_vm_ini_value(&vm, n->no, n->value, nullptr);
    EXPECT_EQ(memcmp(&vm, &before, sizeof vm), 0);
    free_saved(&saved);
}

TEST_F(ParamsTest, HintAllocationFailureAppliesNothing)
{
    vm_ini vm = filled();
    const vm_ini before = vm;
    Hints h({{INI_P_SORT_BUF_SIZE, 200}, {INI_P_TIMEOUT, 30}, {INI_P_PLAN_OP_FLAG, 0}});
    // The second allocation fails, when one saved node already exists.
    Alloc a(1);
    ini_hint_allocator alloc{Alloc::alloc, Alloc::release, reinterpret_cast<void*>(1)};
    ini_org_lst saved{};
    EXPECT_EQ(ini_set_vm_ini_value_from_hint_lst_with_set_org(nullptr, &alloc, &vm, &h.lst, &saved, 1), -503);
    // Even the first hint, whose node had been allocated, leaves no trace in the snapshot.
    EXPECT_EQ(memcmp(&vm, &before, sizeof vm), 0);
    EXPECT_EQ(saved.count, 0u);
    EXPECT_EQ(saved.first, nullptr);
    EXPECT_EQ(h.lst.count, 3u) << "no hint removed";
    EXPECT_EQ(Alloc::frees, 1) << "the node allocated before the failure is given back";
}

TEST_F(ParamsTest, HintsRemovedFromTheirListAndFreed)
{
    vm_ini vm = filled();
    // Each node its own block, as a host's allocator hands them out.
    const uint32_t nos[] = {INI_P_SORT_FLAG, 12345, INI_P_NO_USE_0};
    ini_hint_node* n[3];
    for (int i = 0; i < 3; i++) {
        n[i] = static_cast<ini_hint_node*>(malloc(sizeof(ini_hint_node)));
        n[i]->no = nos[i];
        n[i]->value = 1;
    }
    // Linked in a second pass, since a next pointer needs the following node to exist.
    for (int i = 0; i < 3; i++) {
        n[i]->prev = i > 0 ? n[i - 1] : nullptr;
        n[i]->next = i < 2 ? n[i + 1] : nullptr;
    }
    ini_hint_lst lst{3, n[0], n[2]};
    const vm_ini before = vm;
    Alloc a(-1);
    ini_hint_allocator alloc{Alloc::alloc, Alloc::release, reinterpret_cast<void*>(1)};
    ini_org_lst saved{};
    ASSERT_EQ(ini_set_vm_ini_value_from_hint_lst_with_set_org(nullptr, &alloc, &vm, &lst, &saved, 1), 0);
    EXPECT_EQ(lst.count, 0u);
    EXPECT_EQ(lst.first, nullptr);
    EXPECT_EQ(lst.last, nullptr);
    // The three releases are the hint nodes, the unlisted one included. The saved nodes are not
    // among them; they stay with the caller until free_saved.
    EXPECT_EQ(Alloc::frees, 3);
    EXPECT_EQ(saved.count, 2u) << "the unlisted number changed nothing and saves nothing";
    EXPECT_EQ(vm.SORT_FLAG, 1);
    EXPECT_EQ(vm.NO_USE_0, 1);
    // The two fields that were meant to change are put back by hand, so that memcmp covers all the
    // others. Setting SORT_FLAG also switches on the sort adjustment, which leaves the buffer of
    // 100 alone under a global 1000.
    vm.SORT_FLAG = before.SORT_FLAG;
    vm.NO_USE_0 = before.NO_USE_0;
    EXPECT_EQ(memcmp(&vm, &before, sizeof vm), 0) << "the unlisted hint left every field alone";
    free_saved(&saved);
}

TEST_F(ParamsTest, EmptyHintListStillAdjusts)
{
    vm_ini vm;
    memset(&vm, 0, sizeof vm);
    // The same figures as the hash-join rows of the execution snapshot, so the same results are
    // due: block 600000, buffer 100000.
    vm.HJ_BUF_SIZE = 600000;
    vm.HJ_BLK_SIZE = 700000;
    vm.HJ_BUF_GLOBAL_SIZE = 500000;
    ini_hint_lst empty{};
    // With no hints there is nothing to save, so a null allocator and a null saved list are
    // accepted.
    EXPECT_EQ(ini_set_vm_ini_value_from_hint_lst_with_set_org(nullptr, nullptr, &vm, &empty, nullptr, 0), 0);
    EXPECT_EQ(vm.HJ_BLK_SIZE, 600000);
    EXPECT_EQ(vm.HJ_BUF_SIZE, 100000);

    // A marker that no field holds, to show whether the out word was written.
    int32_t old = -7;
    ini_set_vm_ini_value(&vm, 40, 5, &old);
    EXPECT_EQ(old, -7) << "a number outside the table leaves the out word alone";
    // For a listed number the out word receives the value before the change, here the 0 from the
    // memset.
    ini_set_vm_ini_value(&vm, INI_P_TIMEOUT, 5, &old);
    EXPECT_EQ(old, 0);
    EXPECT_EQ(vm.TIMEOUT, 5);
}

} // namespace

}  // namespace rvi_t_ini_snapshot_test
