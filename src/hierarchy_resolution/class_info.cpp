#include "hierarchy_resolution/class_info.h"

#include <algorithm>

namespace vantel::hierarchy_resolution {

bool ClassInfo::defines(std::string_view method) const {
    return std::find(methods.begin(), methods.end(), method) != methods.end();
}

bool ClassInfo::calls_super_same_name(std::string_view method) const {
    return std::find(methods_calling_super_same_name.begin(), methods_calling_super_same_name.end(), method) !=
           methods_calling_super_same_name.end();
}

}  // namespace vantel::hierarchy_resolution
