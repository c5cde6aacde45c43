// Generic circular doubly linked lists. A list is one pointer to its first
// element (null when empty); every element begins with a DBL_LNK (embed it as
// the first member), and the elements form a ring: the first element's prev is
// the last, the last's next is the first. Elements belong to whoever put them
// on the list.
//
// Operations that change a list take the address of the list's head pointer
// (for example `MyNode* head; list_add_last(&head, node);`). Results: 0
// success, 1 error; every error is logged under SLOGALWAYS to sLogCtrl.
#pragma once

#include <cstdint>

struct DBL_LNK {
    DBL_LNK* next;
    DBL_LNK* prev;
};

// "ListDebugSel": when non-zero, list_unlink first checks that the element is
// on the list. Default 0.
extern uint8_t list_debug_sel;

int list_unlink(void* listHead, void* node);
int list_add_first(void* listHead, void* node);
int list_add_last(void* listHead, void* node);
void* list_get_first(void* listHead); // unlinks and returns the first element, or null
void* list_get_last(void* listHead);  // unlinks and returns the last element, or null
int list_move_first(void* fromListHead, void* toListHead, void* node);
int list_find_node(void* first, void* node); // 0 when node is on the ring, else 1
int list_add_node_after(void* onList, void* newNode);
void* list_get_next(void* first, void* node);  // null after the last
void* list_find_prev(void* first, void* node); // null for the first
void* list_find_last(void* first);
uint32_t list_get_size(void* first);
