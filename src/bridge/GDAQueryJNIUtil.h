// Converters of the model queries' arguments: associations and association
// paths, the joins of the join query and filter trees, from Java to the
// library's records, and an association path back into a Java sequence. They
// follow JNIUtil.h: set* fill a record (true / false), copy* empty an
// existing Java sequence and fill it; on failure one java/lang/Exception is
// pending. Sequences from Java are appended to the caller's sequence.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Interfaces/GDA/Client/GDAObject.h"

namespace HOLTAR {

using GDA::DAFQuery::Association;
using GDA::DAFQuery::AssociationSequence;
using GDA::GDAExtendedQuery::Join;
using GDA::GDAExtendedQuery::JoinSequence;
using GDA::GDAFilteredQuery::FilterNode;
using GDA::GDAFilteredQuery::FilterNodes;
using GDA::GDAFilteredQuery::OpFilterNode;
using GDA::GDAFilteredQuery::PropertyFilterNode;
using GDA::GDAFilteredQuery::ValueFilterNode;

// Filter trees deeper than this (or cyclic ones) are refused, so that a
// conversion never runs the calling thread out of stack.
constexpr int MAX_FILTER_DEPTH = 256;
// A filter level is refused when less than this is left of the thread's
// stack: room for the VM's calls into Java and its guard zones, which sit at
// the low end of a Java thread's stack.
constexpr size_t FILTER_STACK_RESERVE = 256 * 1024;

// A null type gives the all-zero identifier.
bool setAssociation(JNIEnv* env, jobject javaAssociation, Association& association);
jobject getAssociation(JNIEnv* env, const Association& association);
bool setAssociationSequence(JNIEnv* env, jobject javaAssociations, AssociationSequence& associations);
// An empty pointer counts as an empty sequence.
bool copyAssociationSequence(JNIEnv* env, jobject javaAssociations,
                             const std::shared_ptr<AssociationSequence>& associations);

// Fill the join member of join.
bool setPropertyJoin(JNIEnv* env, jobject javaJoin, Join& join);
bool setAssociationJoin(JNIEnv* env, jobject javaJoin, Join& join);
// The low 16 bits of joinType, signed, select the member: 0 association, 1 property.
bool setJoin_u(JNIEnv* env, int32_t joinType, jobject javaUnion, Join& join);
// The record keeps the whole 32-bit join type.
bool setJoin(JNIEnv* env, jobject javaJoin, Join& join);
bool setJoinSequence(JNIEnv* env, jobject javaJoins, JoinSequence& joins);

// The node kind is the low 16 bits of getType; kinds other than 1, 2 and 3
// read nothing from the node's members.
bool setFilterNode(JNIEnv* env, jobject javaNode, FilterNode& node);
bool setFilterNode_n(JNIEnv* env, jobject javaMembers, FilterNode& node, int16_t kind);
// A null getNodes leaves no children.
bool setOpFilterNode(JNIEnv* env, jobject javaNode, OpFilterNode& node);
// A null class or property id stays all-zero.
bool setPropertyFilterNode(JNIEnv* env, jobject javaNode, PropertyFilterNode& node);
bool setValueFilterNode(JNIEnv* env, jobject javaNode, ValueFilterNode& node);
bool setFilterNodes(JNIEnv* env, jobject javaNodes, FilterNodes& nodes);

} // namespace HOLTAR
