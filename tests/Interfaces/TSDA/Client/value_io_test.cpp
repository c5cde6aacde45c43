// The historical session's value and item-attribute I/O against the
// simulated TSDA server: what is checked before anything is sent, how items
// are named in a request, the answer's items turned into time series and
// item errors, the fault 219 of reads against updates, an item removed while
// its request is outstanding, and the references of a request's items.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/TSDA/Client/TSDAIOHomes.h"
#include "Interfaces/TSDA/Client/TSDAProtocol.h"
#include "Interfaces/TSDA/Client/TSDARequestItems.h"
#include "Interfaces/TSDA/Client/TSDASessionImpl.h"
#include "data_client_probe.h"
#include "tsda_fixture.h"
#include "tsda_setups.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_value_io_test {

namespace {

using DAIS::HDA::ValueIO::SyncRead;
using Sim = holtar_sim::SimTSDAServer;
using TSDAClient::HDA::TSDASessionImpl;

// The path of the second item made in SetUp, also the key under which the simulated server holds
// per-item results and edits.
const char* const kPath = "Substation1/Bay1/P";

using holtar_test::ById;
using holtar_test::Rid;

// Names an item by a path of type 1, the only path type these tests use.
DAIS::HDA::SetUp ByPath(const std::string& path, int64_t clientHandle)
{
    return holtar_test::ByPath(1, path, clientHandle);
}

using holtar_test::ErrorText;

// A one-hour interval whose start carries 250 microseconds, so the request text must show the
// fraction; the end carries none, and the request shows it as .000000.
DAIS::HDA::TimeInterval Hour()
{
    DAIS::HDA::TimeInterval interval;
    interval.start.time = 1765699200; // 2025-12-14T08:00:00Z
    interval.start.microseconds = 250;
    interval.end.time = interval.start.time + 3600;
    return interval;
}

class TSDAValueIO : public holtar_test::TSDAFixture {
protected:
    // Every test starts with a connected object, one session, two items (one by resource and
    // property id with client handle 101, one by path with 102) and the schema the server sent,
    // whose aggregate and attribute ids the tests pick from.
    void SetUp() override
    {
        TSDAFixture::SetUp();
        TSDAClient::TSDAServerImpl& object = Connect();
        // The cast reaches members only the implementation has, such as GetServer.
        m_session = std::dynamic_pointer_cast<TSDASessionImpl>(object.create_historical_data_access_session("io"));
        std::vector<DAIS::ItemError> errors;
        const auto made = m_session->create({ById(7, 8, 101), ByPath(kPath, 102)}, errors);
        m_byId = (*made)[0].server_handle;
        m_byPath = (*made)[1].server_handle;
        // The schema is awaited here because aggregate and attribute ids are checked against it
        // before a read is sent.
        m_schema = object.WaitForSchema();
    }
    void TearDown() override
    {
        // The session is released before the fixture destroys the object it came from.
        m_session.reset();
        TSDAFixture::TearDown();
    }
    DAIS::HDA::ValueIO::Home& Values() { return *m_session->item_value_home(); }
    // The requests of that name the server saw.
    std::vector<Sim::Seen> Seen(const std::string& root)
    {
        std::vector<Sim::Seen> out;
        // Filters the server's log of every request by its root element name.
        for (const Sim::Seen& s : m_sim->Requests())
            if (s.root == root)
                out.push_back(s);
        return out;
    }
    // An update of one double value 1.5 at the given second with quality 0xC0.
    DAIS::HDA::ValueIO::Update UpdateOf(int64_t handle, int64_t seconds)
    {
        DAIS::HDA::ValueIO::Update u;
        u.server_handle = handle;
        u.item_value.simple_value.type = SV_DOUBLE;
        u.item_value.simple_value.v.double_value = 1.5;
        u.item_value.time_stamp.time = seconds;
        u.item_value.quality.opc_quality = 0xC0;
        return u;
    }

    std::shared_ptr<TSDASessionImpl> m_session;
    std::shared_ptr<const TSDAClient::TSDASchema> m_schema;
    int64_t m_byId = 0;
    int64_t m_byPath = 0;
};

TEST_F(TSDAValueIO, RawReadChecksBeforeSending)
{
    std::vector<DAIS::ItemError> errors;
    // Only unknown handles: one error each, nothing sent.
    const auto none = Values().sync_read_raw(Hour(), 10, false, {999001, 999002}, errors);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    ASSERT_EQ(errors.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // Error 9 with client handle 0, since neither handle belongs to a known item.
        EXPECT_EQ(errors[i].err, 9);
        EXPECT_EQ(errors[i].reason, "Invalid Server Handle");
        EXPECT_EQ(errors[i].server_handle, 999001u + i);
        EXPECT_EQ(errors[i].client_handle, 0u);
    }
    EXPECT_TRUE(Seen("ReadRaw").empty());

    // The simulated server's maximum is 1000: above it is refused here,
    // equal to it and 0 are sent.
    EXPECT_EQ(ErrorText<SyncRead::MaximumNumberOfValuesExceeded>(
                  [&] { Values().sync_read_raw(Hour(), 1001, false, {m_byId}, errors); }),
              "Maximum number of Values exceeded");
    EXPECT_TRUE(Seen("ReadRaw").empty());
    // Each read of one item gives one series, and the count is sent as NumValues, 0 included.
    EXPECT_EQ(Values().sync_read_raw(Hour(), 1000, false, {m_byId}, errors)->size(), 1u);
    EXPECT_EQ(Values().sync_read_raw(Hour(), 0, true, {m_byId}, errors)->size(), 1u);
    const auto sent = Seen("ReadRaw");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].body.find("NumValues=\"1000\""), std::string::npos) << sent[0].body;
    EXPECT_NE(sent[1].body.find("NumValues=\"0\""), std::string::npos) << sent[1].body;
    // The later successful reads leave the list empty, so every read clears it first.
    EXPECT_TRUE(errors.empty());
}

TEST_F(TSDAValueIO, RawReadNamesItemsAndReadsTheAnswer)
{
    // The server answers the path item with S_NODATA, which arrives as error 8192 "No Data", the
    // same value as 0x2000 in the result-code table.
    m_sim->SetItemResult(kPath, "S_NODATA");
    std::vector<DAIS::ItemError> errors = {DAIS::ItemError{}}; // cleared by the read
    // The unknown handle 424242 in the middle is dropped before sending and reported ahead of the
    // answer's errors.
    const auto series = Values().sync_read_raw(Hour(), 5, false, {m_byId, 424242, m_byPath}, errors);
    const auto sent = Seen("ReadRaw");
    ASSERT_EQ(sent.size(), 1u);
    const std::string& body = sent[0].body;
    // An id-named item is sent with ItemPath "ItemID" and a name joining the resource and property
    // ids' text; a path-named item is sent with ItemPath "ItemPath" and the path itself.
    const std::string idName = TSDAClient::CResourceID(Rid(7)).ToString() + TSDAClient::CResourceID(Rid(8)).ToString();
    EXPECT_NE(body.find("ItemPath=\"ItemID\""), std::string::npos) << body;
    EXPECT_NE(body.find("ItemName=\"" + idName + "\""), std::string::npos) << body;
    EXPECT_NE(body.find("ItemPath=\"ItemPath\""), std::string::npos) << body;
    EXPECT_NE(body.find(std::string("ItemName=\"") + kPath + "\""), std::string::npos) << body;
    // Client item handles in the request are references numbered from 1 in request order, not the
    // caller's client handles 101 and 102; RequestItemRefs below maps them back.
    EXPECT_NE(body.find("ClientItemHandle=\"0000000000000001\""), std::string::npos) << body;
    EXPECT_NE(body.find("ClientItemHandle=\"0000000000000002\""), std::string::npos) << body;
    // UTC with six fractional digits.
    EXPECT_NE(body.find("2025-12-14T08:00:00.000250Z"), std::string::npos) << body;
    EXPECT_NE(body.find("2025-12-14T09:00:00.000000Z"), std::string::npos) << body;

    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].err, 9);
    EXPECT_EQ(errors[0].server_handle, 424242u);
    EXPECT_EQ(errors[1].err, 8192);
    EXPECT_EQ(errors[1].reason, "No Data");
    EXPECT_EQ(errors[1].client_handle, 102u);
    EXPECT_EQ(errors[1].server_handle, static_cast<uint64_t>(m_byPath));

    // An item with a result still gets a series, empty, so there is one series per item sent.
    ASSERT_EQ(series->size(), 2u);
    EXPECT_EQ((*series)[0].client_handle, 101);
    EXPECT_EQ((*series)[0].aggregate_id, 0u);
    // The server returns as many values as asked, the first at the interval's start second.
    ASSERT_EQ((*series)[0].item_values.size(), 5u);
    const DAIS::HDA::Value& first = (*series)[0].item_values[0];
    EXPECT_EQ(first.time_stamp.time, 1765699200);
    EXPECT_EQ(first.simple_value.type, SV_DOUBLE);
    EXPECT_EQ(first.quality.opc_quality, 0xC0u);
    EXPECT_EQ((*series)[1].client_handle, 102);
    EXPECT_TRUE((*series)[1].item_values.empty());
}

TEST_F(TSDAValueIO, ProcessedAndAtTimeReads)
{
    // The schema's first aggregate is used; its name in the request is expected to be AVERAGE.
    ASSERT_FALSE(m_schema->aggregates.empty());
    const uint32_t average = m_schema->aggregates[0].aggregate_id;
    DateTime fiveMinutes;
    fiveMinutes.time = 300;
    std::vector<DAIS::ItemError> errors;
    // Aggregate 0x7FFF0000 is unknown: it is rejected with 0x400 before sending and the path item
    // is left out of the request, so only one series comes back.
    const auto series =
        Values().sync_read_processed(Hour(), fiveMinutes, {{m_byId, average}, {m_byPath, 0x7FFF0000u}}, errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].err, 0x400);
    EXPECT_EQ(errors[0].reason, "Invalid Aggregate ID");
    EXPECT_EQ(errors[0].client_handle, 102u);
    ASSERT_EQ(series->size(), 1u);
    EXPECT_EQ((*series)[0].aggregate_id, average);
    const auto sent = Seen("ReadProcessed");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].body.find("Aggregate=\"AVERAGE\""), std::string::npos) << sent[0].body;
    EXPECT_EQ(sent[0].body.find(kPath), std::string::npos) << sent[0].body;

    // Two times; the second time's single microsecond must appear as .000001 in the request text.
    DAIS::HDA::Times times(2);
    times[0].time = 1765699200;
    times[1].time = 1765699260;
    times[1].microseconds = 1;
    const auto at = Values().sync_read_at_time(times, {m_byPath}, errors);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(at->size(), 1u);
    ASSERT_EQ((*at)[0].item_values.size(), 2u);
    EXPECT_EQ((*at)[0].item_values[1].time_stamp.time, 1765699260);
    ASSERT_EQ(Seen("ReadAtTime").size(), 1u);
    EXPECT_NE(Seen("ReadAtTime")[0].body.find("2025-12-14T08:01:00.000001Z"), std::string::npos);
}

TEST_F(TSDAValueIO, UpdatesAndDeletes)
{
    // The unknown handle 31337 is reported first; the path item's S_INSERTED result then comes
    // back as an error entry with its client handle.
    m_sim->SetItemResult(kPath, "S_INSERTED");
    // The unknown middle handle's error first, then the answer's.
    const auto errors = Values().sync_insert(
        {UpdateOf(m_byId, 1765699200), UpdateOf(31337, 1765699200), UpdateOf(m_byPath, 1765699200)});
    ASSERT_TRUE(errors);
    ASSERT_EQ(errors->size(), 2u);
    EXPECT_EQ((*errors)[0].err, 9);
    EXPECT_EQ((*errors)[0].reason, "Invalid Server Handle");
    EXPECT_EQ((*errors)[0].server_handle, 31337u);
    EXPECT_EQ((*errors)[1].err, 232);
    EXPECT_EQ((*errors)[1].reason, "Data inserted");
    EXPECT_EQ((*errors)[1].client_handle, 102u);
    const auto edits = m_sim->Edits();
    ASSERT_EQ(edits.count(kPath), 1u);
    // One recorded edit for the path item, from this insert.
    EXPECT_EQ(edits.at(kPath).size(), 1u);

    // Two updates of one item: two request items.
    m_sim->SetItemResult(kPath, "");
    EXPECT_TRUE(Values().sync_replace({UpdateOf(m_byPath, 1765699200), UpdateOf(m_byPath, 1765699260)})->empty());
    // Three edits now: the earlier insert plus one for each of the two replace updates.
    EXPECT_EQ(m_sim->Edits().at(kPath).size(), 3u);
    EXPECT_TRUE(Values().sync_insert_replace({UpdateOf(m_byId, 1765699200)})->empty());

    // Nothing to send: an empty list, no message.
    const size_t before = m_sim->Requests().size();
    const auto empty = Values().sync_insert({});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // An unknown handle alone gives one error and sends nothing, so the request count stays the
    // same.
    EXPECT_EQ(Values().sync_delete_raw(Hour(), {55})->size(), 1u);
    EXPECT_EQ(m_sim->Requests().size(), before);

    EXPECT_TRUE(Values().sync_delete_raw(Hour(), {m_byPath})->empty());
    EXPECT_TRUE(Values().sync_delete_at_time({Hour().start}, {m_byPath})->empty());
    EXPECT_EQ(Seen("DeleteRaw").size(), 1u);
    EXPECT_EQ(Seen("DeleteAtTime").size(), 1u);
}

TEST_F(TSDAValueIO, Fault219IsTheMaximumForReadsOnly)
{
    // A queued fault step answers the next request with that fault code.
    Sim::Step fault;
    fault.action = Sim::Action::Fault;
    fault.faultCode = "E_MAXEXCEEDED";
    std::vector<DAIS::ItemError> errors;
    DateTime minute;
    minute.time = 60;
    m_sim->Push(fault);
    // For a read, E_MAXEXCEEDED becomes the MaximumNumberOfValuesExceeded error; for an insert the
    // same fault arrives as a ProtocolFault carrying 219; a read that meets any other fault code
    // gets a plain ProtocolFault.
    EXPECT_EQ(
        ErrorText<SyncRead::MaximumNumberOfValuesExceeded>([&] {
            Values().sync_read_processed(Hour(), minute, {{m_byId, m_schema->aggregates[0].aggregate_id}}, errors);
        }),
        "Maximum number of Values exceeded");
    m_sim->Push(fault);
    uint16_t code = 0;
    try {
        Values().sync_insert({UpdateOf(m_byId, 1765699200)});
    } catch (const TSDAClient::ProtocolFault& f) {
        code = f.Code();
    }
    EXPECT_EQ(code, 219);
    fault.faultCode = "E_FAIL";
    m_sim->Push(fault);
    EXPECT_EQ(ErrorText<TSDAClient::ProtocolFault>([&] { Values().sync_read_raw(Hour(), 1, false, {m_byId}, errors); }),
              "Fault Response received");
}

TEST_F(TSDAValueIO, ItemRemovedWhileItsReadIsOutstanding)
{
    // The maximum asked first, so that the read is the next request.
    ASSERT_EQ(m_session->GetServer().max_returned_values(), 1000);
    const size_t seen = m_sim->Requests().size();
    // The delay holds the reply 300 ms, long enough for the removal to happen while the read
    // waits.
    Sim::Step slow;
    slow.action = Sim::Action::Delay;
    slow.delayMs = 300;
    m_sim->Push(slow);
    std::vector<DAIS::ItemError> errors;
    std::shared_ptr<DAIS::HDA::ValueIO::TimeSeries> series;
    std::jthread reader([&] { series = Values().sync_read_raw(Hour(), 3, false, {m_byId, m_byPath}, errors); });
    // Waiting until the server has seen the read makes the removal hit an outstanding request, not
    // the checks made before sending.
    ASSERT_TRUE(m_sim->WaitRequests(seen + 1, holtar_test::kGenerousMs));
    std::vector<DAIS::ItemError> removeErrors;
    // The removed item's part of the answer is dropped and reported as err 9 "Item no longer
    // associated" with both of its handles; the other item's series still arrives.
    m_session->remove({m_byId}, removeErrors);
    reader.join();
    ASSERT_TRUE(series);
    ASSERT_EQ(series->size(), 1u);
    EXPECT_EQ((*series)[0].client_handle, 102);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].err, 9);
    EXPECT_EQ(errors[0].reason, "Item no longer associated");
    EXPECT_EQ(errors[0].client_handle, 101u);
    EXPECT_EQ(errors[0].server_handle, static_cast<uint64_t>(m_byId));
}

TEST_F(TSDAValueIO, AttributeReads)
{
    ASSERT_FALSE(m_schema->attributes.empty());
    const uint32_t known = m_schema->attributes[0].attribute_id;
    DAIS::HDA::ItemAttributeIO::Home& home = *m_session->item_attribute_home();
    std::vector<DAIS::HDA::ItemAttributeIO::ItemAttributeError> errors;

    // Attribute 999 is unknown: it is reported with 0x500 before sending and does not appear in
    // the request text.
    const auto read = home.sync_read_attribute(Hour(), m_byPath, {known, 999}, errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].err, 0x500);
    EXPECT_EQ(errors[0].reason, "Invalid Attribute ID");
    EXPECT_EQ(errors[0].attribute_id, 999u);
    EXPECT_EQ(errors[0].client_handle, 102u);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].attribute_id, known);
    EXPECT_EQ((*read)[0].client_handle, 102);
    EXPECT_FALSE((*read)[0].item_values.empty());
    ASSERT_EQ(Seen("ReadAttribute").size(), 1u);
    const std::string body = Seen("ReadAttribute")[0].body;
    EXPECT_NE(body.find("<Attributes>" + OPCHDAXML::AttributeIDName(known) + "</Attributes>"), std::string::npos)
        << body;
    EXPECT_EQ(body.find("999"), std::string::npos) << body;

    // Only unknown ids: nothing sent; an unknown handle fails the call.
    EXPECT_TRUE(home.sync_read_attribute(Hour(), m_byPath, {998, 999}, errors)->empty());
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_EQ(Seen("ReadAttribute").size(), 1u);
    // For attribute reads an unknown server handle throws instead of giving an error entry, and
    // the error list is left empty.
    EXPECT_EQ(ErrorText<DAIS::HDA::ItemAttributeIO::InvalidServerHandle>(
                  [&] { home.sync_read_attribute(Hour(), 4711, {known}, errors); }),
              "Invalid Server Handle");
    EXPECT_TRUE(errors.empty());

    // An answer with a result: the error and an empty series for it.
    m_sim->SetItemResult(kPath, "S_NODATA");
    const auto nodata = home.sync_read_attribute(Hour(), m_byPath, {known}, errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].err, 8192);
    EXPECT_EQ(errors[0].attribute_id, known);
    ASSERT_EQ(nodata->size(), 1u);
    EXPECT_TRUE((*nodata)[0].item_values.empty());

    // The item removed while the request is outstanding.
    Sim::Step slow;
    slow.action = Sim::Action::Delay;
    slow.delayMs = 300;
    m_sim->Push(slow);
    std::string text;
    const size_t seen = m_sim->Requests().size();
    std::jthread reader([&] {
        text = ErrorText<DAIS::HDA::ItemAttributeIO::InvalidServerHandle>(
            [&] { home.sync_read_attribute(Hour(), m_byPath, {known}, errors); });
    });
    ASSERT_TRUE(m_sim->WaitRequests(seen + 1, holtar_test::kGenerousMs));
    std::vector<DAIS::ItemError> removeErrors;
    m_session->remove({m_byPath}, removeErrors);
    reader.join();
    // Unlike a value read, an attribute read whose only item is removed while outstanding throws
    // InvalidServerHandle with this text.
    EXPECT_EQ(text, "Server Handle no longer associated");
}

TEST(TSDARequestItemRefs, AnEchoedTextNamesOnlyAReferenceOfTheRequest)
{
    TSDAClient::HDA::RequestItemRefs refs;
    TSDAClient::HDA::TSDAItem item;
    item.client_handle = 5;
    // Add numbers references from 1 as sixteen-digit text, one per request item, even when the
    // same item is added twice.
    EXPECT_EQ(refs.Add(77, item), "0000000000000001");
    EXPECT_EQ(refs.Add(78, item), "0000000000000002");
    const auto* ref = refs.Resolve("0000000000000002");
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->serverHandle, 78);
    // Resolve finds only the exact text of an issued reference: short, long, zero, never issued or
    // non-digit text gives null.
    for (const char* text : {"2", "0000000000000003", "0000000000000000", "", "00000000000000002", "zz",
                             "000000000000000g", "FFFFFFFFFFFFFFFF"})
        EXPECT_EQ(refs.Resolve(text), nullptr) << text;
}

} // namespace

}  // namespace file_value_io_test
