/*
 * Converts the Java query objects of associations, joins and filter trees into library records,
 * and associations back into Java objects. Each converter runs its body in ConverterFrame with a
 * ConvertSteps bound to its own name and resolves its class and every method it needs before
 * calling any. It then reads members in a fixed order and returns false at the first failure,
 * reporting a nested converter's failure through s.Fail. Filter trees recurse through
 * setFilterNode, setFilterNode_n, setOpFilterNode and setFilterNodes; a thread-local depth count,
 * a stack check and a local-reference frame per level bound that recursion.
 */
#include "bridge/GDAQueryJNIUtil.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "bridge/ConvertSteps.h"
#include "bridge/JNIUtil.h"
#include "bridge/LocalFrame.h"
#include "bridge/NativeFrame.h"
#include "bridge/SequenceSteps.h"
#include "platform/stack.h"

static const char* const thisFileName = __FILE__;

namespace HOLTAR {

namespace {

// Slash-separated JNI class names, each resolved through s.Class by the converter of that type.
const char* const ASSOCIATION = "com/norvex/DAFQuery/Association";
const char* const ASSOCIATION_SEQUENCE = "com/norvex/DAFQuery/AssociationSequence";
const char* const PROPERTY_JOIN = "com/norvex/GDAExtendedQuery/PropertyJoin";
const char* const ASSOCIATION_JOIN = "com/norvex/GDAExtendedQuery/AssociationJoin";
const char* const JOIN_U = "com/norvex/GDAExtendedQuery/Join_u";
const char* const JOIN = "com/norvex/GDAExtendedQuery/Join";
const char* const JOIN_SEQUENCE = "com/norvex/GDAExtendedQuery/JoinSequence";
const char* const FILTER_NODE = "com/norvex/GDAFilteredQuery/FilterNode";
const char* const FILTER_NODE_N = "com/norvex/GDAFilteredQuery/FilterNode_n";
const char* const OP_FILTER_NODE = "com/norvex/GDAFilteredQuery/OpFilterNode";
const char* const PROPERTY_FILTER_NODE = "com/norvex/GDAFilteredQuery/PropertyFilterNode";
const char* const VALUE_FILTER_NODE = "com/norvex/GDAFilteredQuery/ValueFilterNode";
const char* const FILTER_NODES = "com/norvex/GDAFilteredQuery/FilterNodes";

// The getter and setter signatures shared by every ResourceID member read or written in this file.
const char* const GET_ID_SIG = "()Lcom/norvex/DAFIdentifiers/ResourceID;";
const char* const SET_ID_SIG = "(Lcom/norvex/DAFIdentifiers/ResourceID;)V";

// Binds a function name and this file's name into the steps object that logs and reports each
// failure.
ConvertSteps QuerySteps(JNIEnv* env, const char* function)
{
    return ConvertSteps(env, function, thisFileName);
}

// Calls getter on obj and converts the identifier it returns into id (nested
// failure: nested). A null identifier is refused unless nullIsZero, which
// leaves id all-zero.
bool ReadId(const ConvertSteps& s, jobject obj, jmethodID getter, const std::string& callFailure, ResourceID& id,
            const char* nested, bool nullIsZero = false)
{
    // Starts empty; CallObject fills it only when the getter call succeeds, and the holder frees
    // the identifier object on return.
    LocalRef<jobject> javaId(s.env(), nullptr);
    if (!s.CallObject(obj, getter, callFailure, javaId))
        return false;
    // A null getter result is accepted only here, and id is overwritten by a value-initialised
    // ResourceID rather than kept.
    if (!javaId && nullIsZero) {
        id = ResourceID{};
        return true;
    }
    // Any other result, null included, goes to setResourceId; its failure is reported with the
    // nested message and gives false.
    return setResourceId(s.env(), javaId.get(), id) ? true : s.Fail(nested);
}

// The depth of the filter tree being converted on this thread.
thread_local int filterDepth = 0;

// Counts one setFilterNode level for as long as it lives. The destructor undoes the count on every
// return path, failures included, so the depth stays right for later conversions on the same
// thread.
class FilterLevel {
public:
    FilterLevel() { ++filterDepth; }
    ~FilterLevel() { --filterDepth; }
    FilterLevel(const FilterLevel&) = delete;
    FilterLevel& operator=(const FilterLevel&) = delete;
    // The count is raised before the check, so the level that would be MAX_FILTER_DEPTH + 1 is the
    // one refused; with a limit of 3, the fourth nested node fails.
    bool TooDeep() const { return filterDepth > MAX_FILTER_DEPTH; }
    // A thread with a small stack may not hold MAX_FILTER_DEPTH levels.
    static bool OutOfStack() { return os::stack_bytes_left() < FILTER_STACK_RESERVE; }
};

} // namespace

// ------------------------------------------------------------ associations

bool setAssociation(JNIEnv* env, jobject javaAssociation, Association& association)
{
    // The property identifier is required, the type may be null (giving a value-initialised
    // identifier), and the inverse flag is read last; all three methods are found before the first
    // call.
    return ConverterFrame(env, "setAssociation", [&]() -> bool {
        const ConvertSteps s = QuerySteps(env, "setAssociation");
        LocalRef<jclass> cls = s.Class(ASSOCIATION);
        if (!cls)
            return false;
        const jmethodID getProperty = s.Method(cls.get(), "getProperty", GET_ID_SIG);
        if (getProperty == nullptr)
            return false;
        const jmethodID getType = s.Method(cls.get(), "getType", GET_ID_SIG);
        if (getType == nullptr)
            return false;
        const jmethodID isInverse = s.Method(cls.get(), "isInverse", "()Z");
        if (isInverse == nullptr)
            return false;
        if (!ReadId(s, javaAssociation, getProperty, Calling("Association", "getProperty"), association.property,
                    "Failed to set ResourceId"))
            return false;
        if (!ReadId(s, javaAssociation, getType, Calling("Association", "getType"), association.type,
                    "Failed to set type", true))
            return false;
        jboolean inverse = JNI_FALSE;
        if (!s.CallBoolean(javaAssociation, isInverse, Calling("Association", "isInverse"), inverse))
            return false;
        // Any non-zero jboolean counts as true.
        association.inverse = inverse != JNI_FALSE;
        return true;
    });
}

// All three setters and the constructor are found before the object is made, so a missing method
// fails with nothing allocated; the setters then run in the order property, type, inverse.
jobject getAssociation(JNIEnv* env, const Association& association)
{
    return ConverterFrame(env, "getAssociation", [&]() -> jobject {
        const ConvertSteps s = QuerySteps(env, "getAssociation");
        LocalRef<jclass> cls = s.Class(ASSOCIATION);
        if (!cls)
            return nullptr;
        const jmethodID setProperty = s.Method(cls.get(), "setProperty", SET_ID_SIG);
        if (setProperty == nullptr)
            return nullptr;
        const jmethodID setType = s.Method(cls.get(), "setType", SET_ID_SIG);
        if (setType == nullptr)
            return nullptr;
        const jmethodID setInverse = s.Method(cls.get(), "setInverse", "(Z)V");
        if (setInverse == nullptr)
            return nullptr;
        const jmethodID ctor = s.Constructor(cls.get(), "Association");
        if (ctor == nullptr)
            return nullptr;
        LocalRef<jobject> obj = s.New(cls.get(), ctor, "Association");
        if (!obj)
            return nullptr;
        // The holder frees the converted identifier's local reference once the setter has run.
        LocalRef<jobject> property(env, getResourceId(env, association.property));
        if (!s.CallSetter(obj.get(), setProperty, Calling("Association", "setProperty"), property.get()))
            return nullptr;
        LocalRef<jobject> type(env, getResourceId(env, association.type));
        if (!s.CallSetter(obj.get(), setType, Calling("Association", "setType"), type.get()))
            return nullptr;
        // JBool turns the flag into the jboolean argument of the (Z)V setter.
        if (!s.CallVoid(obj.get(), setInverse, Calling("Association", "setInverse"), {JBool(association.inverse)}))
            return nullptr;
        // release hands the new object's local reference to the caller instead of deleting it.
        return obj.release();
    });
}

// Appends to associations without clearing it; when an element fails, the ones already appended
// stay.
bool setAssociationSequence(JNIEnv* env, jobject javaAssociations, AssociationSequence& associations)
{
    return ConverterFrame(env, "setAssociationSequence", [&]() -> bool {
        const ConvertSteps s = QuerySteps(env, "setAssociationSequence");
        LocalRef<jclass> cls = s.Class(ASSOCIATION_SEQUENCE);
        if (!cls)
            return false;
        // One working record for every element: each conversion writes all of it.
        Association working;
        // The signature is that of an int-indexed getter returning one Association, and the lambda
        // receives each element.
        return ReadSequence(s, cls.get(), javaAssociations, "AssociationSequence",
                            "(I)Lcom/norvex/DAFQuery/Association;", [&](jobject element) {
                                if (!setAssociation(env, element, working))
                                    return s.Fail("Can't set setAssociation");
                                // push_back copies the working record, so the next element may
                                // overwrite it.
                                associations.push_back(working);
                                return true;
                            });
    });
}

// Replaces the Java sequence's contents. It is cleared first; a null associations pointer then
// leaves it empty and succeeds, and otherwise each record is converted by getAssociation and added
// in order.
bool copyAssociationSequence(JNIEnv* env, jobject javaAssociations,
                             const std::shared_ptr<AssociationSequence>& associations)
{
    return ConverterFrame(env, "copyAssociationSequence", [&]() -> bool {
        const ConvertSteps s = QuerySteps(env, "copyAssociationSequence");
        LocalRef<jclass> cls = s.Class(ASSOCIATION_SEQUENCE);
        if (!cls)
            return false;
        const jmethodID clear = s.Method(cls.get(), "clear", "()V");
        if (clear == nullptr)
            return false;
        if (!s.CallVoid(javaAssociations, clear, Calling("AssociationSequence", "clear")))
            return false;
        const jmethodID add = s.Method(cls.get(), "add", "(Lcom/norvex/DAFQuery/Association;)Z");
        if (add == nullptr)
            return false;
        if (!associations)
            return true;
        return AddEach(s, javaAssociations, add, Calling("AssociationSequence", "add"), *associations,
                       [&](const Association& association) { return getAssociation(env, association); });
    });
}

// ------------------------------------------------------------ joins

bool setPropertyJoin(JNIEnv* env, jobject javaJoin, Join& join)
{
    // All four identifiers are required: a null from any getter fails the nested conversion.
    return ConverterFrame(env, "setPropertyJoin", [&]() -> bool {
        const ConvertSteps s = QuerySteps(env, "setPropertyJoin");
        LocalRef<jclass> cls = s.Class(PROPERTY_JOIN);
        if (!cls)
            return false;
        // Ties each getter to the join.property member it fills and to the message given when that
        // member fails.
        struct Part {
            const char* getter;
            ResourceID& id;
            const char* nested;
        };
        const Part parts[] = {
            {"getLeftClass", join.property.leftClass, "Can't set leftClass"},
            {"getLeftProp", join.property.leftProp, "Can't set LeftProp"},
            {"getRightClass", join.property.rightClass, "Can't set rightClass"},
            {"getRightProp", join.property.rightProp, "Can't set rightProp"},
        };
        // All four getters are found first, so a missing method fails before any member of join is
        // written.
        jmethodID getters[4] = {};
        for (size_t i = 0; i < 4; ++i) {
            getters[i] = s.Method(cls.get(), parts[i].getter, GET_ID_SIG);
            if (getters[i] == nullptr)
                return false;
        }
        // Read in the listed order; a failure leaves the earlier members already set.
        for (size_t i = 0; i < 4; ++i) {
            if (!ReadId(s, javaJoin, getters[i], Calling("PropertyJoin", parts[i].getter), parts[i].id,
                        parts[i].nested))
                return false;
        }
        return true;
    });
}

// Fills join.association: the left class must be non-null, and setAssociation converts the
// Association returned by getAssoc.
bool setAssociationJoin(JNIEnv* env, jobject javaJoin, Join& join)
{
    return ConverterFrame(env, "setAssociationJoin", [&]() -> bool {
        const ConvertSteps s = QuerySteps(env, "setAssociationJoin");
        LocalRef<jclass> cls = s.Class(ASSOCIATION_JOIN);
        if (!cls)
            return false;
        const jmethodID getLeftClass = s.Method(cls.get(), "getLeftClass", GET_ID_SIG);
        if (getLeftClass == nullptr)
            return false;
        const jmethodID getAssoc = s.Method(cls.get(), "getAssoc", "()Lcom/norvex/DAFQuery/Association;");
        if (getAssoc == nullptr)
            return false;
        if (!ReadId(s, javaJoin, getLeftClass, Calling("AssociationJoin", "getLeftClass"), join.association.leftClass,
                    "Can't set leftClass"))
            return false;
        LocalRef<jobject> assoc(env, nullptr);
        if (!s.CallObject(javaJoin, getAssoc, Calling("AssociationJoin", "getAssoc"), assoc))
            return false;
        // setAssociation's own failure is reported again here with this function's message.
        return setAssociation(env, assoc.get(), join.association.assoc) ? true : s.Fail("Can't set setAssociation");
    });
}

// Reads only the member of the Java union that the join type selects; both getters are found
// first, whatever the type.
bool setJoin_u(JNIEnv* env, int32_t joinType, jobject javaUnion, Join& join)
{
    return ConverterFrame(env, "setJoin_u", [&]() -> bool {
        const ConvertSteps s = QuerySteps(env, "setJoin_u");
        LocalRef<jclass> cls = s.Class(JOIN_U);
        if (!cls)
            return false;
        const jmethodID getAssocJoin =
            s.Method(cls.get(), "getAssocJoin", "()Lcom/norvex/GDAExtendedQuery/AssociationJoin;");
        if (getAssocJoin == nullptr)
            return false;
        const jmethodID getPropJoin =
            s.Method(cls.get(), "getPropJoin", "()Lcom/norvex/GDAExtendedQuery/PropertyJoin;");
        if (getPropJoin == nullptr)
            return false;
        LocalRef<jobject> member(env, nullptr);
        // The switch sees only the low 16 bits of joinType, read as a signed 16-bit value:
        // 0x00010002 gives 2 and 0x0000FFFF gives -1.
        switch (static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(joinType) & 0xFFFFu))) {
        // The association member fills join.association through setAssociationJoin.
        case GDA::GDAExtendedQuery::AssociationJoinType:
            if (!s.CallObject(javaUnion, getAssocJoin, Calling("Join_u", "getAssocJoin"), member))
                return false;
            return setAssociationJoin(env, member.get(), join) ? true : s.Fail("Can't setAssociationJoin");
        // The property member fills join.property through setPropertyJoin.
        case GDA::GDAExtendedQuery::PropertyJoinType:
            if (!s.CallObject(javaUnion, getPropJoin, Calling("Join_u", "getPropJoin"), member))
                return false;
            return setPropertyJoin(env, member.get(), join) ? true : s.Fail("Can't setPropertyJoin");
        default:
            // Any other type fails and no member is read.
            return s.Fail("UnSupported joinType value");
        }
    });
}

// Five methods are found before the first call. Members are then read as join type, union, left
// properties, right properties and the return-all-left flag, and a failure leaves the earlier
// members written.
bool setJoin(JNIEnv* env, jobject javaJoin, Join& join)
{
    return ConverterFrame(env, "setJoin", [&]() -> bool {
        const ConvertSteps s = QuerySteps(env, "setJoin");
        LocalRef<jclass> cls = s.Class(JOIN);
        if (!cls)
            return false;
        const jmethodID getJoinType = s.Method(cls.get(), "getJoinType", "()I");
        if (getJoinType == nullptr)
            return false;
        const jmethodID getU = s.Method(cls.get(), "getU", "()Lcom/norvex/GDAExtendedQuery/Join_u;");
        if (getU == nullptr)
            return false;
        // One signature is shared by both property-list getters.
        const char* const idsSig = "()Lcom/norvex/DAFIdentifiers/ResourceIDSequence;";
        const jmethodID getLeftProperties = s.Method(cls.get(), "getLeftProperties", idsSig);
        if (getLeftProperties == nullptr)
            return false;
        const jmethodID getRightProperties = s.Method(cls.get(), "getRightProperties", idsSig);
        if (getRightProperties == nullptr)
            return false;
        const jmethodID isReturnAllLeft = s.Method(cls.get(), "isReturnAllLeft", "()Z");
        if (isReturnAllLeft == nullptr)
            return false;
        jint joinType = 0;
        if (!s.CallInt(javaJoin, getJoinType, Calling("Join", "getJoinType"), joinType))
            return false;
        // join.joinType keeps the full 32-bit value, while setJoin_u chooses its member from the
        // low 16 bits.
        join.joinType = joinType;
        LocalRef<jobject> u(env, nullptr);
        if (!s.CallObject(javaJoin, getU, Calling("Join", "getU"), u))
            return false;
        // The same joinType is passed on, so the union is read according to the type just stored.
        if (!setJoin_u(env, joinType, u.get(), join))
            return s.Fail("Can't set Join_u");
        LocalRef<jobject> left(env, nullptr);
        if (!s.CallObject(javaJoin, getLeftProperties, Calling("Join", "getLeftProperties"), left))
            return false;
        // A failing ResourceIDSequence conversion is reported with this function's own message.
        if (!setResourceIDSequence(env, left.get(), join.leftProperties))
            return s.Fail("Can't set LeftProperties");
        LocalRef<jobject> right(env, nullptr);
        if (!s.CallObject(javaJoin, getRightProperties, Calling("Join", "getRightProperties"), right))
            return false;
        if (!setResourceIDSequence(env, right.get(), join.rightProperties))
            return s.Fail("Can't set RightProperties");
        jboolean all = JNI_FALSE;
        if (!s.CallBoolean(javaJoin, isReturnAllLeft, Calling("Join", "isReturnAllLeft"), all))
            return false;
        join.returnAllLeft = all != JNI_FALSE;
        return true;
    });
}

// Each element gets a fresh Join that is moved into joins, so no member carries over from the
// element before; joins is appended to, not cleared.
bool setJoinSequence(JNIEnv* env, jobject javaJoins, JoinSequence& joins)
{
    return ConverterFrame(env, "setJoinSequence", [&]() -> bool {
        const ConvertSteps s = QuerySteps(env, "setJoinSequence");
        LocalRef<jclass> cls = s.Class(JOIN_SEQUENCE);
        if (!cls)
            return false;
        return ReadSequence(s, cls.get(), javaJoins, "JoinSequence", "(I)Lcom/norvex/GDAExtendedQuery/Join;",
                            [&](jobject element) {
                                Join join;
                                if (!setJoin(env, element, join))
                                    return s.Fail("Can't set setJoin");
                                joins.push_back(std::move(join));
                                return true;
                            });
    });
}

// ------------------------------------------------------------ filter trees

bool setFilterNode(JNIEnv* env, jobject javaNode, FilterNode& node)
{
    // Depth is checked before stack room, and both before any JNI call, so a too-deep tree fails
    // at the level that crosses the limit without touching that node.
    return ConverterFrame(env, "setFilterNode", [&]() -> bool {
        const ConvertSteps s = QuerySteps(env, "setFilterNode");
        const FilterLevel level;
        if (level.TooDeep())
            return s.Fail("Filter tree deeper than " + std::to_string(MAX_FILTER_DEPTH) + " levels");
        if (FilterLevel::OutOfStack())
            return s.Fail("Filter tree too deep for the stack of this thread");
        // Reserves 16 local references for this level's class, member and callee objects; a failed
        // reservation stops the conversion.
        const LocalFrame frame(env, 16);
        if (!frame.Pushed())
            return s.Fail("Failure reserving local references for FilterNode");
        LocalRef<jclass> cls = s.Class(FILTER_NODE);
        if (!cls)
            return false;
        // getN is found before getType but called after it, so the type is known before the member
        // object is fetched.
        const jmethodID getN = s.Method(cls.get(), "getN", "()Lcom/norvex/GDAFilteredQuery/FilterNode_n;");
        if (getN == nullptr)
            return false;
        const jmethodID getType = s.Method(cls.get(), "getType", "()I");
        if (getType == nullptr)
            return false;
        jint type = 0;
        if (!s.CallInt(javaNode, getType, Calling("FilterNode", "getType"), type))
            return false;
        // Only the low 16 bits are kept, as a signed value, so 0x00010003 becomes 3; the same
        // value then chooses the member to read.
        node.type = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(type) & 0xFFFFu));
        LocalRef<jobject> members(env, nullptr);
        if (!s.CallObject(javaNode, getN, Calling("FilterNode", "getN"), members))
            return false;
        // The node's own stored type is passed as kind, so setFilterNode_n reads the member that
        // matches it.
        return setFilterNode_n(env, members.get(), node, node.type) ? true : s.Fail("Failed to set FilterNode_n");
    });
}

// All three member getters are found first; only the one that kind selects is called, and it fills
// the matching member of node.
bool setFilterNode_n(JNIEnv* env, jobject javaMembers, FilterNode& node, int16_t kind)
{
    return ConverterFrame(env, "setFilterNode_n", [&]() -> bool {
        const ConvertSteps s = QuerySteps(env, "setFilterNode_n");
        LocalRef<jclass> cls = s.Class(FILTER_NODE_N);
        if (!cls)
            return false;
        const jmethodID getOp = s.Method(cls.get(), "getOp_node", "()Lcom/norvex/GDAFilteredQuery/OpFilterNode;");
        if (getOp == nullptr)
            return false;
        const jmethodID getProperty =
            s.Method(cls.get(), "getProperty_node", "()Lcom/norvex/GDAFilteredQuery/PropertyFilterNode;");
        if (getProperty == nullptr)
            return false;
        const jmethodID getValue =
            s.Method(cls.get(), "getValue_node", "()Lcom/norvex/GDAFilteredQuery/ValueFilterNode;");
        if (getValue == nullptr)
            return false;
        LocalRef<jobject> member(env, nullptr);
        switch (kind) {
        case GDA::GDAFilteredQuery::FilterNodeOperator:
            if (!s.CallObject(javaMembers, getOp, Calling("FilterNode_n", "getOp_node"), member))
                return false;
            return setOpFilterNode(env, member.get(), node.op_node) ? true : s.Fail("Failed to set OpFilterNode");
        case GDA::GDAFilteredQuery::FilterNodeProperty:
            if (!s.CallObject(javaMembers, getProperty, Calling("FilterNode_n", "getProperty_node"), member))
                return false;
            return setPropertyFilterNode(env, member.get(), node.property_node)
                       ? true
                       : s.Fail("Failed to set PropertyFilterNode");
        case GDA::GDAFilteredQuery::FilterNodeValue:
            if (!s.CallObject(javaMembers, getValue, Calling("FilterNode_n", "getValue_node"), member))
                return false;
            return setValueFilterNode(env, member.get(), node.value_node) ? true
                                                                          : s.Fail("Failed to set ValueFilterNode");
        // Other kinds read nothing and leave node's members as they were.
        default:
            return true; // the library refuses the kind when it builds the request
        }
    });
}

// Sub-nodes are read before the operator. A null FilterNodes object leaves node.nodes as it was;
// otherwise each child is appended through setFilterNodes, which recurses into setFilterNode.
bool setOpFilterNode(JNIEnv* env, jobject javaNode, OpFilterNode& node)
{
    return ConverterFrame(env, "setOpFilterNode", [&]() -> bool {
        const ConvertSteps s = QuerySteps(env, "setOpFilterNode");
        LocalRef<jclass> cls = s.Class(OP_FILTER_NODE);
        if (!cls)
            return false;
        const jmethodID getNodes = s.Method(cls.get(), "getNodes", "()Lcom/norvex/GDAFilteredQuery/FilterNodes;");
        if (getNodes == nullptr)
            return false;
        const jmethodID getOp = s.Method(cls.get(), "getOp", "()I");
        if (getOp == nullptr)
            return false;
        LocalRef<jobject> nodes(env, nullptr);
        if (!s.CallObject(javaNode, getNodes, Calling("OpFilterNode", "getNodes"), nodes))
            return false;
        if (nodes && !setFilterNodes(env, nodes.get(), node.nodes))
            return s.Fail("Failed to set FilterNodes");
        jint op = 0;
        if (!s.CallInt(javaNode, getOp, Calling("OpFilterNode", "getOp"), op))
            return false;
        // The operator is stored as the full jint, unlike the node type.
        node.op = op;
        return true;
    });
}

// Both identifiers may be null, each giving a value-initialised ResourceID; the class is read
// before the property.
bool setPropertyFilterNode(JNIEnv* env, jobject javaNode, PropertyFilterNode& node)
{
    return ConverterFrame(env, "setPropertyFilterNode", [&]() -> bool {
        const ConvertSteps s = QuerySteps(env, "setPropertyFilterNode");
        LocalRef<jclass> cls = s.Class(PROPERTY_FILTER_NODE);
        if (!cls)
            return false;
        const jmethodID getClass = s.Method(cls.get(), "getClass_id", GET_ID_SIG);
        if (getClass == nullptr)
            return false;
        const jmethodID getProperty = s.Method(cls.get(), "getProperty_id", GET_ID_SIG);
        if (getProperty == nullptr)
            return false;
        if (!ReadId(s, javaNode, getClass, Calling("PropertyFilterNode", "getClass_id"), node.class_id,
                    "Failed to set Class_id", true))
            return false;
        return ReadId(s, javaNode, getProperty, Calling("PropertyFilterNode", "getProperty_id"), node.property_id,
                      "Failed to set Property_id", true);
    });
}

// setSimpleValue converts the single SimpleValue, and its failure is reported with this function's
// message.
bool setValueFilterNode(JNIEnv* env, jobject javaNode, ValueFilterNode& node)
{
    return ConverterFrame(env, "setValueFilterNode", [&]() -> bool {
        const ConvertSteps s = QuerySteps(env, "setValueFilterNode");
        LocalRef<jclass> cls = s.Class(VALUE_FILTER_NODE);
        if (!cls)
            return false;
        const jmethodID getValue = s.Method(cls.get(), "getValue", "()Lcom/norvex/DAFDescriptions/SimpleValue;");
        if (getValue == nullptr)
            return false;
        LocalRef<jobject> value(env, nullptr);
        if (!s.CallObject(javaNode, getValue, Calling("ValueFilterNode", "getValue"), value))
            return false;
        return setSimpleValue(env, value.get(), node.value) ? true : s.Fail("Can't set SimpleValue");
    });
}

// Appends each converted child to nodes without clearing it; a failing child makes the lambda
// return false and leaves the children before it appended.
bool setFilterNodes(JNIEnv* env, jobject javaNodes, FilterNodes& nodes)
{
    return ConverterFrame(env, "setFilterNodes", [&]() -> bool {
        const ConvertSteps s = QuerySteps(env, "setFilterNodes");
        LocalRef<jclass> cls = s.Class(FILTER_NODES);
        if (!cls)
            return false;
        return ReadSequence(s, cls.get(), javaNodes, "FilterNodes", "(I)Lcom/norvex/GDAFilteredQuery/FilterNode;",
                            [&](jobject element) {
                                // On the heap: a deep tree keeps one of these per level on the stack otherwise.
                                auto child = std::make_unique<FilterNode>();
                                if (!setFilterNode(env, element, *child))
                                    return s.Fail("Can't set FilterNode");
                                // The child is moved out of its heap cell into nodes, and the
                                // emptied cell is freed when the lambda returns.
                                nodes.push_back(std::move(*child));
                                return true;
                            });
    });
}

} // namespace HOLTAR
