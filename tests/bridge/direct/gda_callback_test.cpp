// The model-change callback object with the JVM's real JNIEnv: library events
// reach the Java callback on attached and unattached threads, a retired object
// calls Java no more, and failures are logged without leaving an exception
// behind, the next event arriving as usual.
#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <thread>

#include "bridge/CallBackHOLTAR.h"
#include "converter_fixture.h"
#include "java_objects.h"

namespace gda_callback_test {
namespace {

using namespace HOLTAR;
namespace java = holtar_test::java;

const char* const RECORDER = "com/norvex/testing/RecordingModelCallback";
const char* const ON_EVENT_SIG = "(Lcom/norvex/GDAEvents/ResourceChangeEvent;)V";

class GdaCallback : public holtar_test::ConverterTest {
protected:
    void SetUp() override
    {
        ConverterTest::SetUp();
        ASSERT_EQ(env_->GetJavaVM(&vm_), JNI_OK);
    }
    static GDA::GDAEvents::ResourceChangeEvent Event()
    {
        GDA::GDAEvents::ResourceChangeEvent e;
        e.affected.resize(3);
        e.verbs = {1, 7, 5};
        e.current_version = 0xFFFFFFFFu;
        e.original_version = 0xFFFFFFFEu;
        return e;
    }
    // Delivers the event on a library thread that is not attached to the VM.
    static void FromLibraryThread(CallBackHOLTAR& callback)
    {
        std::thread t([&] { callback.on_event(Event()); });
        t.join();
    }
    jint Count(jobject recorder) { return java::int_of(env_, recorder, "count"); }
    std::string Describe(jobject recorder, jint i)
    {
        auto s = static_cast<jstring>(java::object(env_, recorder, "describe", "(I)Ljava/lang/String;", {java::I(i)}));
        return holtar_test::jvm::text_of(env_, s);
    }

    JavaVM* vm_ = nullptr;
    const int server_ = 0;
};

TEST_F(GdaCallback, EventsReachJavaOnAnyThreadUntilRetired)
{
    jobject recorder = java::make(env_, RECORDER);
    CallBackHOLTAR callback(vm_, env_->NewGlobalRef(recorder), &server_);
    callback.on_event(Event());
    FromLibraryThread(callback);
    ASSERT_EQ(Count(recorder), 2);
    // Unknown verb codes add nothing; the versions arrive unsigned.
    EXPECT_EQ(Describe(recorder, 0), "CREATED,DELETED|4294967295|4294967294|3");
    EXPECT_EQ(Describe(recorder, 1), Describe(recorder, 0));
    EXPECT_FALSE(DeliveringModelEvent(&server_));

    callback.Retire();
    callback.on_event(Event());
    FromLibraryThread(callback);
    EXPECT_EQ(Count(recorder), 2);
    EXPECT_EQ(thrown(), "");
}

TEST_F(GdaCallback, FailuresAreLoggedAndTheNextEventArrives)
{
    struct Row {
        const char* what;
        const char* cls;
        bool throwing;
        std::string logged;
    };
    const Row rows[] = {
        {"a Java on_event that throws", RECORDER, true,
         std::string("Failure on calling method Callback.on_event") + ON_EVENT_SIG},
        {"an object that is no callback", "java/lang/Object", false,
         std::string("Failed to find method on_event") + ON_EVENT_SIG},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        log_.clear();
        jobject target = java::make(env_, row.cls);
        if (row.throwing)
            java::call(env_, target, "setThrowing", "(Z)V", {[] {
                           jvalue z;
                           z.z = JNI_TRUE;
                           return z;
                       }()});
        CallBackHOLTAR callback(vm_, env_->NewGlobalRef(target), &server_);
        callback.on_event(Event());
        EXPECT_EQ(thrown(), "") << "the callback leaves no exception behind";
        FromLibraryThread(callback);
        EXPECT_EQ(log_.count(row.logged), 2u);
        if (row.throwing) {
            EXPECT_EQ(Count(target), 2);
        }
    }
}

} // namespace
} // namespace gda_callback_test
