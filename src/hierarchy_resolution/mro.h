// Method resolution order by C3 linearization, computed from base lists
// alone (no Python runtime is asked).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hierarchy_resolution/class_info.h"
#include "platform/failure.h"

namespace vantel::hierarchy_resolution {

// Class names, most specific first; the class itself leads and every name
// occurs once. Nothing is appended implicitly: `object` appears only where a
// record lists it as a base.
using MroChain = std::vector<std::string>;

// The hierarchy as compute_mro sees it: the base names of a class in header
// order, or nullptr when there is no record for it. A record without bases
// and a missing record both make a one-element chain. Returned pointers must
// stay valid until compute_mro returns; the hierarchy is only read.
//
// The hierarchy builder can hand over its map of class-info records with a
// lambda returning &record.bases, without copying anything.
using BasesLookup = std::function<const std::vector<std::string>*(std::string_view class_name)>;

// The plain form: class name to base names.
using BasesMap = std::unordered_map<std::string, std::vector<std::string>>;

// Both failures carry FailureKind::MroFailure; callers that must tell them
// apart catch the concrete type.
class MroError : public Failure {
public:
    explicit MroError(std::string message) : Failure(FailureKind::MroFailure, std::move(message)) {}
};

// "Circular inheritance detected: {name}", naming the first class met again
// on the path from the class being linearized.
class CircularInheritance : public MroError {
public:
    using MroError::MroError;
};

// "Inconsistent MRO: cannot linearize {'A', 'B'}": the names still left when
// no head qualified, each as Python's repr of a str, in order of first
// appearance among the remaining sequences.
class InconsistentMro : public MroError {
public:
    using MroError::MroError;
};

// Throws CircularInheritance or InconsistentMro. Runs in time and memory
// bounded by the reachable hierarchy: no native recursion (a 10,000-deep
// chain is fine), and each ancestor is linearized once per call however many
// paths reach it, with its chain freed as soon as its last heir has used it.
MroChain compute_mro(std::string_view class_name, const BasesLookup& bases_of);
MroChain compute_mro(std::string_view class_name, const BasesMap& hierarchy);
// Over a hierarchy map as the builder made it, each record's `bases`.
MroChain compute_mro(std::string_view class_name, const HierarchyMap& hierarchy);

// The C3 merge: repeatedly takes the first head (in sequence order) that is
// in no sequence's tail. Throws InconsistentMro when none qualifies.
MroChain merge(std::vector<std::vector<std::string>> sequences);

}  // namespace vantel::hierarchy_resolution
