// The historical client's sessions: the item registry's create, remove and
// validate messages, handles and their text, destroy, the lazy homes and
// browsers with the operations they refuse, the data-access session's
// refusals, and a remove racing readers of the registry.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/TSDA/Client/TSDAIOHomes.h"
#include "Interfaces/TSDA/Client/TSDASessionImpl.h"
#include "client_fixture.h"
#include "data_client_probe.h"
#include "tsda_setups.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_session_test {

namespace {

using TSDAClient::TSDAServerImpl;
using TSDAClient::HDA::TSDASessionImpl;

using holtar_test::ById;
using holtar_test::ByPath;
using holtar_test::Rid;

using holtar_test::ErrorText;

class Shutdowns : public DAIS::ShutdownCallback {
public:
    void shutdown(const std::string& reason) override
    {
        // The lock lets shutdown be called from another thread while the test reads the reasons.
        std::lock_guard<std::mutex> lock(m_mutex);
        reasons.push_back(reason);
    }
    // Returns a copy made under the lock, so a caller never reads the vector while shutdown
    // appends to it.
    std::vector<std::string> Reasons()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return reasons;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> reasons;
};

// Sessions need their client object, not its connection.
class TSDASessions : public holtar_test::ClientObjectFixture {
protected:
    void SetUp() override
    {
        ClientObjectFixture::SetUp();
        // The manager is dropped so sessions are exercised with no connection; the client object
        // is still made.
        m_manager.reset();
        m_object = GetTSDAObjectNoUser(m_service, 3);
    }
    void TearDown() override
    {
        // Runs even after a test has destroyed m_object itself, because the entry nulled the
        // pointer and accepts a null one.
        DestroyTSDAObject(&m_object);
        ClientObjectFixture::TearDown();
    }
    TSDAServerImpl& Server() { return *dynamic_cast<TSDAServerImpl*>(m_object); }
    std::shared_ptr<TSDASessionImpl> Session()
    {
        // Cast to the implementation so tests can use FindTSDAItem; each call makes a new session
        // named "hist".
        return std::dynamic_pointer_cast<TSDASessionImpl>(m_object->create_historical_data_access_session("hist"));
    }

    DAIS::TSDAObject* m_object = nullptr;
};

TEST_F(TSDASessions, CreateRegistersEverySetUpUnderAHandleOfItsOwn)
{
    const auto session = Session();
    ASSERT_TRUE(session);
    // Sized 2 beforehand to show that create clears the error vector rather than appending to it.
    std::vector<DAIS::ItemError> errors(2);
    EXPECT_TRUE(session->create({}, errors)->empty());
    EXPECT_TRUE(errors.empty());

    errors.resize(1);
    // The last two set-ups are identical, which checks that duplicates are not merged.
    const DAIS::HDA::SetUps setups = {ById(1, 2, 100), ByPath(1, "Plant/Flow", 101), ByPath(1, "Plant/Flow", 101)};
    const auto created = session->create(setups, errors);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(created->size(), 3u);
    for (size_t i = 0; i < setups.size(); ++i) {
        // Results follow the set-ups' order, each with its client handle and a nonzero server
        // handle.
        EXPECT_EQ((*created)[i].client_handle, setups[i].client_handle);
        EXPECT_NE((*created)[i].server_handle, 0);
        const auto item = session->FindTSDAItem((*created)[i].server_handle);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->client_handle, setups[i].client_handle);
        EXPECT_EQ(item->server_id.pathName, setups[i].server_id.pathName);
    }
    // A set-up given twice is two items.
    EXPECT_NE((*created)[1].server_handle, (*created)[2].server_handle);
    EXPECT_NE((*created)[0].server_handle, (*created)[1].server_handle);
    // Handles are never shared between sessions.
    const auto other = Session();
    // Uses the second session, whose handle the first session must not find.
    const auto elsewhere = other->create({setups[0]}, errors);
    EXPECT_FALSE(session->FindTSDAItem((*elsewhere)[0].server_handle));
}

TEST_F(TSDASessions, ValidateAndRemoveMessages)
{
    const auto session = Session();
    std::vector<DAIS::ItemError> errors;
    const DAIS::HDA::SetUps setups = {ById(1, 2, 100), ByPath(1, "Plant/Flow", 101), ByPath(2, "Plant/Level", 102)};
    const auto created = session->create(setups, errors);
    // Builds a validate entry that matches set-up i exactly as it was created.
    auto entry = [&](size_t i) {
        return DAIS::HDA::ValidateEntry{setups[i].server_id, (*created)[i].server_handle, setups[i].client_handle};
    };
    struct Case {
        const char* what;
        DAIS::HDA::ValidateEntry entry;
        int16_t err; // 0: no error
        const char* reason;
    };
    // Error 9 is for handle problems, error 2 for identity mismatches; each case after the third
    // is altered below in exactly one field.
    std::vector<Case> cases = {
        {"an entry by id as created", entry(0), 0, ""},
        {"an entry by path as created", entry(1), 0, ""},
        {"a path of type 2 as created", entry(2), 0, ""},
        {"an unknown handle", entry(0), 9, "Unrecognized Server Handle"},
        {"the handle with other high bits", entry(0), 9, "Unrecognized Server Handle"},
        {"another client handle", entry(0), 9, "Client Handles inconsistent"},
        {"another identification type", entry(1), 2, "Item IDs do not match"},
        {"another resource", entry(0), 2, "Item IDs do not match"},
        {"another property", entry(0), 2, "Item IDs do not match"},
        {"a path differing in letter case", entry(1), 2, "Item IDs do not match"},
        {"another path of type 2", entry(2), 2, "Item IDs do not match"},
    };
    // A handle that was never issued.
    cases[3].entry.server_handle = 0x7FFFFFFF00000001;
    // Flipping bit 40 of a real handle is enough to make it unknown, so the whole 64 bits are
    // compared.
    cases[4].entry.server_handle ^= int64_t(1) << 40;
    cases[5].entry.client_handle = 999;
    cases[6].entry.server_id.type = 2;
    cases[7].entry.server_id.item.resource = Rid(9);
    cases[8].entry.server_id.item.property = Rid(9);
    // Path comparison is case sensitive: "plant/flow" does not match "Plant/Flow".
    cases[9].entry.server_id.pathName = "plant/flow";
    cases[10].entry.server_id.pathName = "Plant/level";

    std::vector<DAIS::HDA::ValidateEntry> entries;
    for (const Case& c : cases)
        entries.push_back(c.entry);
    // One call: errors only for the entries that fail, in order.
    const auto result = session->validate(entries);
    // Results hold only the failing entries, in the same order as the input, each with the handle
    // pair as given and an empty path name.
    size_t at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.err == 0)
            continue;
        ASSERT_LT(at, result->size());
        const DAIS::ItemError& e = (*result)[at++];
        EXPECT_EQ(e.err, c.err);
        EXPECT_EQ(e.reason, c.reason);
        EXPECT_EQ(e.server_handle, static_cast<uint64_t>(c.entry.server_handle));
        EXPECT_EQ(e.client_handle, static_cast<uint64_t>(c.entry.client_handle));
        EXPECT_TRUE(e.pathname.empty());
    }
    EXPECT_EQ(at, result->size());

    // Remove: the first time silently, then an error with the handle as given.
    errors.resize(3);
    // A first removal gives no error and clears the stale entries sized in above.
    session->remove({(*created)[0].server_handle}, errors);
    EXPECT_TRUE(errors.empty());
    // Handle 0 is already gone and gives the one error with client handle 0; handle 1 is still
    // valid and is removed without an error.
    session->remove({(*created)[0].server_handle, (*created)[1].server_handle}, errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].err, 9);
    EXPECT_EQ(errors[0].client_handle, 0u);
    EXPECT_EQ(errors[0].server_handle, static_cast<uint64_t>((*created)[0].server_handle));
    EXPECT_TRUE(errors[0].pathname.empty());
    EXPECT_EQ(errors[0].reason, "Invalid Server Handle");
    EXPECT_FALSE(session->FindTSDAItem((*created)[1].server_handle));
    // entry(0) was removed, while entry(2) is still valid and gives no result.
    const auto after = session->validate({entry(0), entry(2)});
    ASSERT_EQ(after->size(), 1u);
    EXPECT_EQ((*after)[0].reason, "Unrecognized Server Handle");
}

TEST(TSDAItemHandles, TextIsSixteenUpperCaseHexDigits)
{
    // Text is always 16 upper-case, zero-padded hex digits; -1 shows that the handle is read as
    // its 64-bit pattern.
    const struct {
        int64_t handle;
        const char* text;
    } cases[] = {
        {1, "0000000000000001"},
        {0x00ABCDEF12345678, "00ABCDEF12345678"},
        {static_cast<int64_t>(0xFEDCBA9876543210u), "FEDCBA9876543210"},
        {-1, "FFFFFFFFFFFFFFFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TSDASessionImpl::HandleToText(c.handle), c.text);
        EXPECT_EQ(TSDASessionImpl::TextToHandle(c.text), c.handle) << c.text;
    }
    // Lower case and fewer than 16 digits are accepted.
    EXPECT_EQ(TSDASessionImpl::TextToHandle("abc"), 0xABC);
    // Empty text, non-hex characters, a prefix, spaces, a sign or more than 16 digits all give 0,
    // which created handles never are.
    for (const char* bad : {"", "12G4", "0x12", " 12", "12 ", "-1", "10000000000000000"})
        EXPECT_EQ(TSDASessionImpl::TextToHandle(bad), 0) << "'" << bad << "'";
}

TEST_F(TSDASessions, SessionOperationsAndDestroy)
{
    const auto session = Session();
    EXPECT_EQ(session->session_kind(), 1553);
    EXPECT_EQ(session->modified_item_value_home(), nullptr);
    EXPECT_EQ(session->annotation_home(), nullptr);
    const DAIS::SessionStatus status = session->status();
    EXPECT_EQ(status.name, "hist");
    EXPECT_GE(status.current_time.time, status.start_time.time);
    EXPECT_EQ(status.current_time.microseconds, 0);
    EXPECT_EQ(status.group_count, 0);
    // A new session reports reserved as -1; the reserved call below is accepted with no checked
    // effect.
    EXPECT_EQ(status.reserved, -1);
    session->reserved(1, 2);

    Shutdowns shutdowns;
    session->set_shutdown_callback(&shutdowns);
    EXPECT_EQ(session->shutdown_callback(), &shutdowns);
    DAIS::HDA::Callback callback;
    session->set_callback(&callback);
    EXPECT_EQ(session->callback(), &callback);

    std::vector<DAIS::ItemError> errors;
    const auto created = session->create({ByPath(1, "A", 1), ByPath(1, "B", 2)}, errors);
    // A second destroy does nothing more: the callback hears a single shutdown with this reason.
    session->destroy();
    session->destroy();
    EXPECT_EQ(shutdowns.Reasons(), std::vector<std::string>{"Session destroyed via destroy() method"});
    // Every earlier handle is gone; a create afterwards registers again.
    EXPECT_FALSE(session->FindTSDAItem((*created)[0].server_handle));
    // Removing a handle made before destroy yields an error, because destroy emptied the registry.
    session->remove({(*created)[1].server_handle}, errors);
    EXPECT_EQ(errors.size(), 1u);
    const auto again = session->create({ByPath(1, "A", 1)}, errors);
    EXPECT_TRUE(session->FindTSDAItem((*again)[0].server_handle));
    // Cleared before the stack-held Shutdowns goes out of scope.
    session->set_shutdown_callback(nullptr);
}

TEST_F(TSDASessions, HomesAreMadeOnceAndRefuseWhatTheyDoNotServe)
{
    const auto session = Session();
    DAIS::HDA::ValueIO::Home* homes[2] = {};
    // Two threads race for the first call; both must get one and the same home, so it is made only
    // once.
    std::thread first([&] { homes[0] = session->item_value_home(); });
    std::thread second([&] { homes[1] = session->item_value_home(); });
    first.join();
    second.join();
    ASSERT_NE(homes[0], nullptr);
    EXPECT_EQ(homes[0], homes[1]);
    EXPECT_EQ(session->item_value_home(), homes[0]);
    // The value home points back to the session that made it.
    EXPECT_EQ(dynamic_cast<TSDAClient::HDA::ValueIO::HomeImpl*>(homes[0])->Session(), session.get());
    DAIS::HDA::ItemAttributeIO::Home* attributes = session->item_attribute_home();
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(session->item_attribute_home(), attributes);

    DAIS::HDA::ValueIO::Home& values = *homes[0];
    const DAIS::HDA::TimeInterval interval;
    const DateTime t;
    const std::vector<int64_t> handles = {1};
    const DAIS::HDA::ValueIO::Updates updates;
    const DAIS::HDA::ValueIO::ProcessedRefs refs;
    // Async, advise, insert, replace, delete and playback calls are all refused with GeneralError;
    // the index in the message shows which call failed.
    std::vector<std::function<void()>> refused = {
        [&] { values.async_read_raw(interval, 1, false, handles, 1); },
        [&] { values.async_read_processed(interval, t, refs, 1); },
        [&] { values.async_read_at_time({t}, handles, 1); },
        [&] { values.async_advise_raw(t, t, handles, 1); },
        [&] { values.async_advise_processed(t, t, refs, 1); },
        [&] { values.async_insert(updates, 1); },
        [&] { values.async_replace(updates, 1); },
        [&] { values.async_insert_replace(updates, 1); },
        [&] { values.async_delete_raw(interval, handles, 1); },
        [&] { values.async_delete_at_time({t}, handles, 1); },
        [&] { values.playback_raw(interval, 1, t, t, handles, 1); },
        [&] { values.playback_processed(interval, t, 1, t, refs, 1); },
        [&] { attributes->async_read_attribute(interval, 1, {1}, 1); },
    };
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(ErrorText<ZEB::GeneralError>(refused[i]), "Function not supported") << i;
    EXPECT_EQ(values.extension_home(), nullptr);

    // Every call makes a new browser for its time.
    DateTime at;
    at.time = 1700000000;
    at.microseconds = 5;
    // Each call makes a separate browser that carries the given time.
    const auto browser = session->create_browser(at);
    ASSERT_TRUE(browser);
    EXPECT_NE(session->create_browser(at), browser);
    EXPECT_EQ(browser->session_info().time, 1700000000);
    EXPECT_EQ(browser->session_info().microseconds, 5);
}

// Without a valid connection the value and attribute calls fail before
// anything is built or sent.
TEST_F(TSDASessions, ValueAndAttributeCallsWithoutAConnectionFailWithNetworkError)
{
    const auto session = Session();
    DAIS::HDA::ValueIO::Home& values = *session->item_value_home();
    DAIS::HDA::ItemAttributeIO::Home& attributes = *session->item_attribute_home();
    const DAIS::HDA::TimeInterval interval;
    const DateTime t;
    const std::vector<int64_t> handles = {1};
    const DAIS::HDA::ValueIO::Updates updates;
    const DAIS::HDA::ValueIO::ProcessedRefs refs;
    std::vector<DAIS::ItemError> errors;
    std::vector<DAIS::HDA::ItemAttributeIO::ItemAttributeError> attributeErrors;
    // Each synchronous call checks the connection first and throws NetworkError without building
    // or sending anything.
    const std::vector<std::function<void()>> calls = {
        [&] { values.sync_read_raw(interval, 1, false, handles, errors); },
        [&] { values.sync_read_processed(interval, t, refs, errors); },
        [&] { values.sync_read_at_time({t}, handles, errors); },
        [&] { values.sync_insert(updates); },
        [&] { values.sync_replace(updates); },
        [&] { values.sync_insert_replace(updates); },
        [&] { values.sync_delete_raw(interval, handles); },
        [&] { values.sync_delete_at_time({t}, handles); },
        [&] { attributes.sync_read_attribute(interval, 1, {1}, attributeErrors); },
    };
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(ErrorText<ZEBCommManagement::NetworkError>(calls[i]), "Network Error") << i;
}

TEST_F(TSDASessions, SessionsAndBrowsersKeepTheirClientObject)
{
    const auto session = Session();
    const auto browser = session->create_browser(DateTime{});
    const auto data = m_object->create_data_access_session("da");
    // TearDown later gets the nulled pointer, which the entry accepts.
    DestroyTSDAObject(&m_object); // deferred while they live
    EXPECT_NE(browser->node_home(), nullptr);
    EXPECT_EQ(session->GetServer().server_kind(), 4);
    EXPECT_NE(data->type_home(), nullptr);
}

TEST_F(TSDASessions, TheDataAccessSessionServesOnlyTypesAndProperties)
{
    const auto session = m_object->create_data_access_session("da");
    EXPECT_EQ(session->status().name, "da");
    // Group, simple IO, node and item homes are refused with GeneralError; only the type and
    // property homes exist, each made once.
    EXPECT_EQ(ErrorText<ZEB::GeneralError>([&] { session->group_home(); }), "Group operations not supported");
    EXPECT_EQ(ErrorText<ZEB::GeneralError>([&] { session->simple_io_home(); }), "Simple IO operations not supported");
    EXPECT_EQ(ErrorText<ZEB::GeneralError>([&] { session->node_home(); }), "Node Browse not supported");
    EXPECT_EQ(ErrorText<ZEB::GeneralError>([&] { session->item_home(); }), "Item Browse not supported");
    DAIS::Type::Home* types = session->type_home();
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(session->type_home(), types);
    DAIS::Property::Home* properties = session->property_home();
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(session->property_home(), properties);

    Shutdowns shutdowns;
    session->set_shutdown_callback(&shutdowns);
    // As with the historical session, a second destroy gives no second shutdown.
    session->destroy();
    session->destroy();
    EXPECT_EQ(shutdowns.Reasons(), std::vector<std::string>{"Session destroyed via destroy() method"});
    session->set_shutdown_callback(nullptr);
}

// Readers copy items while the main thread removes and re-creates them: a
// copy is whole and belongs to its handle, never memory a remove freed
// (ASan, TSan).
TEST_F(TSDASessions, ARemoveRacingReaders)
{
    const auto session = Session();
    constexpr size_t kItems = 16;
    DAIS::HDA::SetUps setups;
    // Paths of more than 40 characters are stored outside the string object in common library
    // implementations, so a copy read from freed memory would show up under ASan.
    for (size_t i = 0; i < kItems; ++i)
        setups.push_back(ByPath(1, "Plant/Item/" + std::to_string(i) + std::string(40, 'x'), static_cast<int64_t>(i)));
    std::vector<DAIS::ItemError> errors;
    // Holds the latest handle for each index; readers may load one that the main thread has just
    // removed.
    std::atomic<int64_t> current[kItems];
    auto publish = [&](const DAIS::HDA::Descriptions& created) {
        for (size_t i = 0; i < kItems; ++i)
            current[i].store(created[i].server_handle);
    };
    publish(*session->create(setups, errors));

    std::atomic<bool> stop{false};
    std::atomic<int64_t> found{0};
    std::atomic<int64_t> inconsistent{0};
    // Each reader looks up every current handle, skips the ones that are gone, and checks that
    // each copy it gets matches the set-up of the same index; it also runs a validate alongside
    // the removals and ignores the result.
    auto reader = [&] {
        while (!stop.load()) {
            for (size_t i = 0; i < kItems; ++i) {
                const int64_t handle = current[i].load();
                const auto item = session->FindTSDAItem(handle);
                if (!item)
                    continue; // removed meanwhile
                ++found;
                if (item->server_id.pathName != setups[i].server_id.pathName ||
                    item->client_handle != setups[i].client_handle)
                    ++inconsistent;
            }
            session->validate({{setups[0].server_id, current[0].load(), 0}});
        }
    };
    std::thread r1(reader);
    std::thread r2(reader);
    for (int round = 0; round < 300; ++round) {
        std::vector<int64_t> handles;
        for (size_t i = 0; i < kItems; ++i)
            handles.push_back(current[i].load());
        std::vector<DAIS::ItemError> removed;
        session->remove(handles, removed);
        EXPECT_TRUE(removed.empty());
        // Re-creates all items and publishes their new handles, so the old ones become unknown to
        // readers.
        publish(*session->create(setups, errors));
        // The readers get to find some (the threads are joined below whatever happens).
        if (round % 100 == 0 && !holtar_test::eventually([&] { return found.load() > round; })) {
            ADD_FAILURE() << "the readers found nothing";
            break;
        }
    }
    // Stop is set before the joins, so both readers leave their loops.
    stop = true;
    r1.join();
    r2.join();
    EXPECT_EQ(inconsistent.load(), 0);
}

} // namespace

}  // namespace file_session_test
