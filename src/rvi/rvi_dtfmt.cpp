// Date-format holders: life cycle.

#include "rvi/rvi_dtfmt.h"

#include "rvi/rvi_module.h"

extern "C" {

void rvi_init_dtfmt(rvi_dtfmt* h)
{
    h->heap = nullptr;
    h->mark = nullptr;
    h->model = nullptr;
}

void rvi_clear_dtfmt(rvi_dtfmt* h)
{
    if (h->heap != nullptr && h->mark != nullptr)
        mem_heap_free_heap_top(rvi_mdl_get_env(), h->heap, h->mark);
    h->model = nullptr;
}

void rvi_deinit_dtfmt(rvi_dtfmt* h)
{
    if (h->heap != nullptr)
        mem_heap_free(rvi_mdl_get_env(), h->heap);
    rvi_init_dtfmt(h);
}

} // extern "C"
