// Query requests of the model data message writer: extent, related and
// descendent values with their filtered twins, the descendent response, and
// the join request, with the filter trees they carry.
#include <stdexcept>

#include "Interfaces/GDA/XML/dafenc_core.h"
#include "runtime/slog.h"

namespace dafenc {

namespace {

// The operator's log line names the writer's main file.
const char* const& thisFileName = encFileName;

// Indexed by the operator code minus 1, so DAF_OP_And writes "And"; the eleven texts follow the
// operator codes in order up to IsNull.
const char* const OperatorNames[] = {"And",     "Or",        "Equals", "LessEquals", "GreaterEquals", "Less",
                                     "Greater", "NotEquals", "Like",   "Not",        "IsNull"};

void dafWriteOpFilterNode(Writer& w, const DAF_OP_FILTER_NODE& op);

// ClassId appears only when hasClass is exactly 1. PropId is always written.
void dafWritePropFilterNode(Writer& w, const DAF_PROP_FILTER_NODE& p)
{
    w.start("PropFilterNode");
    if (p.hasClass == 1)
        w.id("ClassId", p.classId);
    w.id("PropId", p.propId);
    w.end();
}

void dafWriteValueFilterNode(Writer& w, const DAF_VALUE& v)
{
    w.start("ValueFilterNode");
    // A resource value is written as a CV group that holds its ResId. Every other value type goes
    // through dafWriteSV.
    if (v.type == DAF_VT_Resource) {
        w.start("CV");
        w.id("ResId", v.v.resource);
        w.end();
    } else {
        dafWriteSV(w, v);
    }
    w.end();
}

void dafWriteOpFilterNode(Writer& w, const DAF_OP_FILTER_NODE& op)
{
    // An operator code outside And to IsNull still writes the element, with this placeholder as
    // its Operator attribute. It also logs an error line when error logging is on.
    const char* name = "Operator not specified";
    if (op.op >= DAF_OP_And && op.op <= DAF_OP_IsNull) {
        name = OperatorNames[op.op - 1];
    } else if (QvLogMask & QV_LOG_ERR_MASK) {
        slog(sLogCtrl, QV_LOG_ERR, thisFileName, __LINE__, "QV DEC: Operator not specified");
    }
    w.start("OpFilterNode", Attrs().text("Operator", name));
    // The count check runs after the start tag is written. On a throw, the opened OpFilterNode
    // stays in the output, and the exception leaves through writeClass and dafEncodeMsg to their
    // caller.
    if (op.count < 1 || op.count > 2 || op.children == nullptr)
        throw std::runtime_error("Invalid number of filter nodes for operator filter node");
    // Children are written in array order, recursing into operator nodes, so nesting depth follows
    // the tree. A child of unknown kind writes nothing but still counts toward the one or two.
    for (int32_t i = 0; i < op.count; ++i) {
        const DAF_FILTER_NODE& child = op.children[i];
        switch (child.kind) {
        case DAF_FN_Operator:
            dafWriteOpFilterNode(w, child.opNode);
            break;
        case DAF_FN_Property:
            dafWritePropFilterNode(w, child.propNode);
            break;
        case DAF_FN_Value:
            dafWriteValueFilterNode(w, child.value);
            break;
        default:
            break; // no node
        }
    }
    w.end();
}

} // namespace

// The filter of a request: written only when its root is an operator node.
void writeFilter(Writer& w, const DAF_FILTER_NODE& root)
{
    if (root.kind == DAF_FN_Operator)
        dafWriteOpFilterNode(w, root.opNode);
}

// Serves both the plain and the filtered extent class: OpReq, PropSeq, ClassId, then the filter
// only when filtered is true. writeRelated and writeDescendent below follow the same pattern.
void writeExtent(Writer& w, const char* name, const DAF_REQ_GET_EXTENT_VALUES& b, bool filtered)
{
    w.start(name);
    writeOpReq(w, b.req);
    writePropSeq(w, "PropSeq", b.propSeq);
    w.id("ClassId", b.classId);
    if (filtered)
        writeFilter(w, b.filter);
    w.end();
}

void writeRelated(Writer& w, const char* name, const DAF_REQ_GET_RELATED_VALUES& b, bool filtered)
{
    w.start(name);
    writeOpReq(w, b.req);
    writePropSeq(w, "PropSeq", b.propSeq);
    writeAssoc(w, b.assoc);
    w.id("Source", b.source);
    if (filtered)
        writeFilter(w, b.filter);
    w.end();
}

void writeDescendent(Writer& w, const char* name, const DAF_REQ_GET_DESCENDENT_VALUES& b, bool filtered)
{
    w.start(name);
    writeOpReq(w, b.req);
    writePropSeq(w, "PropSeq", b.propSeq);
    // Path and Sources are written even when their sequences are empty or null.
    writeAssocSeq(w, "Path", b.path);
    w.start("Sources");
    writeIdSeq(w, "ResId", b.sources);
    w.end();
    if (filtered)
        writeFilter(w, b.filter);
    w.end();
}

void writeDescendentResp(Writer& w, const char* name, const DAF_RESP_GET_DESCENDENT_VALUES& b)
{
    w.start(name);
    writeOpResp(w, b.resp);
    w.num("TransId", b.transId);
    writeAssocSeq(w, "Tail", b.tail);
    w.end();
}

void writeJoin(Writer& w, const DAF_JOIN& j)
{
    w.start("Join");
    // A join of neither kind writes no AssocJoin or PropJoin, but its two property lists and
    // returnAllLeft are still written. returnAllLeft is True only when the field is exactly 1.
    if (j.kind == DAF_JOIN_Association) {
        w.start("AssocJoin");
        w.id("LeftClass", j.leftClass);
        writeAssoc(w, j.assoc);
        w.end();
    } else if (j.kind == DAF_JOIN_Property) {
        w.start("PropJoin");
        w.id("LeftClass", j.leftClass);
        w.id("LeftProp", j.props.leftProp);
        w.id("RightClass", j.props.rightClass);
        w.id("RightProp", j.props.rightProp);
        w.end();
    }
    writePropSeq(w, "LeftProps", j.leftProps);
    writePropSeq(w, "RightProps", j.rightProps);
    w.flag("returnAllLeft", j.returnAllLeft == 1);
    w.end();
}

} // namespace dafenc
