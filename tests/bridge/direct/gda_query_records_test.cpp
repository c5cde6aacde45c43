// Query-structure, update and change-event converters with the JVM's real
// JNIEnv: which join member each join type reads, the null rules of
// associations and filter nodes, the kinds that read nothing, the depth bound
// of filter trees (and of the thread's stack), empty sequences, difference
// models, the association copy and the change event's verbs and versions.
#include <gtest/gtest.h>
#include <jni.h>
#include <alloca.h>
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/GDAEventJNIUtil.h"
#include "bridge/GDAQueryJNIUtil.h"
#include "bridge/JNIUtil.h"
#include "converter_fixture.h"
#include "java_objects.h"
#include "platform/stack.h"

// The query's JNI entry, declared so the test can call it directly with env_, a null class and
// handle 0.
extern "C" jobject JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1get_1filtered_1extent_1values(
    JNIEnv*, jclass, jlong, jobject, jobject, jobject);

namespace gda_query_records_test {
namespace {

using namespace HOLTAR;
namespace java = holtar_test::java;

// The JNI signature shared by every setter that takes a ResourceID.
const char* const ID_SETTER = "(Lcom/norvex/DAFIdentifiers/ResourceID;)V";

// These tests build Java query objects through the holtar_test::java helpers, run them through the
// converters, and read thrown() and log_ from ConverterTest.
class GdaQueryRecords : public holtar_test::ConverterTest {
protected:
    // Only container.low and fragment.high are set from n, so different n give different
    // identifiers and a test can tell which Java member reached which field. For example, rec(12)
    // has low 12 and fragment.high 13.
    static ResourceID rec(uint32_t n)
    {
        ResourceID r;
        r.container.low = n;
        r.fragment.high = n + 1;
        return r;
    }
    jobject id(uint32_t n) { return getResourceId(env_, rec(n)); }
    jobject association(jobject property, jobject type, bool inverse)
    {
        jobject a = java::make(env_, "com/norvex/DAFQuery/Association");
        java::call(env_, a, "setProperty", ID_SETTER, {java::L(property)});
        java::call(env_, a, "setType", ID_SETTER, {java::L(type)});
        jvalue z;
        z.z = inverse ? JNI_TRUE : JNI_FALSE;
        java::call(env_, a, "setInverse", "(Z)V", {z});
        return a;
    }
    // A join of type, with only the members given (null: left out).
    jobject join(jint type, jobject assocJoin, jobject propJoin)
    {
        // Join_u holds both kinds of join, and either may be null; the join type decides which one
        // the converter reads.
        jobject u = java::make(env_, "com/norvex/GDAExtendedQuery/Join_u");
        java::call(env_, u, "setAssocJoin", "(Lcom/norvex/GDAExtendedQuery/AssociationJoin;)V", {java::L(assocJoin)});
        java::call(env_, u, "setPropJoin", "(Lcom/norvex/GDAExtendedQuery/PropertyJoin;)V", {java::L(propJoin)});
        jobject j = java::make(env_, "com/norvex/GDAExtendedQuery/Join");
        java::call(env_, j, "setJoinType", "(I)V", {java::I(type)});
        java::call(env_, j, "setU", "(Lcom/norvex/GDAExtendedQuery/Join_u;)V", {java::L(u)});
        const char* const idsSetter = "(Lcom/norvex/DAFIdentifiers/ResourceIDSequence;)V";
        // The left properties always have one element, rec(7), and the right ones none, which the
        // tests check as counts of 1 and 0.
        java::call(env_, j, "setLeftProperties", idsSetter,
                   {java::L(getResourceIDSequence(env_, ResourceIDSequence{rec(7)}))});
        java::call(env_, j, "setRightProperties", idsSetter, {java::L(getResourceIDSequence(env_, {}))});
        return j;
    }
    jobject assocJoin(uint32_t left)
    {
        // assocJoin(left) sets leftClass id(left), property id(left + 1), type id(left + 2) and
        // inverse true. For example, assocJoin(10) gives type rec(12).
        jobject a = java::make(env_, "com/norvex/GDAExtendedQuery/AssociationJoin");
        java::call(env_, a, "setLeftClass", ID_SETTER, {java::L(id(left))});
        java::call(env_, a, "setAssoc", "(Lcom/norvex/DAFQuery/Association;)V",
                   {java::L(association(id(left + 1), id(left + 2), true))});
        return a;
    }
    jobject propJoin(uint32_t left)
    {
        jobject p = java::make(env_, "com/norvex/GDAExtendedQuery/PropertyJoin");
        // The four ids go to the setters in this order, so propJoin(20) gives leftClass rec(20)
        // through rightProp rec(23).
        const char* setters[] = {"setLeftClass", "setLeftProp", "setRightClass", "setRightProp"};
        for (uint32_t i = 0; i < 4; ++i)
            java::call(env_, p, setters[i], ID_SETTER, {java::L(id(left + i))});
        return p;
    }
    // A filter node of kind with the members given (null: left out).
    jobject node(jint kind, jobject op, jobject property, jobject value)
    {
        // FilterNode_n holds all three members, any of them null. Going by the tests below, kind 1
        // reads the op node, kind 2 the property node and kind 3 the value node.
        jobject n = java::make(env_, "com/norvex/GDAFilteredQuery/FilterNode_n");
        java::call(env_, n, "setOp_node", "(Lcom/norvex/GDAFilteredQuery/OpFilterNode;)V", {java::L(op)});
        java::call(env_, n, "setProperty_node", "(Lcom/norvex/GDAFilteredQuery/PropertyFilterNode;)V",
                   {java::L(property)});
        java::call(env_, n, "setValue_node", "(Lcom/norvex/GDAFilteredQuery/ValueFilterNode;)V", {java::L(value)});
        jobject f = java::make(env_, "com/norvex/GDAFilteredQuery/FilterNode");
        java::call(env_, f, "setType", "(I)V", {java::I(kind)});
        java::call(env_, f, "setN", "(Lcom/norvex/GDAFilteredQuery/FilterNode_n;)V", {java::L(n)});
        return f;
    }
    jobject opNode(jint op, jobject children)
    {
        jobject o = java::make(env_, "com/norvex/GDAFilteredQuery/OpFilterNode");
        java::call(env_, o, "setOp", "(I)V", {java::I(op)});
        java::call(env_, o, "setNodes", "(Lcom/norvex/GDAFilteredQuery/FilterNodes;)V", {java::L(children)});
        return o;
    }
    jobject propertyNode(jobject cls, jobject property)
    {
        jobject p = java::make(env_, "com/norvex/GDAFilteredQuery/PropertyFilterNode");
        java::call(env_, p, "setClass_id", ID_SETTER, {java::L(cls)});
        java::call(env_, p, "setProperty_id", ID_SETTER, {java::L(property)});
        return p;
    }
    jobject nodes(std::initializer_list<jobject> children)
    {
        jobject s = java::make(env_, "com/norvex/GDAFilteredQuery/FilterNodes");
        for (jobject c : children)
            java::add(env_, s, c);
        return s;
    }
    // A Not operator node per level down to a property node, depth levels in all.
    jobject chain(int depth)
    {
        // The innermost level is a kind 2 property node with class id(1) and property id(2).
        jobject leaf = node(2, nullptr, propertyNode(id(1), id(2)), nullptr);
        for (int i = 1; i < depth; ++i) {
            // Each level is built inside its own local frame, and only the parent comes out
            // through PopLocalFrame. The previous leaf is then deleted, so building chain(10000)
            // does not keep every temporary reference alive.
            EXPECT_EQ(env_->PushLocalFrame(32), 0);
            jobject parent = env_->PopLocalFrame(node(1, opNode(10, nodes({leaf})), nullptr, nullptr));
            env_->DeleteLocalRef(leaf);
            leaf = parent;
        }
        return leaf;
    }
    static bool zero(const ResourceID& id)
    {
        // True only when all four 32-bit halves are zero; this is how the tests recognise a member
        // that was left unset or read from null.
        return id.container.low == 0 && id.container.high == 0 && id.fragment.low == 0 && id.fragment.high == 0;
    }
    static bool same(const ResourceID& a, const ResourceID& b)
    {
        return a.container.low == b.container.low && a.container.high == b.container.high &&
               a.fragment.low == b.fragment.low && a.fragment.high == b.fragment.high;
    }
};

TEST_F(GdaQueryRecords, JoinTypeSelectsTheMemberReadAndTheRecordKeepsIt)
{
    // Types 0 and 65536 read the association join and type 1 the property join. Type 2 is refused
    // with "UnSupported joinType value", even though an association join is present.
    struct Row {
        jint type;
        bool assoc; // the association join given (else the property join)
        bool ok;
    };
    // The member not given is null: reading it would fail the join.
    const Row rows[] = {{0, true, true}, {1, false, true}, {65536, true, true}, {2, true, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        log_.clear();
        jobject joins = java::make(env_, "com/norvex/GDAExtendedQuery/JoinSequence");
        java::add(env_, joins, join(row.type, row.assoc ? assocJoin(10) : nullptr, row.assoc ? nullptr : propJoin(20)));
        JoinSequence out;
        // On failure the lines are logged innermost first, "UnSupported joinType value" then
        // "Can't set Join_u". Only one Java exception is left, "Can't set setJoin", and out gets
        // no element.
        EXPECT_EQ(setJoinSequence(env_, joins, out), row.ok);
        if (!row.ok) {
            EXPECT_EQ(thrown(), "java.lang.Exception: Can't set setJoin");
            const std::vector<std::string> lines = log_.bridge();
            ASSERT_GE(lines.size(), 3u);
            EXPECT_EQ(lines[0], "UnSupported joinType value");
            EXPECT_EQ(lines[1], "Can't set Join_u");
            EXPECT_TRUE(out.empty());
            continue;
        }
        ASSERT_EQ(out.size(), 1u);
        const Join& j = out[0];
        EXPECT_EQ(j.joinType, row.type);
        EXPECT_EQ(j.IsPropertyJoin(), !row.assoc);
        if (row.assoc) {
            EXPECT_TRUE(same(j.association.leftClass, rec(10)));
            EXPECT_TRUE(same(j.association.assoc.type, rec(12)));
            EXPECT_TRUE(j.association.assoc.inverse);
            // The member that was not read stays all-zero in the record.
            EXPECT_TRUE(zero(j.property.rightProp));
        } else {
            EXPECT_TRUE(same(j.property.rightProp, rec(23)));
            EXPECT_TRUE(zero(j.association.leftClass));
        }
        ASSERT_EQ(j.leftProperties.size(), 1u);
        EXPECT_TRUE(j.rightProperties.empty());
    }
}

TEST_F(GdaQueryRecords, NamedNullsGiveAllZeroIdentifiersOrNoChildren)
{
    Association a;
    a.type = rec(99);
    // A null ResourceID reference reads as an all-zero identifier, not as a failure. The type was
    // preset to rec(99), so its zero shows that the converter did write it.
    ASSERT_TRUE(setAssociation(env_, association(id(3), nullptr, false), a));
    EXPECT_TRUE(same(a.property, rec(3)));
    EXPECT_TRUE(zero(a.type));
    EXPECT_FALSE(a.inverse);

    // which 0 leaves the class id null and which 1 leaves the property id null; only the null one
    // comes back all-zero.
    for (int which = 0; which < 2; ++which) {
        FilterNode f;
        ASSERT_TRUE(setFilterNode(
            env_, node(2, nullptr, propertyNode(which == 0 ? nullptr : id(5), which == 0 ? id(6) : nullptr), nullptr),
            f));
        EXPECT_EQ(zero(f.property_node.class_id), which == 0);
        EXPECT_EQ(zero(f.property_node.property_id), which == 1);
    }

    FilterNode op;
    // A null child sequence under an op node gives no children and no exception.
    ASSERT_TRUE(setFilterNode(env_, node(1, opNode(11, nullptr), nullptr, nullptr), op));
    EXPECT_EQ(op.type, 1);
    EXPECT_EQ(op.op_node.op, 11);
    EXPECT_TRUE(op.op_node.nodes.empty());
    EXPECT_EQ(thrown(), "");
}

TEST_F(GdaQueryRecords, UnknownKindsReadNothingAndTheKindKeepsTheLow16Bits)
{
    // Every member null: reading one would fail.
    for (jint kind : {0, 4, 0x10000}) {
        FilterNode f;
        EXPECT_TRUE(setFilterNode(env_, node(kind, nullptr, nullptr, nullptr), f)) << kind;
        // Only the low 16 bits are kept, as a signed short: 0x10000 & 0xFFFF is 0.
        EXPECT_EQ(f.type, static_cast<int16_t>(kind & 0xFFFF)) << kind;
    }
    // A member that is read must be there.
    FilterNode f;
    // Kind 3 reads the value node, which is null, so the conversion fails with both the inner log
    // line and the outer exception.
    EXPECT_FALSE(setFilterNode(env_, node(3, nullptr, nullptr, nullptr), f));
    EXPECT_EQ(thrown(), "java.lang.Exception: Failed to set FilterNode_n");
    EXPECT_EQ(log_.count("Failed to set ValueFilterNode"), 1u);
}

TEST_F(GdaQueryRecords, TreesWithinTheBoundConvertDepthFirst)
{
    FilterNode f;
    ASSERT_TRUE(setFilterNode(env_, chain(MAX_FILTER_DEPTH), f));
    int depth = 1;
    const FilterNode* at = &f;
    // This walks down Not nodes (op 10) that have exactly one child, counting levels, until it
    // reaches the property leaf that chain made.
    while (at->type == 1 && at->op_node.op == 10 && at->op_node.nodes.size() == 1) {
        at = &at->op_node.nodes[0];
        ++depth;
    }
    EXPECT_EQ(depth, MAX_FILTER_DEPTH);
    EXPECT_EQ(at->type, 2);
    EXPECT_TRUE(same(at->property_node.property_id, rec(2)));
}

TEST_F(GdaQueryRecords, DeepAndCyclicTreesAreRefusedWithTheRootsMessage)
{
    // The node is added to its own child sequence before its op member is set, so its op node ends
    // up listing the node itself. Without the depth bound, the recursion would never end.
    jobject cyclic = node(1, nullptr, nullptr, nullptr);
    jobject children = nodes({});
    java::add(env_, children, cyclic);
    jobject members = java::object(env_, cyclic, "getN", "()Lcom/norvex/GDAFilteredQuery/FilterNode_n;");
    java::call(env_, members, "setOp_node", "(Lcom/norvex/GDAFilteredQuery/OpFilterNode;)V",
               {java::L(opNode(1, children))});
    // chain(10000) is far above the level bound, and the cycle has no end at all.
    const std::pair<const char*, jobject> trees[] = {{"deep", chain(10000)}, {"cyclic", cyclic}};
    for (const auto& [what, tree] : trees) {
        SCOPED_TRACE(what);
        log_.clear();
        FilterNode f;
        EXPECT_FALSE(setFilterNode(env_, tree, f));
        EXPECT_EQ(thrown(), "java.lang.Exception: Failed to set FilterNode_n");
        EXPECT_EQ(log_.count("Filter tree deeper than 256 levels"), 1u);
        // The query refuses it before its frame: the handle is never looked at.
        log_.clear();
        EXPECT_EQ(Java_com_norvex_GDAExtensions_ExtendedGDAObject__1get_1filtered_1extent_1values(
                      env_, nullptr, 0, getResourceIDSequence(env_, {}), id(1), tree),
                  nullptr);
        // Only the entry's own text is pending, not the converter's "Failed to set FilterNode_n".
        EXPECT_EQ(thrown(), "java.lang.Exception: failed to set setFilterNode");
        EXPECT_EQ(log_.count("Invalid handle"), 0u);
    }
}

TEST_F(GdaQueryRecords, EmptySequencesLeaveTheOutputAsItWas)
{
    JoinSequence joins(1);
    AssociationSequence associations(2);
    FilterNodes children(3);
    // An empty Java sequence appends nothing, so the elements already in each output stay in
    // place.
    EXPECT_TRUE(setJoinSequence(env_, java::make(env_, "com/norvex/GDAExtendedQuery/JoinSequence"), joins));
    EXPECT_TRUE(
        setAssociationSequence(env_, java::make(env_, "com/norvex/DAFQuery/AssociationSequence"), associations));
    EXPECT_TRUE(setFilterNodes(env_, nodes({}), children));
    EXPECT_EQ(joins.size(), 1u);
    EXPECT_EQ(associations.size(), 2u);
    EXPECT_EQ(children.size(), 3u);

    // Appended, each element written whole.
    jobject javaAssociations = java::make(env_, "com/norvex/DAFQuery/AssociationSequence");
    java::add(env_, javaAssociations, association(id(1), id(2), true));
    java::add(env_, javaAssociations, association(id(3), nullptr, false));
    // Elements are appended after the two defaults, so the new ones are at indices 2 and 3.
    ASSERT_TRUE(setAssociationSequence(env_, javaAssociations, associations));
    ASSERT_EQ(associations.size(), 4u);
    EXPECT_TRUE(associations[2].inverse);
    EXPECT_FALSE(associations[3].inverse);
    EXPECT_TRUE(zero(associations[3].type));
}

TEST_F(GdaQueryRecords, AssociationCopyReplacesTheJavaSequence)
{
    jobject target = java::make(env_, "com/norvex/DAFQuery/AssociationSequence");
    java::add(env_, target, association(id(1), id(2), false));
    auto reported = std::make_shared<AssociationSequence>(1);
    (*reported)[0].property = rec(8);
    (*reported)[0].inverse = true;
    // The Java sequence's earlier element is replaced, not kept alongside the reported one.
    ASSERT_TRUE(copyAssociationSequence(env_, target, reported));
    ASSERT_EQ(java::size_of(env_, target), 1);
    Association back;
    ASSERT_TRUE(setAssociation(env_, java::element(env_, target, 0), back));
    EXPECT_TRUE(same(back.property, rec(8)));
    EXPECT_TRUE(back.inverse);
    // No sequence at all: emptied.
    ASSERT_TRUE(copyAssociationSequence(env_, target, nullptr));
    EXPECT_EQ(java::size_of(env_, target), 0);
}

TEST_F(GdaQueryRecords, DifferenceModelSkipsNullPartsAndNamesTheFailingOne)
{
    jobject model = java::make(env_, "com/norvex/DAFUpdate/DifferenceModel");
    DifferenceModel empty;
    // A model whose parts are all null converts into a model with every part empty.
    ASSERT_TRUE(setDifferenceNode(env_, model, empty));
    EXPECT_TRUE(empty.headers.empty() && empty.preconditions.empty() && empty.forwardDifferences.empty() &&
                empty.reverseDifferences.empty());

    ResourceDescription d;
    d.id = rec(4);
    const char* const seqSetter = "(Lcom/norvex/DAFDescriptions/ResourceDescriptionSequence;)V";
    java::call(env_, model, "setForwardDifferences", seqSetter,
               {java::L(getResourceDescriptionSequence(
                   env_, std::make_shared<ResourceDescriptionSequence>(ResourceDescriptionSequence{d})))});
    DifferenceModel forward;
    ASSERT_TRUE(setDifferenceNode(env_, model, forward));
    ASSERT_EQ(forward.forwardDifferences.size(), 1u);
    EXPECT_TRUE(same(forward.forwardDifferences[0].id, rec(4)));
    EXPECT_TRUE(forward.headers.empty() && forward.reverseDifferences.empty());

    // A sequence holding a null description fails its part.
    jobject bad = java::make(env_, "com/norvex/DAFDescriptions/ResourceDescriptionSequence");
    java::add(env_, bad, nullptr);
    // A null element inside the preconditions makes that part fail, and the forward differences
    // set earlier stay set on the model.
    java::call(env_, model, "setPreconditions", seqSetter, {java::L(bad)});
    DifferenceModel failed;
    EXPECT_FALSE(setDifferenceNode(env_, model, failed));
    EXPECT_EQ(thrown(), "java.lang.Exception: Can't set PreConditions");
    EXPECT_EQ(failed.forwardDifferences.size(), 1u); // parts converted before the failure stay
}

TEST_F(GdaQueryRecords, ChangeEventCarriesKnownVerbsAndUnsignedVersions)
{
    ResourceChangeEvent event;
    event.affected = {rec(1), rec(2), rec(3)};
    // Only two of these three codes are known verbs, so the Java Vector gets two entries.
    event.verbs = {1, 7, 5};
    event.current_version = 0xFFFFFFFFu;
    event.original_version = 0x80000000u;
    jobject j = getResourceChangeEvent(env_, event);
    ASSERT_NE(j, nullptr);
    jobject verbs = java::object(env_, j, "getVerbs", "()Ljava/util/Vector;");
    ASSERT_EQ(java::size_of(env_, verbs), 2);
    const auto name = [&](jint i) {
        jobject v = java::element(env_, verbs, i);
        auto s = static_cast<jstring>(java::object(env_, v, "name", "()Ljava/lang/String;"));
        return holtar_test::jvm::text_of(env_, s);
    };
    EXPECT_EQ(name(0), "CREATED");
    EXPECT_EQ(name(1), "DELETED");
    // The versions are unsigned 32-bit values widened to jlong. 0xFFFFFFFF becomes 4294967295 and
    // 0x80000000 becomes 2147483648, not negative numbers.
    EXPECT_EQ(java::long_of(env_, j, "getCurrent_version"), 4294967295LL);
    EXPECT_EQ(java::long_of(env_, j, "getOriginal_version"), 2147483648LL);
    jobject affected = java::object(env_, j, "getAffected", "()Lcom/norvex/DAFIdentifiers/ResourceIDSequence;");
    EXPECT_EQ(java::size_of(env_, affected), 3);

    // No verbs, no ids: empty collections.
    jobject none = getResourceChangeEvent(env_, ResourceChangeEvent{});
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(java::size_of(env_, java::object(env_, none, "getVerbs", "()Ljava/util/Vector;")), 0);
    EXPECT_EQ(thrown(), "");
}

// Carries the VM and the global tree into the pthread and brings the results back. converted
// starts true, so a thread that cannot attach leaves it true and the test fails.
struct StackRun {
    JavaVM* vm = nullptr;
    jobject tree = nullptr;
    bool converted = true;
    std::string thrown;
};

// Runs f with about left bytes of this thread's stack still free, the rest
// taken by a pad below this frame.
__attribute__((noinline)) void RunWithStackLeft(size_t left, const std::function<void()>& f)
{
    // The function is noinline, so the alloca pad sits in this frame and f runs below it. The
    // write and the empty asm keep the pad from being dropped. If no more than left is free, no
    // pad is made.
    const size_t now = ::os::stack_bytes_left();
    if (now > left) {
        auto* pad = static_cast<volatile char*>(alloca(now - left));
        pad[0] = 0;
        asm volatile("" : : "r"(pad) : "memory");
    }
    f();
}

void* ConvertNearTheStacksEnd(void* p)
{
    auto* run = static_cast<StackRun*>(p);
    JNIEnv* env = nullptr;
    // If the thread cannot attach, it returns without converting.
    if (run->vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK)
        return nullptr;
    // A little more than the reserve left: however small this build's frames,
    // the levels of the tree take more than that, and the reserve below stays
    // free for the VM.
    RunWithStackLeft(FILTER_STACK_RESERVE + 1024, [&] {
        FilterNode f;
        run->converted = setFilterNode(env, run->tree, f);
    });
    // The exception is taken while the thread is still attached, since env belongs to this thread.
    run->thrown = holtar_test::jvm::take_exception(env);
    run->vm->DetachCurrentThread();
    return nullptr;
}

TEST_F(GdaQueryRecords, TreeTooDeepForTheThreadsStackIsRefused)
{
    // A tree within the level bound, converted where the thread's stack is
    // nearly used up: refused before the stack runs out, not crashed.
    StackRun run;
    // A global reference, because env_'s local references are valid only on this thread; it is
    // deleted after the join.
    run.tree = env_->NewGlobalRef(chain(MAX_FILTER_DEPTH));
    ASSERT_EQ(env_->GetJavaVM(&run.vm), JNI_OK);
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // An explicit 2 MiB stack gives the thread a known size for RunWithStackLeft to use up.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 2 * 1024 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, &ConvertNearTheStacksEnd, &run), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    env_->DeleteGlobalRef(run.tree);
    EXPECT_FALSE(run.converted);
    // Refused at whichever level met the reserve (the first one where frames
    // are large): one exception, the outermost level's.
    EXPECT_TRUE(run.thrown == "java.lang.Exception: Failed to set FilterNode_n" ||
                run.thrown == "java.lang.Exception: Filter tree too deep for the stack of this thread")
        << run.thrown;
    // Only the level that meets the reserve logs this text, so it appears exactly once.
    EXPECT_EQ(log_.count("Filter tree too deep for the stack of this thread"), 1u);
}

} // namespace
} // namespace gda_query_records_test
