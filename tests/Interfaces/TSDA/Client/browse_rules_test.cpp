// The historical browser's requests against XML written by hand from the
// message format, and its reply readers over reply records, short replies
// included.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Interfaces/HSDA/XML/OPCDAXMLEnc.h"
#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "Interfaces/TSDA/Client/TSDABrowseRules.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_browse_rules_test {

namespace {

using namespace TSDAClient::HDA::Browse;
using GDA::DAFIdentifiers::CResourceID;
using OPCDAXML::ItemProperty;
using OPCDAXML::PropertyReplyList;

// Each text is used both to build an id and as the value the tests expect back from
// CResourceID(...).ToString(), so each must stay in the exact form ToString gives.
const char* const kNode5 = "{00000010-00000000-00000000-00000005}";
const char* const kNode6 = "{00000010-00000000-00000000-00000006}";
const char* const kProp1 = "{00000020-00000000-00000000-00000001}";
const char* const kType3 = "{00000030-00000000-00000000-00000003}";

// Turns an id text into the resource id type that the request builders and the readers take.
DAIS::ResourceID Id(const std::string& text)
{
    return CResourceID(text);
}

DAIS::ItemID Item(const std::string& resource, const std::string& property)
{
    return DAIS::ItemID{Id(resource), Id(property)};
}

// The body element's text of the request, its handle set to "H".
std::string Wire(HSDAReq request)
{
    // Both handles are set because one HSDAReq carries both parts. Whichever part the encoder
    // writes, its handle is "H", as every expected string in the table has it.
    request.GetProperties.ClientRequestHandle = "H";
    request.Browse.ClientRequestHandle = "H";
    // Encodes the request as a full HSDA message, header included, so the body the real sender
    // would put on the wire is what gets compared.
    auto body = OPCDAXML::CreateHSDAReqEncoder(request);
    ZEBMessageED::HeaderInfo header;
    header.category = ZEBMessageED::CategoryHSDA;
    header.majorVersion = 1;
    // 20000 bytes leaves ample room for these small requests. If encoding fails, EXPECT_TRUE
    // records it but the function goes on, and the "no body in" text then shows up in the failing
    // comparison.
    std::vector<char> buffer(20000);
    int32_t length = 0;
    EXPECT_TRUE(
        ZEBMessageED::EncodeMessage(header, buffer.data(), static_cast<int32_t>(buffer.size()), length, body.get()));
    const std::string text(buffer.data(), static_cast<size_t>(length));
    // Takes the first "<Body>" and the last "</Body>", then skips the 6 characters of "<Body>".
    // For example, "<Body>X</Body>" gives open 0 and close 7, so substr(6, 1) is "X".
    const size_t open = text.find("<Body>");
    const size_t close = text.rfind("</Body>");
    if (open == std::string::npos || close == std::string::npos)
        return "no body in: " + text;
    return text.substr(open + 6, close - open - 6);
}

// Checks each lookup kind against hand-written XML. Root asks for no ids and writes an empty
// ItemIDs. Find_each asks for six properties and item find for none. "A&B" comes out escaped. A
// count of 0 and an empty continuation point or filter are left out of the Browse element. The
// largest unsigned count is expected as 2147483647.
TEST(TSDABrowseRequests, EveryLookupWritesTheEntriesAndPropertiesOfItsKind)
{
    const std::string item5 = std::string(kNode5) + kProp1;
    // The case name is streamed into the failure message, so a mismatch tells which builder
    // produced it.
    struct Case {
        const char* name;
        HSDAReq request;
        std::string xml;
    };
    const Case cases[] = {
        {"node get_root", RootRequest(),
         R"(<GetProperties ClientRequestHandle="H" ReturnPropertyValues="1"><ItemIDs/>)"
         R"(<PropertyNames>resourceID</PropertyNames></GetProperties>)"},
        {"node find_each", NodeFindRequest({Id(kNode5), Id(kNode6)}),
         R"(<GetProperties ClientRequestHandle="H" ReturnPropertyValues="1">)"
         R"(<ItemIDs ItemPath="ResourceID" ItemName="{00000010-00000000-00000000-00000005}"/>)"
         R"(<ItemIDs ItemPath="ResourceID" ItemName="{00000010-00000000-00000000-00000006}"/>)"
         R"(<PropertyNames>resourceID</PropertyNames><PropertyNames>parentResourceID</PropertyNames>)"
         R"(<PropertyNames>typeResourceID</PropertyNames><PropertyNames>label</PropertyNames>)"
         R"(<PropertyNames>description</PropertyNames><PropertyNames>isLeaf</PropertyNames></GetProperties>)"},
        {"node get_pathnames", NodePathnamesRequest({Id(kNode5)}),
         R"(<GetProperties ClientRequestHandle="H" ReturnPropertyValues="1">)"
         R"(<ItemIDs ItemPath="ResourceID" ItemName="{00000010-00000000-00000000-00000005}"/>)"
         R"(<PropertyNames>pathname</PropertyNames></GetProperties>)"},
        {"node get_ids", NodeIdsRequest({"Root/Sub1", "A&B"}),
         R"(<GetProperties ClientRequestHandle="H" ReturnPropertyValues="1">)"
         R"(<ItemIDs ItemPath="ResourcePath" ItemName="Root/Sub1"/><ItemIDs ItemPath="ResourcePath" ItemName="A&amp;B"/>)"
         R"(<PropertyNames>resourceID</PropertyNames></GetProperties>)"},
        {"item find", ItemFindRequest({Item(kNode5, kProp1)}),
         R"(<GetProperties ClientRequestHandle="H" ReturnPropertyValues="1"><ItemIDs ItemPath="ItemID" )"
         R"(ItemName="{00000010-00000000-00000000-00000005}{00000020-00000000-00000000-00000001}"/></GetProperties>)"},
        {"item get_pathnames", ItemPathnamesRequest({Item(kNode5, kProp1)}),
         R"(<GetProperties ClientRequestHandle="H" ReturnPropertyValues="1"><ItemIDs ItemPath="ItemID" )"
         R"(ItemName="{00000010-00000000-00000000-00000005}{00000020-00000000-00000000-00000001}"/>)"
         R"(<PropertyNames>pathname</PropertyNames></GetProperties>)"},
        {"item get_ids", ItemIdsRequest({"Root/Sub1/Bay1.value"}),
         R"(<GetProperties ClientRequestHandle="H" ReturnPropertyValues="1">)"
         R"(<ItemIDs ItemPath="ItemPath" ItemName="Root/Sub1/Bay1.value"/>)"
         R"(<PropertyNames>resourceID</PropertyNames><PropertyNames>propertyID</PropertyNames></GetProperties>)"},
        {"an empty list of ids", NodePathnamesRequest({}),
         R"(<GetProperties ClientRequestHandle="H" ReturnPropertyValues="1">)"
         R"(<PropertyNames>pathname</PropertyNames></GetProperties>)"},
        {"node page, first", NodeBrowseRequest(Id(kNode5), "", 2, ""),
         R"(<Browse ClientRequestHandle="H" ItemPath="ResourceID" ItemName="{00000010-00000000-00000000-00000005}" )"
         R"(MaxElementsReturned="2" BrowseFilter="branch" ReturnPropertyValues="1">)"
         R"(<PropertyNames>resourceID</PropertyNames><PropertyNames>parentResourceID</PropertyNames>)"
         R"(<PropertyNames>typeResourceID</PropertyNames><PropertyNames>description</PropertyNames></Browse>)"},
        {"node page, continued, count 0, filtered", NodeBrowseRequest(Id(kNode5), "7", 0, "Bay*"),
         R"(<Browse ClientRequestHandle="H" ItemPath="ResourceID" ItemName="{00000010-00000000-00000000-00000005}" )"
         R"(ContinuationPoint="7" BrowseFilter="branch" VendorFilter="Bay*" ReturnPropertyValues="1">)"
         R"(<PropertyNames>resourceID</PropertyNames><PropertyNames>parentResourceID</PropertyNames>)"
         R"(<PropertyNames>typeResourceID</PropertyNames><PropertyNames>description</PropertyNames></Browse>)"},
        {"item page, the largest count", ItemBrowseRequest(Id(kNode6), "", 0xFFFFFFFFu, ""),
         R"(<Browse ClientRequestHandle="H" ItemPath="ResourceID" ItemName="{00000010-00000000-00000000-00000006}" )"
         R"(MaxElementsReturned="2147483647" BrowseFilter="item" ReturnPropertyValues="1">)"
         R"(<PropertyNames>propertyID</PropertyNames></Browse>)"},
    };
    // Each case is compared on its own, so one bad builder does not hide the others.
    for (const Case& c : cases)
        EXPECT_EQ(Wire(c.request), c.xml) << c.name;
    EXPECT_EQ(ItemIDText(Item(kNode5, kProp1)), item5);
}

// Builds a string property. A non-zero result code (208 in these tests) marks the property as
// failed, and the readers are expected to skip it for most fields.
ItemProperty Text(const std::string& name, const std::string& text, int16_t result = 0)
{
    ItemProperty p;
    p.Name = name;
    p.Value.type = SV_STRING;
    p.Value.v.string_value = text;
    p.ResultID = result;
    return p;
}

// Builds a boolean property, with the same result-code meaning as Text.
ItemProperty Flag(const std::string& name, bool value, int16_t result = 0)
{
    ItemProperty p;
    p.Name = name;
    p.Value.type = SV_BOOLEAN;
    p.Value.v.boolean_value = value;
    p.ResultID = result;
    return p;
}

// One property list stands for one requested id. The list's own result code (216 here) marks that
// whole lookup as failed.
PropertyReplyList List(std::vector<ItemProperty> properties, int16_t result = 0)
{
    PropertyReplyList list;
    list.Properties = std::move(properties);
    list.ResultID = result;
    return list;
}

// With errorListed, the reply also carries an entry in its error list. Find readers turn that into
// an unknown-id error, while the pathname and id readers return nothing at all.
HSDAResp Reply(std::vector<PropertyReplyList> lists, bool errorListed = false)
{
    HSDAResp reply;
    reply.type = OPCDAXML::HSDA_GET_PROPERTIES;
    reply.GetProperties.PropertyLists = std::move(lists);
    if (errorListed)
        reply.GetProperties.Errors.push_back(OPCDAXML::OPCError{"unknown", 216});
    return reply;
}

TEST(TSDABrowseReplies, NodeFindMapsUsableProperties)
{
    // The unrelated "other" property is in the list to show that names the reader does not know
    // are passed over.
    const HSDAResp reply = Reply({List(
        {Text("resourceID", kNode5), Text("parentResourceID", kNode6), Text("typeResourceID", kType3),
         Text("label", "Bay1"), Text("description", "first bay"), Flag("isLeaf", true), Text("other", "ignored")})});
    const DAIS::Node::Description node = ReadNodeFind(reply);
    EXPECT_EQ(CResourceID(node.resourceID).ToString(), kNode5);
    EXPECT_EQ(CResourceID(node.parentResourceID).ToString(), kNode6);
    EXPECT_EQ(CResourceID(node.typeResourceID).ToString(), kType3);
    EXPECT_EQ(node.label, "Bay1");
    EXPECT_EQ(node.description, "first bay");
    EXPECT_TRUE(node.isLeaf);

    // A property with a result code sets nothing: the leaf flag stays false,
    // the id null.
    const DAIS::Node::Description partial =
        ReadNodeFind(Reply({List({Flag("isLeaf", true, 208), Text("resourceID", kNode5, 208)})}));
    // The failed isLeaf flag leaves the default false, not the true it carries.
    EXPECT_FALSE(partial.isLeaf);
    EXPECT_TRUE(CResourceID(partial.resourceID).IsNull());
}

TEST(TSDABrowseReplies, LookupFailuresAndShortRepliesAreErrorsOfTheirKind)
{
    // "good" has a usable list. "failed" has no properties and a list result code of 216.
    const auto good = List({Text("resourceID", kNode5)});
    const auto failed = List({}, 216);
    const std::string unknownResource = "Node Unknown Resource ID";
    const std::string itemUnknownItem = "Item UnknownItemID ";
    const std::string itemUnknownResource = "Item UnknownResourceID ";
    // Short replies, meaning fewer lists or properties than the reader needs, are expected as a
    // GeneralError whose text is kShortReplyText.
    const std::string shortReply = std::string("General ") + kShortReplyText;
    struct Case {
        const char* name;
        std::function<void()> call;
        // Starts with the kind prefix that the catch blocks below add, so a wrong exception type
        // with the right text still fails.
        std::string error; // kind and text
    };
    const Case cases[] = {
        {"node find, error listed", [&] { ReadNodeFind(Reply({good}, true)); }, unknownResource},
        {"node find, list failed", [&] { ReadNodeFind(Reply({failed})); }, unknownResource},
        {"node find, no list", [&] { ReadNodeFind(Reply({})); }, shortReply},
        {"node find_each, second failed",
         [&] {
             // Find_each fails on any failed list, not only on the first one.
             ReadNodeFindEach(Reply({good, failed}));
         },
         unknownResource},
        {"node find_each, error listed", [&] { ReadNodeFindEach(Reply({good}, true)); }, unknownResource},
        {"root, no list", [&] { ReadRoot(Reply({})); }, shortReply},
        {"root, list without properties", [&] { ReadRoot(Reply({List({})})); }, shortReply},
        {"node get_pathnames, good list without properties",
         [&] {
             // The first list is usable but has no pathname property, and that is treated as a
             // short reply, not an empty name.
             ReadNodePathnames(Reply({good, List({})}));
         },
         shortReply},
        {"node get_ids, good list without properties", [&] { ReadNodeIds(Reply({List({})})); }, shortReply},
        // The item find texts stand swapped.
        {"item find, error listed", [&] { CheckItemFind(Reply({good}, true)); },
         itemUnknownItem + kUnknownResourceIDText},
        {"item find, list failed", [&] { CheckItemFind(Reply({failed})); }, itemUnknownResource + kUnknownItemIDText},
        {"item find, no list", [&] { CheckItemFind(Reply({})); }, shortReply},
        {"item find_each, error listed", [&] { CheckItemFindEach(Reply({good}, true), 1); },
         itemUnknownItem + kUnknownItemIDText},
        {"item find_each, second failed",
         [&] {
             // The count says how many ids were asked for. The second of two lists failing raises
             // the unknown-item error.
             CheckItemFindEach(Reply({good, failed}), 2);
         },
         itemUnknownItem + kUnknownItemIDText},
        {"item find_each, one list for two ids", [&] { CheckItemFindEach(Reply({good}), 2); }, shortReply},
    };
    // The error stays "none" when the call does not throw, so a missing throw shows as a mismatch.
    // Each catch maps one exception type to the prefix used in the table.
    for (const Case& c : cases) {
        std::string error = "none";
        try {
            c.call();
        } catch (const DAIS::Node::Home::UnknownResourceID& e) {
            error = std::string("Node ") + e.what();
        } catch (const DAIS::HDA::Item::Home::UnknownItemID& e) {
            error = itemUnknownItem + e.what();
        } catch (const DAIS::HDA::Item::Home::UnknownResourceID& e) {
            error = itemUnknownResource + e.what();
        } catch (const DAIS::Server::GeneralError& e) {
            error = std::string("General ") + e.what();
        }
        EXPECT_EQ(error, c.error) << c.name;
    }
    // Extra lists beyond the ids are not read; an empty request needs none.
    EXPECT_NO_THROW(CheckItemFindEach(Reply({good, good, failed}), 2));
    // With zero ids asked for, a reply with no lists is enough.
    EXPECT_NO_THROW(CheckItemFindEach(Reply({}), 0));
}

TEST(TSDABrowseReplies, PathnamesAndIdsKeepTheirPlacesAndAnErrorListEmptiesThem)
{
    // Readers keep one entry per list, in order, so a failed lookup leaves an empty string in its
    // place instead of shifting later results.
    const auto failed = List({}, 216);
    const HSDAResp paths = Reply({List({Text("pathname", "Root")}), failed, List({Text("pathname", "Root/Sub1")})});
    EXPECT_EQ(ReadNodePathnames(paths), (std::vector<std::string>{"Root", "", "Root/Sub1"}));
    // For items, an empty usable list gives "". The third list's property is read even though its
    // name is not "pathname" and it has result code 208.
    EXPECT_EQ(ReadItemPathnames(Reply({List({}), failed, List({Text("x", "Root.value", 208)})})),
              (std::vector<std::string>{"", "", "Root.value"}));

    // A failed list gives a null id in its place.
    const auto ids = ReadNodeIds(Reply({failed, List({Text("resourceID", kNode6)})}));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_TRUE(CResourceID(ids[0]).IsNull());
    EXPECT_EQ(CResourceID(ids[1]).ToString(), kNode6);

    // The second list carries a usable resourceID but its list result code is 216, so the whole
    // item comes back null.
    const auto items = ReadItemIds(Reply({List({Text("propertyID", kProp1), Text("resourceID", kNode5, 208)}),
                                          List({Text("resourceID", kNode5)}, 216)}));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(ItemIDText(items[0]), std::string(kNode5) + kProp1); // property result codes not consulted
    EXPECT_EQ(ItemIDText(items[1]), ItemIDText(DAIS::ItemID{}));

    // Runs the same check for the node and the item readers. A listed error empties both result
    // vectors even though the list itself is usable.
    for (bool itemHome : {false, true}) {
        const HSDAResp listed = Reply({List({Text("pathname", "Root")})}, true);
        EXPECT_TRUE(itemHome ? ReadItemPathnames(listed).empty() : ReadNodePathnames(listed).empty());
        EXPECT_TRUE(itemHome ? ReadItemIds(listed).empty() : ReadNodeIds(listed).empty());
    }
}

TEST(TSDABrowseReplies, BrowseElementsBecomeNodesAndItemProperties)
{
    // The element's Name becomes the label, overriding the "label" property. isLeaf follows
    // HasChildren, ignoring the isLeaf property. The typeResourceID with result code 208 leaves
    // the type id null.
    OPCDAXML::BrowseElement element;
    element.Name = "Sub1";
    element.HasChildren = true;
    element.Properties = {Text("resourceID", kNode5), Text("label", "not the name"), Text("description", "d"),
                          Flag("isLeaf", true), Text("typeResourceID", kType3, 208)};
    const DAIS::Node::Description node = ReadNodeElement(element);
    EXPECT_EQ(node.label, "Sub1");
    EXPECT_FALSE(node.isLeaf);
    EXPECT_EQ(node.description, "d");
    EXPECT_EQ(CResourceID(node.resourceID).ToString(), kNode5);
    EXPECT_TRUE(CResourceID(node.typeResourceID).IsNull());
    // Only HasChildren changes here, so the leaf flag must follow it alone.
    element.HasChildren = false;
    EXPECT_TRUE(ReadNodeElement(element).isLeaf);

    // ReadItemElementProperty returns false when no propertyID is present and false when the only
    // one has a result code. It returns true once a usable one follows, so it looks past failed
    // entries and writes the id into its out parameter.
    DAIS::ResourceID property;
    EXPECT_FALSE(ReadItemElementProperty(element, property));
    element.Properties.push_back(Text("propertyID", kNode6, 208));
    EXPECT_FALSE(ReadItemElementProperty(element, property));
    element.Properties.push_back(Text("propertyID", kProp1));
    ASSERT_TRUE(ReadItemElementProperty(element, property));
    EXPECT_EQ(CResourceID(property).ToString(), kProp1);
}

} // namespace

}  // namespace file_browse_rules_test
