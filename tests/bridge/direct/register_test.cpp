// The object register: its lines and counters, and the checked handles that
// refuse 0, unknown, released and foreign handles, claim on release, count
// calls in flight and carry a session's dependents.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/JNILog.h"
#include "bridge/ObjectRegister.h"
#include "bridge_capture.h"

namespace {

using namespace HOLTAR;
using holtar_test::BridgeCapture;

// Formats a pointer the way the register lines show it: "0x" plus 16 upper-case hex digits,
// zero-padded.
std::string hex(const void* p)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%016" PRIXPTR, reinterpret_cast<uintptr_t>(p));
    return buf;
}

// Mask 0x13 adds bit 0x10, under which the register writes its lines, and TearDown puts back the
// default 0x03. The two ints give two distinct addresses for records.
class MemoryTrace : public ::testing::Test {
protected:
    void SetUp() override { JNILogMask.store(0x13); }
    void TearDown() override { JNILogMask.store(0x03); }
    std::vector<std::string> lines() const { return log_.bridge(true); }
    BridgeCapture log_;
    ObjectRegister reg_;
    int a_ = 0, b_ = 0;
};

TEST_F(MemoryTrace, AddRemoveAndTheirFaults)
{
    reg_.add(&a_, 8, "HSDAObject", "hsda.cpp", 10);
    reg_.add(&a_, 40, "CallBackJNI", "cb.cpp", 20);  // address already registered
    reg_.remove(&b_, 8, "SessionSP", "s.cpp", 30);   // unknown
    reg_.add(&b_, 8, "SessionSP", "s.cpp", 40);
    // The record at b_ is still removed, and the remove line shows the stored name and size. The
    // mismatch is logged after it.
    reg_.remove(&b_, 4, "ManagerSP", "m.cpp", 50);   // mismatched name and size
    reg_.remove(&a_, 8, "HSDAObject", "hsda.cpp", 60);
    const std::string pfx = "HOLTAR MEMORY TRACE|ObjectRegister::";
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           pfx + "add - addr: " + hex(&a_) + ", size: 8, name: 'HSDAObject', file: 'hsda.cpp:10'",
                           pfx + "add - addr: " + hex(&a_) + ", size: 40, name: 'CallBackJNI', file: 'cb.cpp:20'",
                           pfx + "add - Failed to add new object at addr " + hex(&a_) + " (CallBackJNI)",
                           pfx + "remove - ERROR: Failed to remove object from objMap at addr " + hex(&b_) +
                               " (SessionSP) s.cpp:30",
                           pfx + "add - addr: " + hex(&b_) + ", size: 8, name: 'SessionSP', file: 's.cpp:40'",
                           pfx + "remove - addr: " + hex(&b_) + ", size: 8, name: 'SessionSP', file: 's.cpp:40'",
                           pfx + "remove - ERROR: Object mismatch : new = 'SessionSP'(8); del = 'ManagerSP'(4)",
                           pfx + "remove - addr: " + hex(&a_) + ", size: 8, name: 'HSDAObject', file: 'hsda.cpp:10'",
                       }));
    // Worked counters: created 8 + 8 = 16, because the refused add of 40 isn't counted. Released
    // is 4 (the remover's size, not the stored 8) + 8 = 12, and the unknown remove isn't counted.
    // So activeBytes is 16 - 12 = 4 while no record is left.
    const auto c = reg_.counters();
    EXPECT_EQ(c.records, 0u);
    EXPECT_EQ(c.activeBytes, 4u);  // the remover's size is subtracted: 16 - 12
    EXPECT_EQ(c.bytesCreated, 16u);
    EXPECT_EQ(c.bytesReleased, 12u);
    EXPECT_EQ(c.objectsCreated, 2u);
    EXPECT_EQ(c.objectsReleased, 2u);
}

TEST_F(MemoryTrace, StatsAndDump)
{
    // An empty register still writes the one statistics line, and no record lines.
    reg_.dump();  // empty: the statistics line only
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "HOLTAR MEMORY TRACE|ObjectRegister::dump - active objects: 0 (0.00KB); total # objects "
                           "created: 0 (0.00KB); total # objects released: 0 (0.00KB)"}));
    log_.clear();

    JNILogMask.store(0x03);  // bookkeeping without lines
    reg_.add(&b_, 2048, "ExtendedGDAObject", "g.cpp", 7);
    reg_.add(&a_, 36, "ExtendedGDAObject", "g.cpp", 8);
    // Refused as a duplicate address: it counts neither as an object nor in bytes.
    reg_.add(&a_, 1, "X", "g.cpp", 9);
    reg_.remove(&a_, 36, "ExtendedGDAObject", "g.cpp", 10);
    reg_.add(&a_, 40, "CallBackHOLTAR", "c.cpp", 11);
    reg_.stats();
    EXPECT_TRUE(lines().empty());

    JNILogMask.store(0x13);
    reg_.stats();
    reg_.dump();
    // KB is bytes / 1024 to two places. Active: 2048 + 40 = 2088 gives 2.04KB. Created: 2048 + 36
    // + 40 = 2124 gives 2.07KB with 3 objects (the duplicate excluded). Released: 36 gives 0.04KB.
    const std::string stats = "active objects: 2 (2.04KB); total # objects created: 3 (2.07KB); total # objects "
                              "released: 1 (0.04KB)";
    // The dump lists records in ascending address order, so the expected order is worked out from
    // the two addresses.
    const void* first = &a_ < static_cast<const void*>(&b_) ? static_cast<const void*>(&a_) : &b_;
    const void* second = first == &a_ ? static_cast<const void*>(&b_) : &a_;
    auto record = [&](const void* p) {
        return p == &a_ ? hex(p) + ", size: 40, name: 'CallBackHOLTAR', file: 'c.cpp:11'"
                        : hex(p) + ", size: 2048, name: 'ExtendedGDAObject', file: 'g.cpp:7'";
    };
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "HOLTAR MEMORY TRACE|ObjectRegister::stats - " + stats,
                           "HOLTAR MEMORY TRACE|ObjectRegister::dump - " + stats,
                           "HOLTAR MEMORY TRACE|ObjectRegister::dump - [1/2] addr: " + record(first),
                           "HOLTAR MEMORY TRACE|ObjectRegister::dump - [2/2] addr: " + record(second),
                       }));
}

TEST(CheckedHandles, LookUpsRefuseWhatIsNotAHandleOfTheKind)
{
    ObjectRegister reg;
    auto session = std::make_shared<int>(5);
    int server = 0, aggregated = 0;
    ASSERT_TRUE(reg.addHandle(&server, Kind::HSDAObject, nullptr, "f", 1));
    ASSERT_TRUE(reg.addHandle(&aggregated, Kind::AggregatedHSDA, nullptr, "f", 2));
    ASSERT_TRUE(reg.addHandle(session.get(), Kind::Session, session, "f", 3));
    EXPECT_EQ(*reg.lookupAs<int>(HandleOf(session.get()), Kind::Session), 5);
    // HSDAKind(false) and HSDAKind(true) select the plain and the aggregated HSDA kinds, which
    // must match the registered kind exactly.
    EXPECT_NO_THROW(reg.lookup(HandleOf(&server), HSDAKind(false)));
    EXPECT_NO_THROW(reg.lookup(HandleOf(&aggregated), HSDAKind(true)));

    int stranger = 0;
    struct Row {
        const char* what;
        int64_t handle;
        const HandleKind& kind;
    };
    // Every row must be refused: 0, an address never added, a registered address asked for under
    // another kind, and the aggregated, plain or TSDA flag that doesn't match the record.
    const Row rows[] = {
        {"zero", 0, Kind::HSDAObject},
        {"unknown", HandleOf(&stranger), Kind::HSDAObject},
        {"other kind", HandleOf(session.get()), Kind::Manager},
        {"aggregated flag on a plain object", HandleOf(&server), HSDAKind(true)},
        {"plain flag on an aggregated object", HandleOf(&aggregated), HSDAKind(false)},
        {"TSDA flag on an HSDA object", HandleOf(&server), TSDAKind(false)},
    };
    for (const Row& row : rows) {
        try {
            reg.lookup(row.handle, row.kind);
            ADD_FAILURE() << row.what << ": accepted";
        } catch (const std::runtime_error& e) {
            // The message names the kind that was asked for, not the kind that is registered.
            EXPECT_EQ(std::string(e.what()), std::string("Invalid handle: ") + row.kind.name) << row.what;
        }
        // Entering a call and claiming for destruction apply the same check as lookup.
        EXPECT_THROW(reg.enterCall(row.handle, row.kind), std::runtime_error) << row.what;
        EXPECT_THROW(reg.claim(row.handle, row.kind), std::runtime_error) << row.what;
    }
}

TEST(CheckedHandles, ReleaseClaimsOnceAndCanBeUndone)
{
    ObjectRegister reg;
    auto box = std::make_shared<int>(1);
    const int64_t h = HandleOf(box.get());
    reg.addHandle(box.get(), Kind::Manager, box, "f", 1);

    // A claim takes the record out of use: a second claim and any lookup throw until it is
    // restored or released.
    auto claim = reg.claim(h, Kind::Manager);
    EXPECT_THROW(reg.claim(h, Kind::Manager), std::runtime_error);  // a second destroy
    EXPECT_THROW(reg.lookup(h, Kind::Manager), std::runtime_error);
    // restore() makes the record usable again with the same owner, and nothing is counted as
    // released.
    reg.restore(claim);  // the destroy failed in the library: usable again
    EXPECT_EQ(reg.lookupAs<int>(h, Kind::Manager), box);
    EXPECT_EQ(reg.counters().objectsReleased, 0u);

    claim = reg.claim(h, Kind::Manager);
    // release() drops the record and counts it once, leaving no record and no active bytes.
    reg.release(claim);
    EXPECT_THROW(reg.lookup(h, Kind::Manager), std::runtime_error);  // released
    const auto c = reg.counters();
    EXPECT_EQ(c.records, 0u);
    EXPECT_EQ(c.activeBytes, 0u);
    EXPECT_EQ(c.objectsCreated, 1u);
    EXPECT_EQ(c.objectsReleased, 1u);
}

// Four threads race to claim one record. The counts show exactly one claim succeeds and three
// throw.
TEST(CheckedHandles, ConcurrentDestroysOneWins)
{
    ObjectRegister reg;
    int server = 0;
    reg.addHandle(&server, Kind::TSDAObject, nullptr, "f", 1);
    std::atomic<int> won{0}, refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            try {
                auto claim = reg.claim(HandleOf(&server), Kind::TSDAObject);
                reg.release(claim);
                ++won;
            } catch (const std::runtime_error&) {
                ++refused;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(won.load(), 1);
    EXPECT_EQ(refused.load(), 3);
}

TEST(CheckedHandles, CallsInFlightKeepTheObjectAndHoldTheDestroy)
{
    ObjectRegister reg;
    auto session = std::make_shared<int>(3);
    const int64_t h = HandleOf(session.get());
    reg.addHandle(session.get(), Kind::Session, session, "f", 1);
    std::weak_ptr<int> watch = session;

    // Held through a unique_ptr so the call can be ended at a chosen moment with reset().
    auto call = std::make_unique<ObjectRegister::CallGuard>(reg.enterCall(h, Kind::Session));
    // A destroy from inside a call on the same handle on this thread is refused.
    EXPECT_THROW(reg.claim(h, Kind::Session), std::runtime_error);
    // The refused claim leaves the record usable.
    EXPECT_NO_THROW(reg.lookup(h, Kind::Session));

    // Another thread's destroy claims the record and waits for the call.
    std::promise<void> claimed;
    // The claim succeeds while the call is in flight, and waitForCalls blocks until the call guard
    // is gone. Only then does release run.
    auto destroy = std::async(std::launch::async, [&] {
        auto claim = reg.claim(h, Kind::Session);
        claimed.set_value();
        reg.waitForCalls(claim);
        reg.release(claim);
    });
    // Waiting for the promise makes sure the claim has been taken before the last outside owner is
    // dropped and the timing is checked.
    claimed.get_future().wait();
    session.reset();
    EXPECT_FALSE(watch.expired());  // the call in flight keeps the object
    // 50 ms without finishing shows the destroy is blocked by the call. Once the call ends,
    // completion within 60 s is required.
    EXPECT_EQ(destroy.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    call.reset();
    ASSERT_EQ(destroy.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    destroy.get();
    EXPECT_THROW(reg.lookup(h, Kind::Session), std::runtime_error);
}

TEST_F(MemoryTrace, DependentsAreRegisteredOnceAndLeaveWithTheirSession)
{
    auto session = std::make_shared<int>(1);
    const int64_t h = HandleOf(session.get());
    reg_.addHandle(session.get(), Kind::Session, session, "s.cpp", 1);
    int home = 0;
    EXPECT_EQ(reg_.addDependent(h, Kind::Session, &home, Kind::GroupHome, session, "h.cpp", 2), &home);
    EXPECT_EQ(reg_.addDependent(h, Kind::Session, &home, Kind::GroupHome, session, "h.cpp", 3), &home);
    // A dependent's lookup returns the owner passed with it, here the session.
    EXPECT_EQ(reg_.lookupAs<int>(HandleOf(&home), Kind::GroupHome), session);
    EXPECT_EQ(log_.count("Failed to add"), 0u);
    EXPECT_EQ(log_.count("name: 'Group::Home'"), 1u);
    int stranger = 0;
    // A parent handle that isn't registered under the parent kind throws.
    EXPECT_THROW(reg_.addDependent(HandleOf(&stranger), Kind::Session, &home, Kind::GroupHome, nullptr, "h.cpp", 4),
                 std::runtime_error);

    // Claiming the session also hides its dependent, restore brings both back, and release removes
    // both.
    auto claim = reg_.claim(h, Kind::Session);
    EXPECT_THROW(reg_.lookup(HandleOf(&home), Kind::GroupHome), std::runtime_error);
    reg_.restore(claim);
    EXPECT_NO_THROW(reg_.lookup(HandleOf(&home), Kind::GroupHome));
    claim = reg_.claim(h, Kind::Session);
    reg_.release(claim);
    EXPECT_THROW(reg_.lookup(HandleOf(&home), Kind::GroupHome), std::runtime_error);
    // Two objects come and go: the session and the home. Only the session counts bytes (8), since
    // the home is added with size 0.
    const auto c = reg_.counters();
    EXPECT_EQ(c.records, 0u);
    EXPECT_EQ(c.objectsCreated, 2u);
    EXPECT_EQ(c.objectsReleased, 2u);
    EXPECT_EQ(c.bytesCreated, 8u);  // the home counts no bytes
    EXPECT_EQ(c.activeBytes, 0u);
    EXPECT_EQ(log_.count("ObjectRegister::remove - addr: " + hex(&home) + ", size: 0, name: 'Group::Home'"), 1u);
}

}  // namespace
