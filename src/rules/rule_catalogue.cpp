/*
 * Holds the fixed data of the nine rules and answers two look-ups over it. find_rule scans the
 * table by code, and severity_word falls back on that scan when a finding's own severity is not a
 * known word.
 */
#include "rules/rule_catalogue.h"

namespace vantel::rules {

// The codes skip VTN009, so an entry's position does not give its code. The array size is also
// part of the declaration in the header, and the two must change together.
const std::array<Rule, 9> RULES = {{
    {"VTN001", "shadow", "Method is shadowed by base class version", "warning",
     "This method is defined here but a base class version wins in the MRO. It never runs.", false},
    {"VTN002", "mro-error", "MRO computation error", "error",
     "Inconsistent method resolution order \xE2\x80\x94 C3 linearization failed.", false},
    {"VTN003", "circular-inheritance", "Circular inheritance detected", "error", "Class hierarchy contains a cycle.",
     false},
    {"VTN004", "missing-abstract", "Missing abstract method implementation", "info",
     "Concrete class does not implement a required abstract method.", true},
    {"VTN005", "super-chain-break", "Super chain broken", "info",
     "Non-terminal class in MRO does not call super() for this method.", true},
    {"VTN006", "signature-mismatch", "Override signature differs from base", "info",
     "Method override has different parameters than the base class version.", true},
    {"VTN007", "circular-import", "Circular import detected", "info", "Import cycle detected between modules.", true},
    {"VTN008", "name-collision", "Class name collision", "info",
     "Multiple classes with the same name exist in different files.", true},
    {"VTN010", "protocol-compliance", "Protocol member not implemented", "info",
     "Class explicitly inherits from a typing.Protocol but does not implement one of its members.", true},
}};

// The match is exact, so "vtn001" finds nothing. The pointer leads into RULES itself and must not
// be freed.
const Rule* find_rule(std::string_view code) {
    for (const auto& rule : RULES)
        if (rule.code == code) return &rule;
    return nullptr;
}

std::string_view severity_word(std::string_view rule, const SettingValue& severity) {
    for (std::string_view word : {"error", "warning", "info", "hint"})
        if (severity.is_string() && severity.as_string() == word) return word;
    // Reached for "off", "Error" or a number, for example: VTN001 then ranks as "warning".
    const Rule* known = find_rule(rule);
    return known ? known->default_severity : "info";
}

}  // namespace vantel::rules
