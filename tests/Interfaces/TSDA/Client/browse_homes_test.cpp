// The node and item homes over a scripted browse channel: what the server
// of the simulated bus does not say (a continuation point without more
// elements, a failed send in the middle of a walk, elements without the
// properties the homes read).
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interfaces/TSDA/Client/TSDABrowseRules.h"
#include "Interfaces/TSDA/Client/TSDABrowser.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_browse_homes_test {

namespace {

namespace Browse = TSDAClient::HDA::Browse;
using GDA::DAFIdentifiers::CResourceID;

// Answers each request with the next scripted reply (null: the send fails)
// and keeps the requests.
class ScriptedServer : public Browse::Server {
public:
    std::unique_ptr<HSDAResp> SendBrowseRequest(HSDAReq& request) override
    {
        sent.push_back(request);
        if (replies.empty())
            throw std::logic_error("no reply scripted");
        std::unique_ptr<HSDAResp> reply = std::move(replies.front());
        replies.pop_front();
        if (!reply)
            throw DAIS::Server::GeneralError("Request Timeout");
        return reply;
    }
    void WaitForSchema() override {}
    bool FindPropertyName(const DAIS::ResourceID&, std::string& name) override
    {
        name = "value";
        return true;
    }
    TSDAClient::TSDASchemaSource& SchemaSource() override { return schema; }

    // An empty schema: these tests browse, they do not ask the schema homes.
    struct EmptySchema : TSDAClient::TSDASchemaSource {
        std::shared_ptr<const TSDAClient::TSDASchema> WaitForSchema() override
        {
            return std::make_shared<TSDAClient::TSDASchema>();
        }
    } schema;

    std::deque<std::unique_ptr<HSDAResp>> replies;
    std::vector<HSDAReq> sent;
};

std::unique_ptr<HSDAResp> Page(std::vector<std::string> names, const std::string& continuation, bool more)
{
    auto reply = std::make_unique<HSDAResp>();
    reply->type = OPCDAXML::HSDA_BROWSE;
    for (const std::string& name : names) {
        OPCDAXML::BrowseElement e;
        e.Name = name;
        reply->Browse.Elements.push_back(e);
    }
    reply->Browse.ContinuationPoint = continuation;
    reply->Browse.MoreElements = more;
    return reply;
}

std::unique_ptr<HSDAResp> Properties()
{
    auto reply = std::make_unique<HSDAResp>();
    reply->type = OPCDAXML::HSDA_GET_PROPERTIES;
    reply->GetProperties.PropertyLists.emplace_back();
    return reply;
}

class TSDABrowseHomes : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedServer> m_server = std::make_shared<ScriptedServer>();
    Browse::HomeImpl m_browser{DateTime{}, m_server};
    DAIS::ResourceID m_parent = CResourceID("{00000010-00000000-00000000-00000001}");
};

TEST_F(TSDABrowseHomes, TheContinuationPointIsTheServersAndAFailedSendKeepsIt)
{
    m_server->replies.push_back(Properties()); // the parent is known
    auto it = m_browser.node_home()->find_by_parent(m_parent, "");
    auto* node = dynamic_cast<TSDAClient::HDA::Node::IteratorImpl*>(it.get());
    ASSERT_NE(node, nullptr);

    std::vector<DAIS::Node::Description> out;
    m_server->replies.push_back(Page({"A"}, "after-A", false));
    EXPECT_FALSE(it->next_n(1, out));
    EXPECT_EQ(node->ContinuationPoint(), "after-A"); // kept, though no more elements

    out.resize(3);
    m_server->replies.push_back(nullptr);
    EXPECT_THROW(it->next_n(1, out), DAIS::Server::GeneralError);
    EXPECT_TRUE(out.empty()); // the caller holds an empty list
    EXPECT_EQ(node->ContinuationPoint(), "after-A");

    m_server->replies.push_back(Page({}, "", false)); // an absent point empties it
    EXPECT_FALSE(it->next_n(1, out));
    EXPECT_EQ(node->ContinuationPoint(), "");
    ASSERT_EQ(m_server->sent.size(), 4u);
    EXPECT_EQ(m_server->sent[2].Browse.ContinuationPoint, "after-A");
    it->reset();
    EXPECT_EQ(node->ContinuationPoint(), "");
}

TEST_F(TSDABrowseHomes, ElementsWithoutThePropertiesReadGiveNullIds)
{
    m_server->replies.push_back(Properties());
    auto it = m_browser.item_home()->find_by_parent(m_parent, "", 0, 0);
    std::vector<DAIS::HDA::Item::Description> items;
    m_server->replies.push_back(Page({"bare"}, "", false));
    EXPECT_FALSE(it->next_n(0, items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(Browse::ItemIDText(items[0].item_id), Browse::ItemIDText(DAIS::ItemID{}));
    EXPECT_EQ(items[0].name, "");

    // Empty inputs still ask the server.
    m_server->replies.push_back(Properties());
    EXPECT_EQ(m_browser.item_home()->get_pathnames({})->size(), 1u); // one per list the reply has
    EXPECT_EQ(m_server->sent.back().GetProperties.ItemIDs.size(), 0u);
}

} // namespace

}  // namespace file_browse_homes_test
