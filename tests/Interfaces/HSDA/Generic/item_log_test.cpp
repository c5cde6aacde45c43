// Item-level log lines: written only for inspected items, as a header line and
// continuation lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_server.h"
#include "runtime/slog.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_item_log_test {

namespace {

using namespace hsdatest;
using DAIS::DataAccess::Group::CItem;

std::vector<std::string> lines;

void Record(log_ctrl*, const char*, int32_t, const char*, const char*, int, int32_t, const char* msg)
{
    // Only the message is kept, in call order; SetUp clears the list before each test.
    lines.emplace_back(msg);
}

class ItemLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        lines.clear();
        // The hook stays in place for the whole test, and TearDown removes it so no later test
        // writes into lines.
        slog_line_hook = Record;
        DAIS::Inspection* inspection = server->inspection();
        server->AddTag(ByPath("a"), SV_INT, 1);
        server->AddTag(ByID(1, 2), SV_DOUBLE, 1);
        // Both tags are listed with logging on and inspection is enabled, so items on them log.
        // The unlisted "quiet" item adds no line to the expected list.
        inspection->add_items({{ByPath("a"), true}, {ByID(1, 2), true}});
        inspection->enable();
    }
    void TearDown() override { slog_line_hook = nullptr; }

    ServerPtr<> server{new FakeServer()};
    FakeManager manager{server.get(), "G"};
};

TEST_F(ItemLog, LifecycleOfAnInspectedItem)
{
    CItem* item = manager.AddItem(ByPath("a"), SV_INT, 3, true, 1);
    manager.AddItem(ByPath("quiet"), SV_INT, 0, true);
    DAIS::DataAccess::IO::ItemState state;
    state.value.type = SV_INT;
    state.value.v.int_value = -4;
    state.dais_quality = {0xC2, 0x10};
    item->SetState(state);
    // The second SetState repeats the same state, and the expected list has only one "State
    // changed" block for it.
    item->SetState(state); // unchanged: nothing
    item->SetQuality({0x18, 0});
    std::vector<DAIS::ItemError> errors;
    manager.MakeSyncReadRequest({item->GetServerHandle()}, errors);
    manager.RemoveItem(item);

    const std::vector<std::string> expected = {
        "Group 'G', Item 'a'",
        "  Item added to group: native type = 5, requested type = 3, state = 1",
        "Group 'G', Item 'a'",
        "  Item State changed: ",
        "    Quality: Good",
        "  Limits: High",
        "    User Quality: 0x10",
        "    Value (Int): -4",
        "Group 'G', Item 'a'",
        "  Item Quality changed: ",
        "    Quality: Bad - Comm Failure",
        "    Value: indeterminate",
        "Group 'G', Item 'a'",
        "  Item being read",
        "Group 'G', Item 'a'",
        "  Item removed from group",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(ItemLog, ItemNamedByIdentifierAndWrittenValue)
{
    // This tag was added by identifier alone, so the item is named in the log by its two
    // identifier parts in brace form.
    CItem* item = manager.AddItem(ByID(1, 2), SV_DOUBLE, 0, false);
    DAIS::DataAccess::IO::ItemUpdate update;
    update.server_handle = item->GetServerHandle();
    update.value.type = SV_STRING;
    // The string "2.5" is logged after conversion to the item's double type.
    update.value.v.string_value = "2.5";
    std::vector<DAIS::ItemError> errors;
    // Lines are cleared after AddItem, so the inspected item's "added" lines do not appear and
    // only the write's lines are compared.
    lines.clear();
    auto request = manager.MakeSyncWriteRequest({update}, errors);
    ASSERT_EQ(request->m_items.size(), 1u);
    const std::vector<std::string> expected = {
        "Group 'G', Item '{00000000-00000000-00000000-00000001}{00000000-00000000-00000000-00000002}'",
        "  Item being written",
        "    Value (Double): 2.5",
    };
    EXPECT_EQ(lines, expected);
}

}  // namespace

}  // namespace file_item_log_test
