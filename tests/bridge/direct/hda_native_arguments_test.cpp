// What the historical natives hand the library, seen by a recording session
// and value I/O home: the read count's low 32 bits, the bounds flag, handles
// with all their bits, the resample interval's signed low 32 bits, empty
// lists passed on as empty, and a destroy that clears a connection callback
// it did not make without deleting it.
#include <gtest/gtest.h>
#include <jni.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "bridge/HandleKinds.h"
#include "bridge/ObjectRegister.h"
#include "bridge/SessionBox.h"
#include "converter_fixture.h"
#include "hda_natives.h"
#include "hda_objects.h"
#include "java_objects.h"


namespace hda_native_arguments_test {
namespace {

using namespace HOLTAR;
namespace java = holtar_test::java;
namespace hda = holtar_test::hda;
using DAIS::ItemError;
using DAIS::HDA::TimeInterval;
using DAIS::HDA::ValueIO::ProcessedRefs;
using DAIS::HDA::ValueIO::TimeSeries;
using DAIS::HDA::ValueIO::Updates;

using holtar_test::java::TOP_BIT;

// Any override the bridge should never reach calls this. A stray call then fails the test with an
// exception instead of returning a made-up result. Being [[noreturn]] lets the value-returning
// overrides end without a return statement.
[[noreturn]] void Unused()
{
    throw std::logic_error("not used by the bridge");
}

// Records what the reads and updates are given; answers nothing.
class RecordingHome : public DAIS::HDA::ValueIO::Home {
public:
    // Stores every argument the native converted, so the test can compare them with what Java
    // passed. Clearing e and returning an empty series leaves the native nothing to copy back, so
    // the Java results must come out empty.
    std::shared_ptr<TimeSeries> sync_read_raw(const TimeInterval& i, uint32_t n, bool b,
                                              const std::vector<int64_t>& h, std::vector<ItemError>& e) override
    {
        interval = i;
        numValues = n;
        bounds = b;
        handles = h;
        e.clear();
        return std::make_shared<TimeSeries>();
    }
    // Same for processed reads: the interval, the resample instant and the reference list replace
    // whatever the previous call left.
    std::shared_ptr<TimeSeries> sync_read_processed(const TimeInterval& i, const DateTime& r, const ProcessedRefs& p,
                                                    std::vector<ItemError>& e) override
    {
        interval = i;
        resample = r;
        refs = p;
        e.clear();
        return std::make_shared<TimeSeries>();
    }
    std::shared_ptr<TimeSeries> sync_read_at_time(const DAIS::HDA::Times&, const std::vector<int64_t>&,
                                                  std::vector<ItemError>&) override
    {
        Unused();
    }
    // Counts calls so a test can tell that exactly one insert reached the library. Overwriting
    // updates means a leftover non-empty list would show the native did not pass its own list on.
    std::shared_ptr<std::vector<ItemError>> sync_insert(const Updates& u) override
    {
        ++inserts;
        updates = u;
        return std::make_shared<std::vector<ItemError>>();
    }
    std::shared_ptr<std::vector<ItemError>> sync_replace(const Updates&) override { Unused(); }
    std::shared_ptr<std::vector<ItemError>> sync_insert_replace(const Updates&) override { Unused(); }
    std::shared_ptr<std::vector<ItemError>> sync_delete_raw(const TimeInterval&, const std::vector<int64_t>&) override
    {
        Unused();
    }
    std::shared_ptr<std::vector<ItemError>> sync_delete_at_time(const DAIS::HDA::Times&,
                                                                const std::vector<int64_t>&) override
    {
        Unused();
    }
    uint64_t async_read_raw(const TimeInterval&, uint32_t, bool, const std::vector<int64_t>&, uint64_t) override
    {
        Unused();
    }
    uint64_t async_read_processed(const TimeInterval&, const DateTime&, const ProcessedRefs&, uint64_t) override
    {
        Unused();
    }
    uint64_t async_read_at_time(const DAIS::HDA::Times&, const std::vector<int64_t>&, uint64_t) override { Unused(); }
    uint64_t async_advise_raw(const DateTime&, const DateTime&, const std::vector<int64_t>&, uint64_t) override
    {
        Unused();
    }
    uint64_t async_advise_processed(const DateTime&, const DateTime&, const ProcessedRefs&, uint64_t) override
    {
        Unused();
    }
    uint64_t async_insert(const Updates&, uint64_t) override { Unused(); }
    uint64_t async_replace(const Updates&, uint64_t) override { Unused(); }
    uint64_t async_insert_replace(const Updates&, uint64_t) override { Unused(); }
    uint64_t async_delete_raw(const TimeInterval&, const std::vector<int64_t>&, uint64_t) override { Unused(); }
    uint64_t async_delete_at_time(const DAIS::HDA::Times&, const std::vector<int64_t>&, uint64_t) override
    {
        Unused();
    }
    uint64_t playback_raw(const TimeInterval&, uint32_t, const DateTime&, const DateTime&, const std::vector<int64_t>&,
                          uint64_t) override
    {
        Unused();
    }
    uint64_t playback_processed(const TimeInterval&, const DateTime&, uint32_t, const DateTime&, const ProcessedRefs&,
                                uint64_t) override
    {
        Unused();
    }
    void* extension_home() override { return nullptr; }

    TimeInterval interval;
    // No test passes these defaults. 12345 and the handle list {-7} would survive a call that
    // never assigned them, so an expected 0xFFFFFFFF count or an empty list can only pass if the
    // native really delivered it.
    uint32_t numValues = 12345;
    bool bounds = false;
    std::vector<int64_t> handles{-7};
    DateTime resample;
    ProcessedRefs refs;
    Updates updates;
    int inserts = 0;
};

// A session whose value home is the recorder above. destroy only counts, and the callback pointer
// is kept so a test can see whether destroy unset it.
class RecordingSession : public DAIS::HDA::Session {
public:
    DAIS::SessionStatus status() override { return {}; }
    void set_shutdown_callback(DAIS::ShutdownCallback*) override {}
    DAIS::ShutdownCallback* shutdown_callback() override { return nullptr; }
    void destroy() override { ++destroys; }
    void set_callback(DAIS::HDA::Callback* c) override { callback_ = c; }
    DAIS::HDA::Callback* callback() override { return callback_; }
    std::shared_ptr<DAIS::HDA::Descriptions> create(const DAIS::HDA::SetUps&, std::vector<ItemError>&) override
    {
        Unused();
    }
    // Keeps the handles passed to remove. removed starts as {-7}, so an empty list reaching it is
    // visible.
    void remove(const std::vector<int64_t>& h, std::vector<ItemError>& e) override
    {
        removed = h;
        e.clear();
    }
    std::shared_ptr<std::vector<ItemError>> validate(const std::vector<DAIS::HDA::ValidateEntry>&) override
    {
        Unused();
    }
    void reserved(int64_t, int64_t) override {}
    int16_t session_kind() override { return 0; }
    // Hands out the member's address, so the home handle the bridge registers must match &home,
    // which the first test checks through HandleOf.
    DAIS::HDA::ValueIO::Home* item_value_home() override { return &home; }
    void* modified_item_value_home() override { return nullptr; }
    DAIS::HDA::ItemAttributeIO::Home* item_attribute_home() override { return nullptr; }
    void* annotation_home() override { return nullptr; }
    std::shared_ptr<DAIS::HDA::Browse::Home> create_browser(const DateTime&) override { return nullptr; }

    RecordingHome home;
    DAIS::HDA::Callback* callback_ = nullptr;
    std::vector<int64_t> removed{-7};
    int destroys = 0;
};

class HdaNativeArguments : public holtar_test::ConverterTest {
protected:
    void SetUp() override
    {
        ConverterTest::SetUp();
        session_ = std::make_shared<RecordingSession>();
        // The box gets its own shared_ptr copy, so session_ stays usable after destroy and its
        // use_count shows whether the box let go of its copy.
        handle_ = RegisterSessionBox(std::shared_ptr<DAIS::HDA::Session>(session_), __FILE__, __LINE__);
        // Looked up once per test through the native, which registers the home the value natives
        // are called on.
        home_ = Java_com_norvex_DAIS_HDA_Session__1item_1value_1home(env_, nullptr, handle_);
    }
    void TearDown() override
    {
        // handle_ is zero when a test has already destroyed the box, so TearDown does not destroy
        // it a second time.
        if (handle_ != 0)
            Java_com_norvex_DAIS_HDA_Session__1destroy(env_, nullptr, handle_);
        ConverterTest::TearDown();
    }
    jlongArray longs(const std::vector<jlong>& values) { return java::longs(env_, values); }
    // Starts 1.5 s before the epoch and ends 999 ms past a whole second, to show how milliseconds
    // are cut to whole seconds at each end.
    jobject interval() { return hda::interval_ms(env_, -1500, 1765699200999LL); }

    std::shared_ptr<RecordingSession> session_;
    jlong handle_ = 0;
    jlong home_ = 0;
};

TEST_F(HdaNativeArguments, ReadsGetTheLow32BitsAndEveryHandleBit)
{
    ASSERT_EQ(home_, HandleOf(&session_->home));
    jobject errors = java::make(env_, "com/norvex/DAIS/ItemErrors");
    struct Row {
        jlong maximum;
        jboolean bounds;
        uint32_t want;
    };
    // Traced per row: 2^32 + 10 keeps its low 32 bits, 10. -1 has all 32 low bits set, 0xFFFFFFFF.
    // The third row passes jboolean 2, which must arrive as true because only JNI_FALSE counts as
    // false.
    const Row rows[] = {{(jlong{1} << 32) + 10, JNI_TRUE, 10}, {-1, JNI_FALSE, 0xFFFFFFFFu}, {0, 2, 0}};
    for (const Row& row : rows) {
        // The handles {TOP_BIT, 1} must keep their top bit, so each jlong has to reach the library
        // as the same 64-bit value.
        jobject series = Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1raw(
            env_, nullptr, home_, interval(), row.maximum, row.bounds, longs({TOP_BIT, 1}), errors);
        ASSERT_EQ(thrown(), "");
        ASSERT_NE(series, nullptr);
        EXPECT_EQ(java::size_of(env_, series), 0);
        const RecordingHome& h = session_->home;
        EXPECT_EQ(h.numValues, row.want) << row.maximum;
        EXPECT_EQ(h.bounds, row.bounds != JNI_FALSE) << row.maximum;
        EXPECT_EQ(h.handles, (std::vector<int64_t>{TOP_BIT, 1}));
        EXPECT_EQ(h.interval.start.time, -1);  // toward zero
        // The end's 999 ms are dropped: 1765699200999 ms becomes 1765699200 s with 0 microseconds.
        EXPECT_EQ(h.interval.end.time, 1765699200);
        EXPECT_EQ(h.interval.end.microseconds, 0);
    }
    // An empty array: an empty handle list.
    Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1raw(env_, nullptr, home_, interval(), 1, JNI_FALSE, longs({}),
                                                            errors);
    ASSERT_EQ(thrown(), "");
    EXPECT_TRUE(session_->home.handles.empty());
    // remove gets an empty array too. Since removed held {-7} before, an empty result shows the
    // empty list reached the session.
    Java_com_norvex_DAIS_HDA_Session__1remove(env_, nullptr, handle_, longs({}), errors);
    ASSERT_EQ(thrown(), "");
    EXPECT_TRUE(session_->removed.empty());

    struct Resample {
        jlong seconds;
        int64_t want;
    };
    // Each interval is cut to its low 32 bits read as signed: 4294967295 (0xFFFFFFFF) gives -1,
    // 2^32 + 300 gives 300, and -60 stays -60. The result arrives as resample.time in seconds with
    // no microseconds.
    const Resample resamples[] = {{4294967295LL, -1}, {300, 300}, {(jlong{1} << 32) + 300, 300}, {-60, -60}};
    jobject refs = java::make(env_, "com/norvex/DAIS/HDA/ValueIO/ProcessedRefs");
    // Built from aggregate id 0x100000002 and server handle 0x80001000. The id keeps only its low
    // 32 bits, 2, while the handle, with bit 31 set, must arrive unchanged rather than
    // sign-extended.
    java::add(env_, refs, hda::processed_ref(env_, 0x100000002LL, 0x80001000LL));
    for (const Resample& r : resamples) {
        ASSERT_NE(Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1read_1processed(env_, nullptr, home_, interval(),
                                                                                r.seconds, refs, errors),
                  nullptr);
        ASSERT_EQ(thrown(), "");
        EXPECT_EQ(session_->home.resample.time, r.want) << r.seconds;
        EXPECT_EQ(session_->home.resample.microseconds, 0);
        ASSERT_EQ(session_->home.refs.size(), 1u);
        EXPECT_EQ(session_->home.refs[0].server_handle, 0x80001000LL);
        EXPECT_EQ(session_->home.refs[0].aggregate_id, 2u);
    }
}

TEST_F(HdaNativeArguments, EmptyUpdatesReachTheLibraryEmpty)
{
    // Three default updates are put in first, so only an empty list passed on by the native can
    // leave updates empty after the call.
    session_->home.updates.resize(3);
    // The Java Updates collection is created empty and handed straight to the insert native.
    jobject errors = Java_com_norvex_DAIS_HDA_ValueIO_Home__1sync_1insert(
        env_, nullptr, home_, java::make(env_, "com/norvex/DAIS/HDA/ValueIO/Updates"));
    ASSERT_EQ(thrown(), "");
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(java::size_of(env_, errors), 0);
    EXPECT_EQ(session_->home.inserts, 1);
    EXPECT_TRUE(session_->home.updates.empty());
}

TEST_F(HdaNativeArguments, DestroyClearsACallbackItDidNotMake)
{
    // The callback lives on this test's stack and the bridge never made it, so destroy may only
    // unset it on the session, never delete it.
    DAIS::HDA::Callback theirs;
    session_->set_callback(&theirs);
    // Counters are read just before destroy, so the differences below come from destroy alone.
    const auto before = TheObjectRegister().counters();
    Java_com_norvex_DAIS_HDA_Session__1destroy(env_, nullptr, handle_);
    ASSERT_EQ(thrown(), "");
    EXPECT_EQ(session_->callback(), nullptr);
    EXPECT_EQ(session_->destroys, 1);
    const auto after = TheObjectRegister().counters();
    EXPECT_EQ(after.records, before.records - 2);  // the box and its home
    EXPECT_EQ(after.activeBytes, before.activeBytes - 8);
    // The box is gone; the session is still ours.
    EXPECT_EQ(session_.use_count(), 1);
    // A second destroy on the same handle finds nothing registered and reports the invalid
    // SessionSP handle as a Java exception.
    Java_com_norvex_DAIS_HDA_Session__1destroy(env_, nullptr, handle_);
    EXPECT_EQ(thrown(), "java.lang.Exception: runtime_error: Java_com_norvex_DAIS_HDA_Session__1destroy: Invalid "
                        "handle: SessionSP");
    // Zeroed so TearDown skips its own destroy of the now invalid handle.
    handle_ = 0;
}

}  // namespace
}  // namespace hda_native_arguments_test
