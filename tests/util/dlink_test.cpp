// The one unlink of an intrusive two-way list: every position on lists with and without a last
// end, through the default and the named links, and a node on no list.
#include "util/dlink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rvi_t_dlink_test { // own names: the test programs are unity builds

namespace {

using rvi::util::dlink_unlink;

struct Node {
    char name;
    Node* next = nullptr;
    Node* prev = nullptr;
};

// Links up the named nodes in order; first and last end at the ends.
void link(const std::vector<Node*>& order, Node** first, Node** last)
{
    *first = order.empty() ? nullptr : order.front();
    *last = order.empty() ? nullptr : order.back();
    for (size_t i = 0; i < order.size(); ++i) {
        order[i]->prev = i > 0 ? order[i - 1] : nullptr;
        order[i]->next = i + 1 < order.size() ? order[i + 1] : nullptr;
    }
}

// The names read forwards from first and backwards from last (the two must agree).
std::string forwards(const Node* first)
{
    std::string s;
    for (const Node* n = first; n != nullptr; n = n->next)
        s += n->name;
    return s;
}
std::string backwards(const Node* last)
{
    std::string s;
    for (const Node* n = last; n != nullptr; n = n->prev)
        s.insert(s.begin(), n->name);
    return s;
}

TEST(DlinkUnlink, EveryPositionOfAListWithBothEnds)
{
    const struct {
        const char* list;
        char gone;
        const char* left;
    } cases[] = {
        {"abcd", 'a', "bcd"}, {"abcd", 'b', "acd"}, {"abcd", 'c', "abd"},
        {"abcd", 'd', "abc"}, {"a", 'a', ""},       {"ab", 'b', "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " without " + c.gone);
        std::vector<Node> nodes;
        for (const char* p = c.list; *p != '\0'; ++p)
            nodes.push_back(Node{*p});
        std::vector<Node*> order;
        Node* gone = nullptr;
        for (Node& n : nodes) {
            order.push_back(&n);
            if (n.name == c.gone)
                gone = &n;
        }
        Node* first = nullptr;
        Node* last = nullptr;
        link(order, &first, &last);
        dlink_unlink(first, last, gone);
        EXPECT_EQ(forwards(first), c.left);
        EXPECT_EQ(backwards(last), c.left);

        // The same on a list that keeps only its first end.
        link(order, &first, &last);
        dlink_unlink(first, gone);
        EXPECT_EQ(forwards(first), c.left);
    }
}

TEST(DlinkUnlink, ANodeOnNoListChangesNothing)
{
    Node a{'a'}, b{'b'}, lone{'x'};
    Node* first = nullptr;
    Node* last = nullptr;
    link({&a, &b}, &first, &last);
    dlink_unlink(first, last, &lone);
    EXPECT_EQ(forwards(first), "ab");
    EXPECT_EQ(backwards(last), "ab");
    dlink_unlink(first, &lone);
    EXPECT_EQ(forwards(first), "ab");

    Node* none_first = nullptr;
    Node* none_last = nullptr;
    dlink_unlink(none_first, none_last, &lone);
    EXPECT_EQ(none_first, nullptr);
    EXPECT_EQ(none_last, nullptr);
}

// A record on a list through links of other names, its own next/prev untouched.
struct Entry {
    int id;
    Entry* next = nullptr; // another list's link
    Entry* prev = nullptr;
    Entry* down = nullptr;
    Entry* up = nullptr;
};

TEST(DlinkUnlink, NamedLinksLeaveTheOtherLinksAlone)
{
    Entry e1{1}, e2{2}, e3{3}, other{9};
    for (Entry* e : {&e1, &e2, &e3})
        e->next = e->prev = &other;
    e1.down = &e2;
    e2.up = &e1;
    e2.down = &e3;
    e3.up = &e2;
    Entry* top = &e1;
    Entry* bottom = &e3;
    dlink_unlink<&Entry::down, &Entry::up>(top, bottom, &e2);
    EXPECT_EQ(top, &e1);
    EXPECT_EQ(bottom, &e3);
    EXPECT_EQ(e1.down, &e3);
    EXPECT_EQ(e3.up, &e1);
    for (Entry* e : {&e1, &e2, &e3}) {
        EXPECT_EQ(e->next, &other);
        EXPECT_EQ(e->prev, &other);
    }
    dlink_unlink<&Entry::down, &Entry::up>(top, bottom, &e1);
    dlink_unlink<&Entry::down, &Entry::up>(top, bottom, &e3);
    EXPECT_EQ(top, nullptr);
    EXPECT_EQ(bottom, nullptr);
}

} // namespace

} // namespace rvi_t_dlink_test
