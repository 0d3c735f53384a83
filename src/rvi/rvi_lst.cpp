// Intrusive doubly linked lists.

#include "rvi/rvi_lst.h"

namespace {

// Turns an element pointer into the address of the rvi_lnk embedded off bytes into it. The other
// functions reach links through here, so each call on a list must pass the offset of the link that
// list uses.
rvi_lnk* link_of(const void* elem, size_t off)
{
    return reinterpret_cast<rvi_lnk*>(const_cast<char*>(static_cast<const char*>(elem)) + off);
}

} // namespace

extern "C" {

void rvi_lst_init(rvi_list* list)
{
    list->count = 0;
    list->head = nullptr;
    list->tail = nullptr;
}

void rvi_lst_add_first(rvi_list* list, void* elem, size_t off)
{
    rvi_lnk* l = link_of(elem, off);
    l->prev = nullptr;
    l->next = list->head;
    // The old head is linked back before head is overwritten; an empty list has none, so elem
    // becomes the tail too.
    if (list->head != nullptr)
        link_of(list->head, off)->prev = elem;
    else
        list->tail = elem;
    list->head = elem;
    list->count++;
}

void rvi_lst_add_last(rvi_list* list, void* elem, size_t off)
{
    rvi_lnk* l = link_of(elem, off);
    l->next = nullptr;
    l->prev = list->tail;
    if (list->tail != nullptr)
        link_of(list->tail, off)->next = elem;
    else
        list->head = elem;
    list->tail = elem;
    list->count++;
}

void rvi_lst_remove(rvi_list* list, void* elem, size_t off)
{
    rvi_lnk* l = link_of(elem, off);
    // A null prev means elem is the head; removing the only element leaves both ends null.
    if (l->prev != nullptr)
        link_of(l->prev, off)->next = l->next;
    else
        list->head = l->next;
    if (l->next != nullptr)
        link_of(l->next, off)->prev = l->prev;
    else
        list->tail = l->prev;
    l->prev = nullptr;
    l->next = nullptr;
    list->count--;
}

void* rvi_lst_take_first(rvi_list* list, size_t off)
{
    void* e = list->head;
    if (e != nullptr)
        rvi_lst_remove(list, e, off);
    return e;
}

// A walk that removes elements must fetch the next one first, because removal clears the link.
void* rvi_lst_next(const void* elem, size_t off)
{
    return link_of(elem, off)->next;
}

} // extern "C"
