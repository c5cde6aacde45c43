// A group item's subscription entry: identification, requested type and the
// client handle as a token of the manager's handle table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interfaces/HSDA/XML/OPCDAXML.h"
#include "fake_server.h"
#include "log_capture.h"
#include "zebutil/TokenTable.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_subscription_item_test {

namespace {

using namespace hsdatest;
using DAIS::DataAccess::Group::CItem;

// Each test adds items to the manager named "G" and gets client handles from a token table whose
// first token is 0xABCDEF00, so handles come out as ABCDEF00, ABCDEF01 and so on in Add order.
class SubscriptionItem : public ::testing::Test {
protected:
    ServerPtr<> server{new FakeServer()};
    FakeManager manager{server.get(), "G"};
    TAVREL::TokenTable<CItem> handles{0xABCDEF00u};
};

TEST_F(SubscriptionItem, ByPathAndByIdentifier)
{
    // The third argument is the requested type: SV_STRING here shows up as ReqType below,
    // replacing the item's SV_DOUBLE.
    CItem* byPath = manager.AddItem(ByPath("Plant.T1"), SV_DOUBLE, SV_STRING, true);
    CItem* byID = manager.AddItem(ByID(0x12, 0x34), SV_INT, 0, true);
    OPCDAXML::SubReqItem a;
    a.Deadband = 3.0f;
    a.RequestedSamplingRate = 9;
    a.EnableBuffering = true;
    // Values already in the entry do not survive: deadband, sampling rate and buffering are reset
    // to zero or false, as the checks show.
    byPath->MakeSubscriptionItem(handles.Add(byPath), a);
    EXPECT_EQ(a.ItemPath, "ItemPath");
    EXPECT_EQ(a.ItemName, "Plant.T1");
    EXPECT_EQ(a.ReqType, SV_STRING);
    EXPECT_EQ(a.ClientItemHandle, "ABCDEF00");
    EXPECT_EQ(a.Deadband, 0.0f);
    EXPECT_EQ(a.RequestedSamplingRate, 0);
    EXPECT_FALSE(a.EnableBuffering);

    OPCDAXML::SubReqItem b;
    // An item added by identifier is named by its resource ID text followed by its property ID
    // text, marked with the path "ItemID" in place of "ItemPath".
    byID->MakeSubscriptionItem(handles.Add(byID), b);
    EXPECT_EQ(b.ItemPath, "ItemID");
    EXPECT_EQ(b.ItemName, GDA::DAFIdentifiers::CResourceID(byID->GetTag()->GetItemID().resource).ToString() +
                              GDA::DAFIdentifiers::CResourceID(byID->GetTag()->GetItemID().property).ToString());
    EXPECT_EQ(b.ItemName.front(), '{');
    EXPECT_EQ(b.ReqType, SV_INT); // requested 0: the canonical type
    EXPECT_EQ(b.ClientItemHandle, "ABCDEF01");

    // A reply's handle finds its item only while the token is live.
    EXPECT_EQ(handles.Find(a.ClientItemHandle), byPath);
    // ABCDEF02 was never issued, so it finds nothing.
    EXPECT_EQ(handles.Find("ABCDEF02"), nullptr);
    uint32_t token = 0;
    ASSERT_TRUE(TAVREL::ParseToken(b.ClientItemHandle, token));
    // Once the token is removed, the same handle text no longer finds its item.
    handles.Remove(token);
    EXPECT_EQ(handles.Find(b.ClientItemHandle), nullptr);
}

TEST_F(SubscriptionItem, InspectedItemLogsActivation)
{
    // Inspection is set up only for "a", so only that item may log; "b" is never added to the
    // server.
    server->AddTag(ByPath("a"), SV_INT, 1);
    server->inspection()->add_items({{ByPath("a"), true}});
    server->inspection()->enable();
    CItem* inspected = manager.AddItem(ByPath("a"), SV_INT, 0, true);
    CItem* quiet = manager.AddItem(ByPath("b"), SV_INT, 0, true);
    holtar_test::LineCapture lines;
    OPCDAXML::SubReqItem out;
    // The quiet item is handled first, so any line it wrote would appear ahead of the two expected
    // lines.
    quiet->MakeSubscriptionItem(handles.Add(quiet), out);
    inspected->MakeSubscriptionItem(handles.Add(inspected), out);
    EXPECT_EQ(lines.lines(),
              (std::vector<std::string>{"Group 'G', Item 'a'", "  Subscription being activated for item"}));
}

} // namespace

}  // namespace file_subscription_item_test
