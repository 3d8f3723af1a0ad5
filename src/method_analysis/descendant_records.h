// What the descendant walk reports about the classes below a root class.
#pragma once

#include <string>
#include <vector>

#include "platform/ordered_map.h"

namespace vantel::method_analysis {

// A production descendant that defines a method.
struct DescendantRecord {
    std::string class_name;
    std::string file;
    bool calls_super_same_name = false;
};

// A descendant defined in a test file.
struct TestDescendantRecord {
    std::string class_name;
    std::string file;
    int line = 0;
};

// Method name to the descendants that define it, in walk order.
using DescendantMethodMap = OrderedMap<std::vector<DescendantRecord>>;
using TestDescendantMap = OrderedMap<std::vector<TestDescendantRecord>>;

}  // namespace vantel::method_analysis
