// The native-method frame with the JVM's real JNIEnv: the catch ladder's
// classes and texts, the frames without a Java exception, the converters'
// frame, the bounded texts and string copies.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "bridge/NativeFrame.h"
#include "bridge_capture.h"
#include "jvm.h"
#include "platform/com.h"

namespace {

using namespace HOLTAR;
using holtar_test::BridgeCapture;
namespace jvm = holtar_test::jvm;

// Every frame in this file gets this export name, and the expected texts show where it goes:
// between the clause's label and the exception's own text, as in "label: <export>: text".
const char* const EXPORT = "Java_com_norvex_Test__1method";

using EveryRow =
    Catches<GDA::DAFQuery::UnknownResource, GDA::DAFQuery::UnknownAssociation, GDA::DAFQuery::QueryError,
            GDA::DAFIdentifiers::LookupError, GDA::DAFUpdate::PreconditionFailed, GDA::DAFUpdate::UpdateError,
            DAIS::DataAccess::Group::DuplicateName, DAIS::DataAccess::IO::AsyncIO::InvalidCancelID,
            DAIS::DataAccess::IO::AsyncIO::NotConnected, DAIS::DataAccess::IO::AsyncIO::NotActive>;

// The Frame tests use only the env_ that holtar_test::JvmTest provides; this fixture adds no state
// of its own.
class Frame : public holtar_test::JvmTest {};

TEST_F(Frame, LadderMapsEachFailureToOneJavaException)
{
    // At 300 characters this text is longer than the 249-character limit, so the last row checks
    // the cut: the whole message "runtime_error: <export>: xxx…" is kept only up to its first 249
    // characters.
    const std::string text300(300, 'x');
    struct Row {
        const char* what;
        std::function<void()> thrower;
        std::string expected;  // "class: message" as Java sees it
    };
    const std::string e = EXPORT;
    // The types listed in EveryRow map to their own Java classes with their own labels.
    // DAIS::Server::DuplicateName is not listed, so it goes to the runtime_error clause as
    // java.lang.Exception. std::invalid_argument keeps its own label, std::bad_alloc goes to the
    // general "Exception" clause with its what() text, and a thrown int reaches the "Unknown
    // Exception" clause with "?" as its text.
    const Row rows[] = {
        {"unknown resource", [] { throw GDA::DAFQuery::UnknownResource("no such id"); },
         "com.norvex.DAFQuery.UnknownResource: unknown resource: " + e + ": no such id"},
        {"unknown association", [] { throw GDA::DAFQuery::UnknownAssociation("assoc"); },
         "com.norvex.DAFQuery.UnknownAssociation: unknown association: " + e + ": assoc"},
        {"lookup", [] { throw GDA::DAFIdentifiers::LookupError("uri"); },
         "com.norvex.DAFIdentifiers.LookupError: lookup error: " + e + ": uri"},
        {"update", [] { throw GDA::DAFUpdate::UpdateError("refused"); },
         "com.norvex.DAFUpdate.UpdateError: update error: " + e + ": refused"},
        {"group duplicate", [] { throw DAIS::DataAccess::Group::DuplicateName("group g1"); },
         "com.norvex.DAIS.DuplicateName: duplicate: " + e + ": group g1"},
        {"cancel id", [] { throw DAIS::DataAccess::IO::AsyncIO::InvalidCancelID("7"); },
         "com.norvex.DAIS.InvalidCancelID: invalid cancel id: " + e + ": 7"},
        {"not connected", [] { throw DAIS::DataAccess::IO::AsyncIO::NotConnected("down"); },
         "com.norvex.DAIS.DataAccess.IO.NotConnected: not connected: " + e + ": down"},
        {"not active", [] { throw DAIS::DataAccess::IO::AsyncIO::NotActive("inactive"); },
         "com.norvex.DAIS.DataAccess.IO.NotActive: not active: " + e + ": inactive"},
        {"server duplicate",
         [] { throw DAIS::Server::DuplicateName("A Data Access session with this name already exists"); },
         "java.lang.Exception: runtime_error: " + e + ": A Data Access session with this name already exists"},
        {"invalid argument", [] { throw std::invalid_argument("bad rate"); },
         "java.lang.Exception: invalid_argument: " + e + ": bad rate"},
        {"bad alloc", [] { throw std::bad_alloc(); }, "java.lang.Exception: Exception: " + e + ": std::bad_alloc"},
        {"not an exception", [] { throw 42; }, "java.lang.Exception: Unknown Exception: " + e + ": ?"},
        {"long text", [&] { throw std::runtime_error(text300); },
         "java.lang.Exception: " + ("runtime_error: " + e + ": " + text300).substr(0, 249)},
    };
    for (const Row& row : rows) {
        BridgeCapture log;
        // Every thrower throws, so the 99 is never returned; a result other than 0 would mean the
        // frame let a value through after a failure.
        const jlong result = NativeFrame<EveryRow>(env_, EXPORT, [&]() -> jlong {
            row.thrower();
            return 99;
        });
        EXPECT_EQ(result, 0) << row.what;
        const std::string thrown = jvm::take_exception(env_);
        EXPECT_EQ(thrown, row.expected) << row.what;
        // This keeps everything after the Java class name. For example,
        // "com.norvex.DAIS.InvalidCancelID: invalid cancel id: <export>: 7" gives "invalid cancel
        // id: <export>: 7", which is then checked against the 249 limit and against the logged
        // line.
        const std::string message = thrown.substr(thrown.find(": ") + 2);
        EXPECT_LE(message.size(), 249u) << row.what;
        // With true the captured lines keep their "HOLTAR ERROR|" level prefix; compare the bare
        // lines that log.bridge() returns in the converter test.
        EXPECT_EQ(log.bridge(true), std::vector<std::string>{"HOLTAR ERROR|" + message}) << row.what;
    }
}

// Each method has its own Catches list: a type gets its Java class only from the frame that lists
// it, even if another method's list maps it.
TEST_F(Frame, RowsOnlyForTheMethodsThatListThem)
{
    // A method that lists only the group's DuplicateName: an unknown resource
    // takes the general runtime_error clause.
    NativeFrame<Catches<DAIS::DataAccess::Group::DuplicateName>>(
        env_, EXPORT, []() -> void { throw GDA::DAFQuery::UnknownResource("r1"); });
    // The unlisted UnknownResource is labelled runtime_error and keeps its text "r1".
    EXPECT_EQ(jvm::take_exception(env_), std::string("java.lang.Exception: runtime_error: ") + EXPORT + ": r1");
}

TEST_F(Frame, SuccessReturnsTheWorkResultAndInitialisesTheApartment)
{
    // Comparing against the count taken before shows that one frame makes exactly one apartment
    // initialisation, even when nothing fails.
    const uint32_t before = os::com_init_count();
    // With no Catches list, NativeFrame takes its return type from the work, and 5 passes through
    // unchanged.
    EXPECT_EQ(NativeFrame(env_, EXPORT, []() -> jint { return 5; }), 5);
    EXPECT_EQ(os::com_init_count(), before + 1);
    EXPECT_FALSE(env_->ExceptionCheck());
}

TEST_F(Frame, QuietFrameLogsAndThrowsNothing)
{
    BridgeCapture log;
    // QuietFrame takes no env. A failure gives the return type's zero value, JNI_FALSE here, and
    // one log line, but no Java exception; logic_error gets the general "Exception" label.
    const jboolean result =
        QuietFrame("Java_com_norvex_common_LogControl__1setLogMask", []() -> jboolean { throw std::logic_error("x"); });
    EXPECT_EQ(result, JNI_FALSE);
    EXPECT_FALSE(env_->ExceptionCheck());
    EXPECT_EQ(log.bridge(true),
              std::vector<std::string>{"HOLTAR ERROR|Exception: Java_com_norvex_common_LogControl__1setLogMask: x"});
}

TEST_F(Frame, ConverterFrameHasTwoClausesWithoutTheName)
{
    BridgeCapture log;
    // The converter frame has no export-name part in its texts, and on failure it returns the zero
    // value of the work's type: nullptr here, false below.
    EXPECT_EQ(ConverterFrame(env_, "setItemState", []() -> jobject { throw std::runtime_error("bad quality"); }),
              nullptr);
    EXPECT_EQ(jvm::take_exception(env_), "java.lang.Exception: runtime_error: bad quality");
    EXPECT_FALSE(ConverterFrame(env_, "setItemState", []() -> bool { throw std::invalid_argument("arg"); }));
    EXPECT_EQ(jvm::take_exception(env_), "java.lang.Exception: Exception: arg");
    // Without the prefix flag, the lines appear in order of failure.
    EXPECT_EQ(log.bridge(), (std::vector<std::string>{"runtime_error: bad quality", "Exception: arg"}));
    // Anything else is left to the calling method's ladder.
    EXPECT_THROW(ConverterFrame(env_, "setItemState", []() -> bool { throw 1; }), int);
}

TEST_F(Frame, ThrowJavaExceptionReplacesPendingAndFallsBackOnce)
{
    BridgeCapture log;
    // If a class is found, the second call replaces the pending exception of the first, so only
    // "second" is left and nothing is logged.
    ThrowJavaException(env_, EXPORT, "first", "java/lang/IllegalStateException");
    ThrowJavaException(env_, EXPORT, "second", "com/norvex/DAIS/DuplicateName");
    EXPECT_EQ(jvm::take_exception(env_), "com.norvex.DAIS.DuplicateName: second");
    EXPECT_TRUE(log.bridge().empty());

    // A class missing from the class path: the message is logged, then thrown
    // as java.lang.Exception (the frame's own line makes it twice).
    EXPECT_EQ(ThrowJavaException(env_, EXPORT, "lost class", "com/norvex/NoSuchClass"), 0);
    EXPECT_EQ(jvm::take_exception(env_), "java.lang.Exception: lost class");
    EXPECT_EQ(log.bridge(true), std::vector<std::string>{"HOLTAR ERROR|lost class"});
}

TEST(AppendBounded, CutsToCapacityLessOne)
{
    struct Row {
        int capacity;
        const char* first;
        const char* second;
        const char* expected;
    };
    // Each row writes first and then second, at most capacity − 1 characters in all, with null
    // parts counting as empty. For example, capacity 10 with "abcde" + "fghijkl" (12 characters)
    // keeps "abcdefghi"; capacity 1 leaves only the terminator.
    const Row rows[] = {
        {10, "abc", "def", "abcdef"},   {10, "abcdefghijkl", "x", "abcdefghi"}, {10, "abcde", "fghijkl", "abcdefghi"},
        {10, nullptr, "xyz", "xyz"},    {10, "abc", nullptr, "abc"},            {10, nullptr, nullptr, ""},
        {1, "abc", "def", ""},          {4, "abc", "d", "abc"},
    };
    for (const Row& row : rows) {
        char buf[16];
        // The 'Z' fill shows any write past the capacity; buf is 16 bytes and the largest capacity
        // is 10, so buf[capacity] is always inside it.
        std::memset(buf, 'Z', sizeof buf);
        AppendBounded(buf, row.capacity, row.first, row.second);
        EXPECT_STREQ(buf, row.expected) << row.capacity << " " << (row.first ? row.first : "-");
        for (int i = static_cast<int>(std::strlen(buf)); i < row.capacity; ++i)
            EXPECT_EQ(buf[i], '\0');  // the rest of the capacity is zero-filled
        EXPECT_EQ(buf[row.capacity], 'Z');  // nothing written past it
    }
    // A null buffer and a zero capacity both return without writing.
    AppendBounded(nullptr, 10, "a", "b");  // no buffer: nothing happens
    char one = 'Z';
    AppendBounded(&one, 0, "a", "b");
    EXPECT_EQ(one, 'Z');
}

TEST_F(Frame, StringArgumentsAreCopiedWholeOrRefused)
{
    char buf[256];
    const std::string fits(255, 'q');
    jstring s = env_->NewStringUTF(fits.c_str());
    // 255 one-byte characters plus the terminator fill the 256 bytes exactly, so the copy is
    // accepted.
    EXPECT_TRUE(CopyJavaString(env_, s, buf, sizeof buf, "userName"));
    EXPECT_EQ(std::string(buf), fits);
    env_->DeleteLocalRef(s);

    // 128 two-byte characters: 256 bytes, one too many.
    std::string wide;
    for (int i = 0; i < 128; ++i)
        wide += "\xC3\xA9";
    s = env_->NewStringUTF(wide.c_str());
    try {
        CopyJavaString(env_, s, buf, sizeof buf, "password");
        ADD_FAILURE() << "not refused";
    } catch (const std::invalid_argument& e) {
        // The limit named in the message is the buffer size less one, and the message names the
        // argument given.
        EXPECT_STREQ(e.what(), "password is longer than 255 bytes");
    }
    env_->DeleteLocalRef(s);

    // A null Java string copies as an empty string and is not refused.
    EXPECT_TRUE(CopyJavaString(env_, nullptr, buf, sizeof buf, "queue"));
    EXPECT_STREQ(buf, "");
}

TEST_F(Frame, NewJavaStringCarriesTheText)
{
    jstring s = NewJavaString(env_, "HSDA server 1");
    EXPECT_EQ(jvm::text_of(env_, s), "HSDA server 1");
    env_->DeleteLocalRef(s);
    // A null text gives a null jstring, not an empty Java string.
    EXPECT_EQ(NewJavaString(env_, nullptr), nullptr);
}

}  // namespace
