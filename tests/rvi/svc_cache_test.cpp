// The resolved-server cache: 20-second reuse of failure marks on an injected clock.

#include "rvi/rvi_svc_cache.h"
#include "svc_test_util.h"

#include <gtest/gtest.h>

#include <stddef.h>

#include <string>
#include <utility>
#include <vector>

namespace rvi_t_svc_cache_test { // own names: the test programs are unity builds

namespace {

using svctest::g_fake_now;
using svctest::SvcModule;

using Servers = std::vector<std::pair<std::string, uint16_t>>;

// Each test plays a login with one of these: the constructor resolves a name to the given servers,
// rvi_mdl_svc_lookup fills in the marks the cache holds, and the destructor releases the list. An
// element that outlives the scope of the List it was added from can therefore be right only if it
// holds copies.
struct List {
    rvi_svr_lst l;
    List(const char* name, const Servers& servers)
    {
        rvi_svr_lst_init(&l);
        strcpy(l.name, name);
        for (const auto& s : servers)
            EXPECT_EQ(rvi_set_ip_info(&l, s.first.c_str(), s.second, 5236), 70000);
    }
    ~List() { rvi_reset_con_svc(&l); }
    // Only the first count marks belong to servers, so only those are compared.
    std::vector<int> marks() const { return std::vector<int>(l.marks, l.marks + l.count); }
};

// Walks the module's list instead of calling rvi_mdl_svc_lookup, because a lookup destroys an
// element that does not match. The comparison here is exact, so the name must be spelt as it was
// added.
bool cached(const std::string& name)
{
    for (auto* e = static_cast<rvi_svc_ele*>(rvi_module.svc_lst.head); e != nullptr;
         e = static_cast<rvi_svc_ele*>(rvi_lst_next(e, offsetof(rvi_svc_ele, lnk))))
        if (name == e->name)
            return true;
    return false;
}

class SvcCache : public SvcModule {
  protected:
    void SetUp() override
    {
        start("");
        // Every element is created at this second, and the tests move the clock relative to it.
        g_fake_now = 1'000'000;
        rvi::svc::set_sec_clock_for_test(svctest::fake_now);
    }
    static const Servers kThree;
};

const Servers SvcCache::kThree = {{"a", 1}, {"b", 2}, {"c", 3}};

TEST_F(SvcCache, HitWithin20SecondsMissAfter)
{
    {
        List first("svc", kThree);
        EXPECT_EQ(rvi_mdl_svc_lookup(&first.l), 0) << "nothing cached yet";
        rvi_mdl_add_svc_ele("svc", &first.l);
        // Adding comes before marking: the mark set next goes through the module to the element,
        // and the element is all that is left when first goes out of scope.
        ASSERT_EQ(rvi_module.svc_lst.count, 1);
        // The login marks the server it could not reach.
        rvi_mdl_svc_set_stat(&first.l, 1, &first.l.ents[1], 1);
    }
    // The rows share one element and run in order. The first two must leave it in place for the
    // next row, and the third destroys it.
    const struct {
        int64_t after;
        int32_t hit;
        std::vector<int> marks;
        const char* why;
    } rows[] = {
        {0, 1, {0, 1, 0}, "at once"},
        {20, 1, {0, 1, 0}, "20 seconds old is still fresh"},
        {21, 0, {0, 0, 0}, "21 seconds old is stale and destroyed"},
    };
    for (const auto& r : rows) {
        g_fake_now = 1'000'000 + r.after;
        // The upper-case name must find the element added as "svc".
        List again("SVC", kThree);
        again.l.marks[0] = 1; // a miss clears what the list held
        EXPECT_EQ(rvi_mdl_svc_lookup(&again.l), r.hit) << r.why;
        EXPECT_EQ(again.marks(), r.marks) << r.why;
    }
    EXPECT_EQ(rvi_module.svc_lst.count, 0);
    EXPECT_EQ(rvi_module.svc_lst.head, nullptr);
}

TEST_F(SvcCache, OtherServersOrAClockSetBackMiss)
{
    const struct {
        Servers servers;
        int64_t after;
        int32_t hit;
        const char* why;
    } rows[] = {
        {{{"A", 1}, {"B", 2}, {"C", 3}}, 5, 1, "hosts compare ignoring case"},
        {{{"a", 1}, {"b", 2}}, 5, 0, "fewer servers"},
        {{{"a", 1}, {"b", 2}, {"c", 4}}, 5, 0, "another port"},
        {{{"b", 2}, {"a", 1}, {"c", 3}}, 5, 0, "another order"},
        {kThree, -1, 0, "created in the future: the clock was set back"},
    };
    int n = 0;
    for (const auto& r : rows) {
        // A name per row, svc0 to svc4, keeps an element left by a hit from answering for the next
        // row.
        const std::string name = "svc" + std::to_string(n++);
        // The clock goes back before the add, so the age at the lookup is exactly r.after. In the
        // last row the lookup runs at 999,999, one second before the element's creation.
        g_fake_now = 1'000'000;
        {
            List first(name.c_str(), kThree);
            rvi_mdl_add_svc_ele(name.c_str(), &first.l);
            rvi_mdl_svc_set_stat(&first.l, 2, &first.l.ents[2], 1);
        }
        g_fake_now = 1'000'000 + r.after;
        List again(name.c_str(), r.servers);
        EXPECT_EQ(rvi_mdl_svc_lookup(&again.l), r.hit) << r.why;
        if (r.hit == 1) {
            EXPECT_EQ(again.marks(), (std::vector<int>{0, 0, 1})) << r.why;
            // The clock stands still from here on, so the second lookup hits again and its cleared
            // marks can come only from this reset.
            rvi_mdl_reset_svc_ele_stat(name.c_str());
            List check(name.c_str(), kThree);
            EXPECT_EQ(rvi_mdl_svc_lookup(&check.l), 1) << r.why;
            EXPECT_EQ(check.marks(), (std::vector<int>{0, 0, 0})) << r.why << ": marks reset";
        } else {
            // A miss has to remove the element as well: rvi_mdl_add_svc_ele does nothing while the
            // name exists, so the new server list could never be stored.
            EXPECT_FALSE(cached(name)) << r.why << ": the element is gone";
        }
    }
}

TEST_F(SvcCache, MarksFindTheirServer)
{
    List first("svc", kThree);
    rvi_mdl_add_svc_ele("svc", &first.l);
    // A copy of the entry, so that it can be passed with a wrong index and, as unknown, with a
    // changed port.
    rvi_svr_ent c = first.l.ents[2];
    rvi_mdl_svc_set_stat(&first.l, 0, &c, 1); // index 0 holds another server: found by host and port
    rvi_svr_ent unknown = c;
    unknown.port = 9;
    rvi_mdl_svc_set_stat(&first.l, 2, &unknown, 1); // no such server: nothing
    List other("other", kThree);
    rvi_mdl_svc_set_stat(&other.l, 0, &other.l.ents[0], 1); // no such element: nothing
    List again("svc", kThree);
    ASSERT_EQ(rvi_mdl_svc_lookup(&again.l), 1);
    EXPECT_EQ(again.marks(), (std::vector<int>{0, 0, 1}));
    rvi_mdl_svc_set_stat(&again.l, 2, &c, 0); // a marked server that succeeds again
    List third("svc", kThree);
    ASSERT_EQ(rvi_mdl_svc_lookup(&third.l), 1);
    EXPECT_EQ(third.marks(), (std::vector<int>{0, 0, 0}));
}

TEST_F(SvcCache, ElementsCopyTheirList)
{
    {
        List two("two", {{"a", 1}, {"b", 2}});
        // Set on the list before the add and never passed to rvi_mdl_svc_set_stat, so the element
        // can have it only by copying.
        two.l.marks[1] = 1;
        rvi_mdl_add_svc_ele("two", &two.l);
        rvi_mdl_add_svc_ele("TWO", &two.l); // an element of that name exists: nothing
        // Two servers fit the array inside the element and five do not, which covers both ways of
        // storing them.
        List five("five", {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}});
        rvi_mdl_add_svc_ele("five", &five.l);
    }
    ASSERT_EQ(rvi_module.svc_lst.count, 2);
    auto* e2 = static_cast<rvi_svc_ele*>(rvi_module.svc_lst.head);
    auto* e5 = static_cast<rvi_svc_ele*>(rvi_lst_next(e2, offsetof(rvi_svc_ele, lnk)));
    EXPECT_EQ(rvi_module.svc_lst.tail, e5);
    EXPECT_EQ(e2->capacity, 2u);
    EXPECT_EQ(e2->ents, e2->inl);
    EXPECT_EQ(e2->marks[1], 1) << "marks are copied with the entries";
    EXPECT_EQ(e5->capacity, 5u) << "a longer list takes one block of exactly its servers";
    // The marks start right behind the fifth entry, in the same block.
    EXPECT_EQ(e5->marks, reinterpret_cast<uint8_t*>(e5->ents) + 5 * sizeof(rvi_svr_ent));
    EXPECT_STREQ(e5->ents[4].host, "e");
    EXPECT_EQ(e5->created, 1'000'000);
    // Each element hangs from the cell its name's fold picks.
    uint32_t cell = (zv_hash_get_fold("five") ^ 0x62946A4Fu) % rvi_module.svc_hash->n_cells;
    bool found = false;
    // Other elements may share the cell, so the whole chain is searched and not just its head.
    for (auto* e = static_cast<rvi_svc_ele*>(rvi_module.svc_hash->cells[cell].head); e; e = e->hash_next)
        found = found || e == e5;
    EXPECT_TRUE(found);
    // The element is destroyed between enter and exit, with the same fold that picked its cell
    // above.
    rvi_mdl_svc_enter();
    rvi_mdl_destory_svc_ele(e5, zv_hash_get_fold("five"));
    rvi_mdl_svc_exit();
    EXPECT_EQ(rvi_module.svc_lst.count, 1);
    EXPECT_EQ(rvi_module.svc_lst.tail, e2);
    // e5 is gone by now: its old address may be compared but no longer followed.
    EXPECT_EQ(rvi_module.svc_hash->cells[cell].head == e5, false);
}

} // namespace

}  // namespace rvi_t_svc_cache_test
