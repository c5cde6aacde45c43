// Filters of the filtered and join requests: a tree of operator, property
// and value nodes read into the request's root DAF_FILTER_NODE.
//
// The decode block keeps the open operator nodes: filterStack[1] is the root's
// operator body and filterStack[filterDepth] the one receiving the next child.
// A child array only grows while its operator is the innermost open one, so
// the entries 1..filterDepth always point at live nodes. Child arrays grow as
// needed (one, two, four... entries), so any number of children fits.
#include <strings.h>

#include <cstring>

#include "Interfaces/GDA/XML/dafdec_core.h"

namespace dafdec {

namespace {

DAF_FILTER_NODE* filterRoot(DAF_MSG& m)
{
    switch (m.msgClass) {
    case DAF_DReqGetFilteredExtentValues:
        return &m.body.reqGetFilteredExtentValues.filter;
    case DAF_DReqGetFilteredRelatedValues:
        return &m.body.reqGetFilteredRelatedValues.filter;
    case DAF_DReqGetFilteredDescendentValues:
        return &m.body.reqGetFilteredDescendentValues.filter;
    case DAF_DReqGetJoinValues:
        return &m.body.reqGetJoinValues.filter;
    default:
        return nullptr;
    }
}

DAF_OP_FILTER_NODE* innermostOperator(DecBlock& b)
{
    return b.filterDepth >= 1 && b.filterDepth < FilterStackSize ? b.filterStack[b.filterDepth] : nullptr;
}

// A zeroed child of the given kind appended to the innermost open operator.
DAF_FILTER_NODE* appendChild(QV_DEC_CTRL* c, int32_t kind)
{
    DAF_OP_FILTER_NODE* op = innermostOperator(block(c));
    if (op == nullptr) {
        fail(c, QV_USER_ERROR, "Error: filter node outside an operator");
        return nullptr;
    }
    DAF_FILTER_NODE* child = append(c, op->count, op->children);
    if (child != nullptr)
        child->kind = kind;
    return child;
}

// The last child of the innermost open operator when it has the given kind.
DAF_FILTER_NODE* lastChild(DecBlock& b, int32_t kind)
{
    DAF_OP_FILTER_NODE* op = innermostOperator(b);
    DAF_FILTER_NODE* child = op != nullptr ? last(op->count, op->children) : nullptr;
    return child != nullptr && child->kind == kind ? child : nullptr;
}

// ---- PropFilterNode{ClassId?:id PropId:id}

DAF_PROP_FILTER_NODE* propNode(DecBlock& b)
{
    DAF_FILTER_NODE* n = lastChild(b, DAF_FN_Property);
    return n != nullptr ? &n->propNode : nullptr;
}

void dafFilter_PropFilterNode_ClassId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (DAF_PROP_FILTER_NODE* p = propNode(block(c)))
        p->hasClass = 1;
    pushId(c, [](DecBlock& b) -> DAF_RES_ID* {
        DAF_PROP_FILTER_NODE* p = propNode(b);
        return p != nullptr ? &p->classId : nullptr;
    });
}

void dafFilter_PropFilterNode_PropId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    pushId(c, [](DecBlock& b) -> DAF_RES_ID* {
        DAF_PROP_FILTER_NODE* p = propNode(b);
        return p != nullptr ? &p->propId : nullptr;
    });
}

const QV_ELEMENT PropNodeTable[] = {
    {"ClassId", QV_EL_START | QV_EL_OPTIONAL, dafFilter_PropFilterNode_ClassId_SFun, nullptr, 0},
    {"PropId", QV_EL_START, dafFilter_PropFilterNode_PropId_SFun, nullptr, 0},
};

void dafFilter_PropFilterNode_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (appendChild(c, DAF_FN_Property) != nullptr)
        push(c, PropNodeTable);
}

// ---- ValueFilterNode{SV?{V} CV?{ResId:id}}

DAF_VALUE* valueNode(QV_DEC_CTRL* c)
{
    DAF_FILTER_NODE* n = lastChild(block(c), DAF_FN_Value);
    if (n == nullptr)
        fail(c, QV_USER_ERROR, "Error: filter value outside a value node");
    return n != nullptr ? &n->value : nullptr;
}

// The only value types a filter reads; any other name leaves the type null.
const struct {
    const char* name;
    int32_t type;
} FilterTypes[] = {{"null", DAF_VT_Null},     {"URI", DAF_VT_URI},       {"string", DAF_VT_String},
                   {"bool", DAF_VT_Bool},     {"int", DAF_VT_Int},       {"unsigned", DAF_VT_Unsigned},
                   {"double", DAF_VT_Double}, {"dateTime", DAF_VT_DateTime}};

// A V under any other type (null, or a resource given by a CV inside it) is
// read as nothing.
void dafFilter_ValueFilterNode_SV_V_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_VALUE* v = valueNode(c);
    if (v == nullptr)
        return;
    switch (v->type) {
    case DAF_VT_URI:
    case DAF_VT_String:
    case DAF_VT_Bool:
    case DAF_VT_Int:
    case DAF_VT_Unsigned:
    case DAF_VT_Double:
    case DAF_VT_DateTime:
        readValueText(c, *v);
        break;
    default:
        break;
    }
}

const QV_ELEMENT FilterSVTable[] = {
    {"V", QV_EL_END, dafFilter_ValueFilterNode_SV_V_EFun, nullptr, 0},
};

// The value starts afresh with the type named by "DT" (exact letter case).
void dafFilter_ValueFilterNode_SV_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_VALUE* v = valueNode(c);
    if (v == nullptr)
        return;
    *v = DAF_VALUE{};
    const char* dt = nullptr;
    if (qv_get_attr_ptr(c, &dt, "DT") == 0 && dt != nullptr) {
        for (const auto& t : FilterTypes) {
            if (std::strcmp(dt, t.name) == 0) {
                v->type = t.type;
                break;
            }
        }
    }
    push(c, FilterSVTable);
}

DAF_RES_ID* cvResource(DecBlock& b)
{
    DAF_FILTER_NODE* n = lastChild(b, DAF_FN_Value);
    return n != nullptr && n->value.type == DAF_VT_Resource ? &n->value.v.resource : nullptr;
}

// A resource value: the value starts afresh as type resource.
void dafFilter_ValueFilterNode_CV_ResId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_VALUE* v = valueNode(c);
    if (v == nullptr)
        return;
    *v = DAF_VALUE{};
    v->type = DAF_VT_Resource;
    pushId(c, cvResource);
}

const QV_ELEMENT CVTable[] = {
    {"ResId", QV_EL_START, dafFilter_ValueFilterNode_CV_ResId_SFun, nullptr, 0},
};

void dafFilter_ValueFilterNode_CV_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, CVTable);
}

const QV_ELEMENT ValueNodeTable[] = {
    {"SV", QV_EL_START | QV_EL_OPTIONAL, dafFilter_ValueFilterNode_SV_SFun, nullptr, 0},
    {"CV", QV_EL_START | QV_EL_OPTIONAL, dafFilter_ValueFilterNode_CV_SFun, nullptr, 0},
};

void dafFilter_ValueFilterNode_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (appendChild(c, DAF_FN_Value) != nullptr)
        push(c, ValueNodeTable);
}

// ---- the node tables every operator pushes; in the join request an
// operator may hold several property nodes

const QV_ELEMENT NodeTable[] = {
    {"OpFilterNode", QV_EL_START | QV_EL_END | QV_EL_OPTIONAL, dreqGetFiltered_OpFilterNode_SEFun, nullptr, 0},
    {"PropFilterNode", QV_EL_START | QV_EL_OPTIONAL, dafFilter_PropFilterNode_SFun, nullptr, 0},
    {"ValueFilterNode", QV_EL_START | QV_EL_OPTIONAL, dafFilter_ValueFilterNode_SFun, nullptr, 0},
};

const QV_ELEMENT JoinNodeTable[] = {
    {"OpFilterNode", QV_EL_START | QV_EL_END | QV_EL_OPTIONAL, dreqGetJoinValues_OpFilterNode_SEFun, nullptr, 0},
    {"PropFilterNode", QV_EL_START | QV_EL_OPTIONAL | QV_EL_REPEAT, dafFilter_PropFilterNode_SFun, nullptr, 0},
    {"ValueFilterNode", QV_EL_START | QV_EL_OPTIONAL, dafFilter_ValueFilterNode_SFun, nullptr, 0},
};

// Operator names, matched whole and in any letter case.
const struct {
    const char* name;
    int32_t op;
} Operators[] = {{"And", DAF_OP_And},
                 {"Or", DAF_OP_Or},
                 {"Equals", DAF_OP_Equals},
                 {"LessEquals", DAF_OP_LessEquals},
                 {"Less", DAF_OP_Less},
                 {"GreaterEquals", DAF_OP_GreaterEquals},
                 {"Greater", DAF_OP_Greater},
                 {"NotEquals", DAF_OP_NotEquals},
                 {"Like", DAF_OP_Like},
                 {"Not", DAF_OP_Not},
                 {"IsNull", DAF_OP_IsNull}};

// Start tag: the root operator (depth 0) or a new operator child of the
// innermost open one, which then becomes the innermost; its operator from
// "Operator" (unknown or absent: 0). End tag (nested operators only): the
// parent is the innermost again. The root's level stays open to the end.
template <size_t N> void operatorNode(QV_DEC_CTRL* c, const QV_ELEMENT (&nodes)[N])
{
    DecBlock& b = block(c);
    if (c->reason == QV_ELEMENT_END) {
        if (b.filterDepth > 0)
            --b.filterDepth;
        return;
    }
    DAF_OP_FILTER_NODE* op = nullptr;
    if (b.filterDepth == 0) {
        DAF_FILTER_NODE* root = filterRoot(b.msg);
        if (root == nullptr) {
            fail(c, QV_USER_ERROR, "Error: filter in a message without one");
            return;
        }
        root->kind = DAF_FN_Operator;
        op = &root->opNode;
    } else {
        if (b.filterDepth + 1 >= FilterStackSize) {
            fail(c, QV_XML_NEST_TOO_DEEP, "Error: filter nested too deep");
            return;
        }
        DAF_FILTER_NODE* child = appendChild(c, DAF_FN_Operator);
        if (child == nullptr)
            return;
        op = &child->opNode;
    }
    b.filterStack[++b.filterDepth] = op;
    const char* name = nullptr;
    if (qv_get_attr_ptr(c, &name, "Operator") != 0 || name == nullptr)
        name = "";
    if (QvLogMask & QV_LOG_FLOW_MASK)
        slogc(sLogCtrl, "QV DEC: Operator: %s", name);
    for (const auto& k : Operators) {
        if (strcasecmp(name, k.name) == 0) {
            op->op = k.op;
            break;
        }
    }
    push(c, nodes);
}

} // namespace

void dreqGetFiltered_OpFilterNode_SEFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    operatorNode(c, NodeTable);
}

void dreqGetJoinValues_OpFilterNode_SEFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    operatorNode(c, JoinNodeTable);
}

} // namespace dafdec
