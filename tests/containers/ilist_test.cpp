/*
 * Tests list helpers that work on link members inside the caller's own nodes, with the members
 * named as template arguments. The recency list is driven by scripts: each step applies one
 * operation and compares the whole order, read in both directions, with the expected text. Removal
 * from a hash chain is tried for each position in a three-node chain and for a node that is not on
 * it. In both cases a node off its list must hold null links.
 */
#include "containers/ilist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rvi_t_ilist_test { // own names: the test programs are unity builds

namespace {

using rvi::containers::hash_chain_unlink;
using rvi::containers::recency_push_newest;
using rvi::containers::recency_touch;
using rvi::containers::recency_unlink;

// One node can serve both structures: up and down form the doubly linked recency list, chain the
// singly linked hash chain. The null defaults are also the state of a node on no list.
struct Node {
    char name;
    Node* up = nullptr;   // towards the newest end
    Node* down = nullptr; // towards the oldest end
    Node* chain = nullptr;
};

// Holds just the two ends, both null when the list is empty. The nodes belong to the caller and
// must outlive their time on the list.
struct List {
    Node* newest = nullptr;
    Node* oldest = nullptr;
    void push(Node* n) { recency_push_newest<&Node::up, &Node::down>(newest, oldest, n); }
    void unlink(Node* n) { recency_unlink<&Node::up, &Node::down>(newest, oldest, n); }
    void touch(Node* n) { recency_touch<&Node::up, &Node::down>(newest, oldest, n); }
    // Newest to oldest through the down links, checked against the walk back up.
    std::string order() const
    {
        std::string down, up;
        // The limit of 16 ends the walk if a wrong link forms a cycle; the scripts use four nodes,
        // so a correct list stays well below it.
        for (const Node* n = newest; n != nullptr && down.size() < 16; n = n->down)
            down += n->name;
        // This walk meets the oldest node first, so each name goes to the front of the text to
        // give the same newest-first order.
        for (const Node* n = oldest; n != nullptr && up.size() < 16; n = n->up)
            up.insert(up.begin(), n->name);
        // If the two walks disagree, the text matches no expected order, and the failure message
        // shows both readings.
        return down == up ? down : "broken: " + down + " / " + up;
    }
};

// Each step: an operation on a node of a,b,c,d ('p' push, 'u' unlink, 't' touch), then the
// order expected from newest to oldest.
struct Step {
    char op;
    char node;
    const char* want;
};

struct Script {
    const char* why;
    std::vector<Step> steps;
};

TEST(RecencyList, OperationsKeepBothDirectionsAndTheEnds)
{
    // Orders read from newest to oldest. In the second script, touching a turns cba into acb,
    // touching c then gives cab, and touching c again changes nothing.
    const Script scripts[] = {
        {"pushes go to the newest end", {{'p', 'a', "a"}, {'p', 'b', "ba"}, {'p', 'c', "cba"}}},
        {"touch moves the oldest, a middle node, and leaves the newest",
         {{'p', 'a', "a"}, {'p', 'b', "ba"}, {'p', 'c', "cba"}, {'t', 'a', "acb"}, {'t', 'c', "cab"},
          {'t', 'c', "cab"}}},
        {"unlink of each end and of a middle node",
         {{'p', 'a', "a"}, {'p', 'b', "ba"}, {'p', 'c', "cba"}, {'p', 'd', "dcba"}, {'u', 'd', "cba"},
          {'u', 'a', "cb"}, {'p', 'a', "acb"}, {'u', 'c', "ab"}, {'u', 'a', "b"}, {'u', 'b', ""}}},
        {"a node on no list: a second unlink and one never pushed change nothing",
         {{'p', 'a', "a"}, {'p', 'b', "ba"}, {'u', 'a', "b"}, {'u', 'a', "b"}, {'u', 'c', "b"}, {'u', 'b', ""},
          {'u', 'b', ""}, {'p', 'c', "c"}}},
        {"the only node touched stays",
         {{'p', 'a', "a"}, {'t', 'a', "a"}, {'u', 'a', ""}, {'p', 'a', "a"}}},
    };
    for (const Script& s : scripts) {
        // Each script starts with fresh nodes, since the operations write into their links.
        Node nodes[4] = {{'a'}, {'b'}, {'c'}, {'d'}};
        List l;
        int i = 0;
        for (const Step& st : s.steps) {
            Node* n = &nodes[st.node - 'a'];
            if (st.op == 'p')
                l.push(n);
            else if (st.op == 'u')
                l.unlink(n);
            else
                l.touch(n);
            EXPECT_EQ(l.order(), st.want) << s.why << ", step " << i;
            ++i;
        }
        // A link left on a removed node would let a later unlink of it rewire nodes that are still
        // on the list.
        for (const Node& n : nodes)
            if (l.order().find(n.name) == std::string::npos) {
                EXPECT_EQ(n.up, nullptr) << s.why << ": " << n.name << " off the list keeps no link";
                EXPECT_EQ(n.down, nullptr) << s.why << ": " << n.name << " off the list keeps no link";
            }
    }
}

std::string chain_of(const hash_cell& c)
{
    std::string s;
    for (auto* n = static_cast<const Node*>(c.head); n != nullptr && s.size() < 16; n = n->chain)
        s += n->name;
    return s;
}

TEST(HashChainUnlink, TakesTheNodeWhereverItStands)
{
    const struct {
        char take;
        const char* want;
    } cases[] = {
        {'c', "ba"},  // the head
        {'b', "ca"},  // the middle
        {'a', "cb"},  // the tail
        {'d', "cba"}, // not on the chain
    };
    for (const auto& c : cases) {
        Node nodes[4] = {{'a'}, {'b'}, {'c'}, {'d'}};
        hash_cell cell{};
        // Each node is put in front of the last, so pushing a, b, c gives the chain cba; d stays
        // off it.
        for (int i = 0; i < 3; ++i) {
            nodes[i].chain = static_cast<Node*>(cell.head);
            cell.head = &nodes[i];
        }
        Node* gone = &nodes[c.take - 'a'];
        hash_chain_unlink<&Node::chain>(&cell, gone);
        EXPECT_EQ(chain_of(cell), c.want) << c.take;
        // This holds for d too, whose link was null from the start.
        EXPECT_EQ(gone->chain, nullptr) << c.take;
    }
    hash_cell empty{};
    Node lone{'x'};
    hash_chain_unlink<&Node::chain>(&empty, &lone);
    EXPECT_EQ(empty.head, nullptr);
}

} // namespace

} // namespace rvi_t_ilist_test
