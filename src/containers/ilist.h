/* Intrusive links for the caches that keep their own nodes: a recency list (newest and
 * oldest ends held by the owner, each node linked to its newer and older neighbour through
 * two pointers of its own) and the unlink of a node from a common hash table's chain.
 *
 * The link members are template arguments, so each cache keeps its record layout and its
 * own names.  Nothing here allocates or locks: the owner serialises every call.
 *
 * An unlink of a node that is not on the list changes nothing: a node with no neighbours is
 * taken off only when an end points at it, so a second unlink, or one of a node never pushed,
 * cannot cut the list. */
#ifndef RVI_CONTAINERS_ILIST_H
#define RVI_CONTAINERS_ILIST_H

#ifdef __cplusplus

#include "containers/hash.h"
#include "util/dlink.h"

namespace rvi::containers {

// Takes e off the recency list; its links are cleared.
template <auto Newer, auto Older, class E> void recency_unlink(E*& newest, E*& oldest, E* e)
{
    // Walked from the newest end, a node's older neighbour is its next.
    rvi::util::dlink_unlink<Older, Newer>(newest, oldest, e);
    e->*Newer = e->*Older = nullptr;
}

// Puts e, which is on no list, at the newest end.
template <auto Newer, auto Older, class E> void recency_push_newest(E*& newest, E*& oldest, E* e)
{
    e->*Newer = nullptr;
    e->*Older = newest;
    if (newest != nullptr)
        newest->*Newer = e;
    newest = e;
    if (oldest == nullptr)
        oldest = e;
}

// Moves e, which is on the list, to the newest end.
template <auto Newer, auto Older, class E> void recency_touch(E*& newest, E*& oldest, E* e)
{
    if (newest == e)
        return;
    recency_unlink<Newer, Older>(newest, oldest, e);
    recency_push_newest<Newer, Older>(newest, oldest, e);
}

// Takes e off the chain of cell (linked through Next); a node not on the chain leaves it as
// it is.  e's link is cleared.
template <auto Next, class E> void hash_chain_unlink(hash_cell* cell, E* e)
{
    if (cell->head == e) {
        cell->head = e->*Next;
    } else {
        for (E* cur = static_cast<E*>(cell->head); cur != nullptr; cur = cur->*Next)
            if (cur->*Next == e) {
                cur->*Next = e->*Next;
                break;
            }
    }
    e->*Next = nullptr;
}

} // namespace rvi::containers

#endif /* __cplusplus */

#endif
