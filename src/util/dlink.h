/* The unlink of a node from an intrusive two-way list, one helper for every module that
 * keeps such a list in its own records (the allocators' registries, the OS layer's threads,
 * the configuration files' entries, the caches of containers/ilist.h).
 *
 * The owner holds the list's ends (first, and last where it keeps one); each node links to
 * its neighbours through two pointers of its own, `next` towards the last end and `prev`
 * towards the first, or through the members given as template arguments.  The node's own
 * links are left as they were, and counts stay the owner's.  Nothing here allocates or
 * locks: the owner serialises every call.
 *
 * A node with no neighbours moves an end only when that end points at it, so the unlink of
 * a node that is on no list changes nothing. */
#ifndef RVI_UTIL_DLINK_H
#define RVI_UTIL_DLINK_H

#ifdef __cplusplus

namespace rvi::util {

// Takes n off the list whose ends are first and last.
template <auto Next, auto Prev, class End, class N> inline void dlink_unlink(End& first, End& last, N* n)
{
    if (n->*Prev != nullptr)
        (n->*Prev)->*Next = n->*Next;
    else if (first == n)
        first = n->*Next;
    if (n->*Next != nullptr)
        (n->*Next)->*Prev = n->*Prev;
    else if (last == n)
        last = n->*Prev;
}

template <class End, class N> inline void dlink_unlink(End& first, End& last, N* n)
{
    dlink_unlink<&N::next, &N::prev>(first, last, n);
}

// The same for a list that keeps only its first end.
template <class End, class N> inline void dlink_unlink(End& first, N* n)
{
    if (n->prev != nullptr)
        n->prev->next = n->next;
    else if (first == n)
        first = n->next;
    if (n->next != nullptr)
        n->next->prev = n->prev;
}

} // namespace rvi::util

#endif /* __cplusplus */

#endif
