/*
 * Tests for the circular doubly linked list functions, run on a local Node whose first member is
 * its DBL_LNK so that list calls can take and return Node pointers directly. The ring helper walks
 * a list from its head, checks that each neighbour links back, and returns the values in order.
 * The tests check single-node and multi-node unlinking, insertion, lookup and moving nodes between
 * lists. The misuse test sends log output through slog_line_hook and compares the exact lines the
 * refused calls produce.
 */
#include "runtime/genlists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/slog.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_genlists_test {

namespace {

// The link is the first member, so a Node*, its DBL_LNK* and the pointers the list hands back all
// share one address; ring() depends on this when it casts link.next back to Node*.
struct Node {
    DBL_LNK link;
    int value;
};

// Values in ring order from the head, after checking every link both ways.
std::vector<int> ring(Node* head)
{
    std::vector<int> out;
    if (head == nullptr)
        return out;
    // The walk stops on returning to the head, or after 100 nodes so that a broken ring cannot
    // loop forever. For a ring 1→2→3 it collects {1, 2, 3} and then list_get_size must also report
    // 3.
    Node* n = head;
    do {
        EXPECT_EQ(n->link.next->prev, &n->link);
        EXPECT_EQ(n->link.prev->next, &n->link);
        out.push_back(n->value);
        n = reinterpret_cast<Node*>(n->link.next);
    } while (n != head && out.size() < 100);
    EXPECT_EQ(list_get_size(head), out.size());
    return out;
}

// Filled by capture() as "type|message" strings, one for each log line that reaches the hook.
std::vector<std::string> g_lines;
void capture(log_ctrl*, const char*, int32_t, const char* typeText, const char*, int, int32_t, const char* msg)
{
    // A null type text becomes an empty prefix, so such a line reads "|message".
    g_lines.push_back(std::string(typeText != nullptr ? typeText : "") + "|" + msg);
}

TEST(GenList, RingStaysIntactWhenTheOnlyOrTheFirstElementIsUnlinked)
{
    Node a{{}, 1}, b{{}, 2}, c{{}, 3};
    Node* head = nullptr;

    // A lone node is its own next and prev, which is what keeps the ring invariant true at size
    // one.
    ASSERT_EQ(list_add_first(&head, &a), 0);
    EXPECT_EQ(head, &a);
    EXPECT_EQ(a.link.next, &a.link);
    EXPECT_EQ(a.link.prev, &a.link);
    ASSERT_EQ(list_unlink(&head, &a), 0);
    // Unlinking the only node must set the head back to null, not leave it on the freed link.
    EXPECT_EQ(head, nullptr);

    list_add_last(&head, &a);
    list_add_last(&head, &b);
    list_add_last(&head, &c);
    EXPECT_EQ(ring(head), (std::vector<int>{1, 2, 3}));
    // Unlinking the head moves the head to its successor: {1, 2, 3} becomes head b with ring {2,
    // 3}.
    ASSERT_EQ(list_unlink(&head, &a), 0);
    EXPECT_EQ(head, &b);
    EXPECT_EQ(ring(head), (std::vector<int>{2, 3}));
    list_unlink(&head, &c); // the last
    EXPECT_EQ(ring(head), (std::vector<int>{2}));
}

TEST(GenList, InsertFetchAndWalk)
{
    Node n[4] = {{{}, 0}, {{}, 1}, {{}, 2}, {{}, 3}};
    Node* head = nullptr;
    // Adding 2 first and then 0 gives {0, 2}; each insert-after then places 1 and 3 behind their
    // predecessors to give {0, 1, 2, 3}.
    list_add_first(&head, &n[2]);
    list_add_first(&head, &n[0]);
    list_add_node_after(&n[0], &n[1]);
    list_add_node_after(&n[2], &n[3]);
    EXPECT_EQ(ring(head), (std::vector<int>{0, 1, 2, 3}));

    EXPECT_EQ(list_get_next(head, &n[2]), &n[3]);
    // get_next returns null at the tail instead of wrapping round to the head, and find_prev of
    // the head is null for the same reason.
    EXPECT_EQ(list_get_next(head, &n[3]), nullptr);
    EXPECT_EQ(list_find_prev(head, &n[1]), &n[0]);
    EXPECT_EQ(list_find_prev(head, &n[0]), nullptr);
    EXPECT_EQ(list_find_last(head), &n[3]);
    // find_node returns 0 when the node is in the list and 1 when it is not.
    EXPECT_EQ(list_find_node(head, &n[3]), 0);

    Node* other = nullptr;
    // Moves n[2] out of head's list and into other, which was empty, so each list keeps a valid
    // ring.
    ASSERT_EQ(list_move_first(&head, &other, &n[2]), 0);
    EXPECT_EQ(list_find_node(head, &n[2]), 1);
    EXPECT_EQ(ring(other), (std::vector<int>{2}));
    // get_last and get_first remove the node they return: after 3 and 0 go only {1} is left, and a
    // third get_first on the empty list gives null.
    EXPECT_EQ(list_get_last(&head), &n[3]);
    EXPECT_EQ(list_get_first(&head), &n[0]);
    EXPECT_EQ(ring(head), (std::vector<int>{1}));
    EXPECT_EQ(list_get_first(&head), &n[1]);
    EXPECT_EQ(list_get_first(&head), nullptr);
    EXPECT_EQ(list_find_last(head), nullptr);
    EXPECT_EQ(list_get_size(head), 0u);
}

TEST(GenList, MisuseIsRefusedAndLogged)
{
    // The previous hook is kept and put back before the comparison, so later tests log normally.
    slog_line_hook_fun prev = slog_line_hook;
    slog_line_hook = capture;
    g_lines.clear();

    Node a{{}, 1}, stray{{}, 9};
    Node* head = nullptr;
    // Unlinking from an empty list is refused with 1 instead of touching the node.
    EXPECT_EQ(list_unlink(&head, &a), 1);
    list_add_first(&head, &a);
    EXPECT_EQ(list_unlink(&head, nullptr), 1);
    EXPECT_EQ(list_add_last(&head, nullptr), 1);
    EXPECT_EQ(list_add_node_after(nullptr, &stray), 1);
    EXPECT_EQ(list_get_next(nullptr, &a), nullptr);
    EXPECT_EQ(list_find_prev(head, nullptr), nullptr);
    EXPECT_EQ(list_find_node(head, nullptr), 1);

    // With list_debug_sel set, unlink first checks that the node is in the list. stray is made
    // self-linked so that it looks like a valid one-node ring, and only that check can reject it.
    list_debug_sel = 1;
    stray.link.next = stray.link.prev = &stray.link;
    EXPECT_EQ(list_unlink(&head, &stray), 1);
    list_debug_sel = 0;
    // The refused calls left the real list untouched.
    EXPECT_EQ(ring(head), (std::vector<int>{1}));

    slog_line_hook = prev;
    // The lines must appear in the order of the calls above, each as type and message joined by
    // "|".
    EXPECT_EQ(g_lines, (std::vector<std::string>{
                           "SLOGALWAYS|GENLIST: ATTEMPT TO UNLINK A NODE FROM A NULL LIST",
                           "SLOGALWAYS|GENLIST: ATTEMPT TO UNLINK A NULL ADDRESS FROM A LIST",
                           "SLOGALWAYS|GENLIST: ATTEMPT TO ADD A NULL ADDRESS TO A LIST",
                           "SLOGALWAYS|GENLIST: ATTEMPT TO ADD A NODE TO A NULL LIST",
                           "SLOGALWAYS|GENLIST: ATTEMPT TO REFERENCE A NULL LIST",
                           "SLOGALWAYS|GENLIST: ATTEMPT TO REFERENCE THROUGH A NULL PTR",
                           "SLOGALWAYS|GENLIST: NODE NOT FOUND IN LIST",
                       }));
}

} // namespace

}  // namespace file_genlists_test
