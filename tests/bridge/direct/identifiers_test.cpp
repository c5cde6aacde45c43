// Identifier converters with the JVM's real JNIEnv: the two words of each
// half, identifiers and their sequences both ways, URI texts as UTF-8, the
// iterator objects, and the one exception a failure leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bridge/JNIUtil.h"
#include "converter_fixture.h"
#include "java_objects.h"

namespace {

using namespace HOLTAR;
namespace java = holtar_test::java;

// These are the class paths and setter signature of the Java 64-bit halves and of the identifiers
// built from them.
const char* const ULONGLONG = "com/norvex/DAFIdentifiers/ULongLong";
const char* const RESOURCE_ID = "com/norvex/DAFIdentifiers/ResourceID";
const char* const SIG_ULONGLONG_SETTER = "(Lcom/norvex/DAFIdentifiers/ULongLong;)V";

// half and id build Java objects through their setters. record builds the native identifier from
// words given high before low for each half.
class Identifiers : public holtar_test::ConverterTest {
protected:
    jobject half(jlong high, jlong low)
    {
        jobject h = java::make(env_, ULONGLONG);
        java::call(env_, h, "setHigh", "(J)V", {java::J(high)});
        java::call(env_, h, "setLow", "(J)V", {java::J(low)});
        return h;
    }
    jobject id(jobject container, jobject fragment)
    {
        jobject r = java::make(env_, RESOURCE_ID);
        java::call(env_, r, "setContainer", SIG_ULONGLONG_SETTER, {java::L(container)});
        java::call(env_, r, "setFragment", SIG_ULONGLONG_SETTER, {java::L(fragment)});
        return r;
    }
    static ResourceID record(uint32_t ch, uint32_t cl, uint32_t fh, uint32_t fl)
    {
        ResourceID r;
        // The brace lists put the low word first, so each parameter pair is swapped here.
        r.container = {cl, ch};
        r.fragment = {fl, fh};
        return r;
    }
};

TEST_F(Identifiers, HalvesCarryTheLow32BitsOfEachJavaLong)
{
    struct Row {
        jlong high, low;
        uint32_t wantHigh, wantLow;
    };
    const Row rows[] = {
        {0x100000005LL, 7, 5, 7},
        {-1, -1, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x7FFFFFFF00000000LL, 0x80000000LL, 0, 0x80000000u},
    };
    // w starts at 0xAAAA and 0xBBBB so a value that was not written would show. For example,
    // 0x100000005 loses bit 32 and gives 5, -1 gives 0xFFFFFFFF, and 0x7FFFFFFF00000000 gives 0.
    for (const Row& row : rows) {
        Word64 w{0xAAAA, 0xBBBB};
        EXPECT_TRUE(setULongLong(env_, half(row.high, row.low), w));
        EXPECT_EQ(w.high, row.wantHigh) << row.high;
        EXPECT_EQ(w.low, row.wantLow) << row.low;
    }
    // Back to Java zero-extended.
    jobject h = getULongLong(env_, Word64{0xFFFFFFFFu, 0xFFFFFFFFu});
    // All-ones words come back as 4294967295, positive, not as -1.
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(java::long_of(env_, h, "getHigh"), 4294967295LL);
    EXPECT_EQ(java::long_of(env_, h, "getLow"), 4294967295LL);
}

TEST_F(Identifiers, IdentifierRoundTripKeepsAllFourWords)
{
    // The container's high word has its top bit set, and Java reads it as the positive 0x80000001.
    // Equals then compares all four words after the round trip.
    const ResourceID in = record(0x80000001u, 2, 0xFFFFFFFEu, 4);
    jobject j = getResourceId(env_, in);
    ASSERT_NE(j, nullptr);
    jobject container = java::object(env_, j, "getContainer", "()Lcom/norvex/DAFIdentifiers/ULongLong;");
    EXPECT_EQ(java::long_of(env_, container, "getHigh"), 0x80000001LL);
    ResourceID out;
    ASSERT_TRUE(setResourceId(env_, j, out));
    EXPECT_TRUE(GDA::DAFIdentifiers::Equals(in, out));
}

TEST_F(Identifiers, SequencesAppendAndEmptyOnesStayEmpty)
{
    // To Java: an empty sequence gives an empty object; from Java an empty one leaves the output as it was.
    jobject emptyIds = getResourceIDSequence(env_, {});
    ASSERT_NE(emptyIds, nullptr);
    EXPECT_EQ(java::size_of(env_, emptyIds), 0);
    // ids holds one marked element. The empty Java list leaves it there, and the two converted
    // identifiers are then appended at indices 1 and 2.
    ResourceIDSequence ids{record(9, 9, 9, 9)};
    EXPECT_TRUE(setResourceIDSequence(env_, emptyIds, ids));
    EXPECT_EQ(ids.size(), 1u);

    const ResourceIDSequence two{record(1, 2, 3, 4), record(5, 6, 7, 8)};
    jobject javaIds = getResourceIDSequence(env_, two);
    ASSERT_NE(javaIds, nullptr);
    EXPECT_EQ(java::size_of(env_, javaIds), 2);
    ASSERT_TRUE(setResourceIDSequence(env_, javaIds, ids));
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_TRUE(GDA::DAFIdentifiers::Equals(ids[1], two[0]));
    EXPECT_TRUE(GDA::DAFIdentifiers::Equals(ids[2], two[1]));

    jobject emptyUris = getURISequence(env_, {});
    ASSERT_NE(emptyUris, nullptr);
    EXPECT_EQ(java::size_of(env_, emptyUris), 0);
    // "first" is kept, and "a" and "b" are appended after it in order.
    URISequence uris{"first"};
    jobject javaUris = getURISequence(env_, {"a", "b"});
    ASSERT_TRUE(getURIS(env_, javaUris, uris));
    EXPECT_EQ(uris, (URISequence{"first", "a", "b"}));
}

TEST_F(Identifiers, TextsCrossAsUtf8WithReplacementForInvalidBytes)
{
    // U+1F600 (4 bytes), an embedded NUL, U+00E9.
    const std::string text = std::string("a\xF0\x9F\x98\x80") + '\0' + "\xC3\xA9z";
    // "x\xFFy" holds one invalid byte, which gives one U+FFFD. "\xE2\x82" is a cut-off sequence,
    // which gives two. The NUL in text survives into the Java string, so the conversion does not
    // stop at it.
    jobject javaUris = getURISequence(env_, {text, "x\xFFy", "\xE2\x82"});
    ASSERT_NE(javaUris, nullptr);
    // This reads the UTF-16 units of element i. The length comes from GetStringLength because
    // GetStringChars gives no terminator, and the chars are released once copied.
    auto chars = [&](jint i) {
        jstring s = static_cast<jstring>(java::element(env_, javaUris, i));
        const jsize length = java::checked(env_, env_->GetStringLength(s));
        const jchar* c = java::checked(env_, env_->GetStringChars(s, nullptr));
        std::u16string u(reinterpret_cast<const char16_t*>(c), static_cast<size_t>(length));
        env_->ReleaseStringChars(s, c);
        return u;
    };
    EXPECT_EQ(chars(0), (std::u16string{u'a', 0xD83D, 0xDE00, 0, 0xE9, u'z'}));
    EXPECT_EQ(chars(1), (std::u16string{u'x', 0xFFFD, u'y'}));
    EXPECT_EQ(chars(2), (std::u16string{0xFFFD, 0xFFFD}));
    // text comes back byte for byte, NUL and 4-byte character included. The invalid byte comes
    // back as the UTF-8 encoding of U+FFFD.
    URISequence back;
    ASSERT_TRUE(getURIS(env_, javaUris, back));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], text);
    EXPECT_EQ(back[1], "x\xEF\xBF\xBDy");
}

TEST_F(Identifiers, IteratorObjectsKeepTheFull64BitHandle)
{
    // The handle needs more than 32 bits. Both iterator kinds must return it whole from getHandle.
    const int64_t handle = 0x00007F12345678A0LL;
    jobject it = getResourceDescriptionIterator(env_, handle);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(java::long_of(env_, it, "getHandle"), handle);
    jobject seqIt = getResourceDescriptionSequenceIterator(env_, handle);
    ASSERT_NE(seqIt, nullptr);
    EXPECT_EQ(java::long_of(env_, seqIt, "getHandle"), handle);
}

TEST_F(Identifiers, FailuresLeaveOneExceptionWithTheStepText)
{
    // logged lists every bridge line in order, the inner failure before the outer step, while the
    // exception carries only the last text.
    struct Row {
        const char* what;
        std::function<bool()> convert;
        std::string thrown;
        std::vector<std::string> logged;
    };
    const Row rows[] = {
        {"null half", [&] { Word64 w; return setULongLong(env_, nullptr, w); },
         "java.lang.Exception: Failure calling ULongLong.getHigh", {"Failure calling ULongLong.getHigh"}},
        {"null fragment",
         [&] {
             ResourceID r;
             return setResourceId(env_, id(half(1, 2), nullptr), r);
         },
         "java.lang.Exception: Can't set setULongLong for fragment",
         {"Failure calling ULongLong.getHigh", "Can't set setULongLong for fragment"}},
        {"null container",
         [&] {
             ResourceID r;
             return setResourceId(env_, id(nullptr, half(1, 2)), r);
         },
         "java.lang.Exception: Can't set setULongLong for container",
         {"Failure calling ULongLong.getHigh", "Can't set setULongLong for container"}},
        {"null element",
         [&] {
             // For a null element the fragment read fails first, so the fragment is read before
             // the container.
             jobject seq = java::make(env_, "com/norvex/DAFIdentifiers/ResourceIDSequence");
             java::add(env_, seq, nullptr);
             ResourceIDSequence out;
             return setResourceIDSequence(env_, seq, out);
         },
         "java.lang.Exception: Can't setResource Id", {"Failure calling ResourceID.getFragment", "Can't setResource Id"}},
        {"null string",
         [&] {
             jobject seq = java::make(env_, "com/norvex/DAFIdentifiers/URISequence");
             java::add(env_, seq, nullptr);
             URISequence out;
             return getURIS(env_, seq, out);
         },
         "java.lang.Exception: Failure calling URISequence.get", {"Failure calling URISequence.get"}},
        {"null sequence", [&] { URISequence out; return getURIS(env_, nullptr, out); },
         "java.lang.Exception: Failure calling URISequence.size", {"Failure calling URISequence.size"}},
    };
    // log_.bridge() without true gives the bare messages that logged holds.
    for (const Row& row : rows) {
        log_.clear();
        EXPECT_FALSE(row.convert()) << row.what;
        EXPECT_EQ(thrown(), row.thrown) << row.what;
        EXPECT_FALSE(env_->ExceptionCheck()) << row.what;
        EXPECT_EQ(log_.bridge(), row.logged) << row.what;
    }
}

TEST_F(Identifiers, FailureIsLoggedAsAnError)
{
    Word64 w;
    EXPECT_FALSE(setULongLong(env_, nullptr, w));
    EXPECT_EQ(thrown(), "java.lang.Exception: Failure calling ULongLong.getHigh");
    // With true, each line carries its level prefix, which shows that the failure is logged at
    // error level.
    EXPECT_EQ(log_.bridge(true), std::vector<std::string>{"HOLTAR ERROR|Failure calling ULongLong.getHigh"});
}

}  // namespace
