// Generic circular doubly linked lists.
#include "runtime/genlists.h"

#include <cstring>

#include "runtime/slog.h"

static const char* const thisFileName = __FILE__;

uint8_t list_debug_sel = 0;

// The head pointer is the caller's own pointer type; read and write it as bytes.
static DBL_LNK* head_of(void* listHead)
{
    DBL_LNK* h;
    memcpy(&h, listHead, sizeof h);
    return h;
}

static void set_head(void* listHead, DBL_LNK* h)
{
    memcpy(listHead, &h, sizeof h);
}

static void list_error(int line, const char* text)
{
    slog(sLogCtrl, SLOGALWAYS, thisFileName, line, "%s", text);
}

int list_unlink(void* listHead, void* node)
{
    DBL_LNK* first = listHead == nullptr ? nullptr : head_of(listHead);
    if (first == nullptr) {
        list_error(__LINE__, "GENLIST: ATTEMPT TO UNLINK A NODE FROM A NULL LIST");
        return 1;
    }
    auto* n = static_cast<DBL_LNK*>(node);
    if (n == nullptr) {
        list_error(__LINE__, "GENLIST: ATTEMPT TO UNLINK A NULL ADDRESS FROM A LIST");
        return 1;
    }
    if (list_debug_sel && list_find_node(first, n) != 0) {
        list_error(__LINE__, "GENLIST: NODE NOT FOUND IN LIST");
        return 1;
    }
    if (n->next == n) {
        set_head(listHead, nullptr); // it was the only element
    } else {
        n->prev->next = n->next;
        n->next->prev = n->prev;
        if (first == n)
            set_head(listHead, n->next);
    }
    return 0;
}

// Inserts n before the first element; the list's head is not changed.
static void insert_before_first(void* listHead, DBL_LNK* n)
{
    DBL_LNK* first = head_of(listHead);
    if (first == nullptr) {
        n->next = n;
        n->prev = n;
        set_head(listHead, n);
        return;
    }
    n->next = first;
    n->prev = first->prev;
    first->prev->next = n;
    first->prev = n;
}

int list_add_first(void* listHead, void* node)
{
    if (node == nullptr || listHead == nullptr) {
        list_error(__LINE__, "GENLIST: ATTEMPT TO ADD A NULL ADDRESS TO A LIST");
        return 1;
    }
    auto* n = static_cast<DBL_LNK*>(node);
    insert_before_first(listHead, n);
    set_head(listHead, n);
    return 0;
}

int list_add_last(void* listHead, void* node)
{
    if (node == nullptr || listHead == nullptr) {
        list_error(__LINE__, "GENLIST: ATTEMPT TO ADD A NULL ADDRESS TO A LIST");
        return 1;
    }
    insert_before_first(listHead, static_cast<DBL_LNK*>(node));
    return 0;
}

void* list_get_first(void* listHead)
{
    DBL_LNK* first = listHead == nullptr ? nullptr : head_of(listHead);
    if (first == nullptr)
        return nullptr;
    list_unlink(listHead, first);
    return first;
}

void* list_get_last(void* listHead)
{
    DBL_LNK* first = listHead == nullptr ? nullptr : head_of(listHead);
    if (first == nullptr)
        return nullptr;
    DBL_LNK* last = first->prev;
    list_unlink(listHead, last);
    return last;
}

int list_move_first(void* fromListHead, void* toListHead, void* node)
{
    int rc = list_unlink(fromListHead, node);
    if (rc == 0)
        rc = list_add_first(toListHead, node);
    return rc;
}

int list_find_node(void* first, void* node)
{
    if (first == nullptr || node == nullptr)
        return 1;
    auto* f = static_cast<DBL_LNK*>(first);
    DBL_LNK* p = f;
    do {
        if (p == node)
            return 0;
        p = p->next;
    } while (p != f);
    return 1;
}

int list_add_node_after(void* onList, void* newNode)
{
    if (newNode == nullptr) {
        list_error(__LINE__, "GENLIST: ATTEMPT TO ADD A NULL ADDRESS TO A LIST");
        return 1;
    }
    if (onList == nullptr) {
        list_error(__LINE__, "GENLIST: ATTEMPT TO ADD A NODE TO A NULL LIST");
        return 1;
    }
    auto* at = static_cast<DBL_LNK*>(onList);
    auto* n = static_cast<DBL_LNK*>(newNode);
    n->prev = at;
    n->next = at->next;
    at->next->prev = n;
    at->next = n;
    return 0;
}

// A walk from node needs a list and a node; reports which is missing.
static bool can_reference(const void* first, const void* node, int line)
{
    if (first == nullptr) {
        list_error(line, "GENLIST: ATTEMPT TO REFERENCE A NULL LIST");
        return false;
    }
    if (node == nullptr) {
        list_error(line, "GENLIST: ATTEMPT TO REFERENCE THROUGH A NULL PTR");
        return false;
    }
    return true;
}

void* list_get_next(void* first, void* node)
{
    if (!can_reference(first, node, __LINE__))
        return nullptr;
    DBL_LNK* next = static_cast<DBL_LNK*>(node)->next;
    return next == first ? nullptr : next;
}

void* list_find_prev(void* first, void* node)
{
    if (!can_reference(first, node, __LINE__))
        return nullptr;
    return node == first ? nullptr : static_cast<DBL_LNK*>(node)->prev;
}

void* list_find_last(void* first)
{
    return first == nullptr ? nullptr : static_cast<DBL_LNK*>(first)->prev;
}

uint32_t list_get_size(void* first)
{
    if (first == nullptr)
        return 0;
    auto* f = static_cast<DBL_LNK*>(first);
    uint32_t n = 0;
    DBL_LNK* p = f;
    do {
        ++n;
        p = p->next;
    } while (p != f);
    return n;
}
