// Evaluating one check script, shared by validate_row and the passes that
// evaluate many rules per row.
#pragma once

#include <string_view>

#include "data_validator/script_engine.hpp"
#include "data_validator/validation_rule.hpp"

namespace velk {

/// True when `script` answers yes in `scope`. A script that fails or does
/// not answer a yes/no prints "Warning: Script error in rule {code}: {text}"
/// to standard error and counts as no.
bool check_says_yes(ScriptEngine& engine, const ScriptScope& scope, const ValidationRule& rule,
                    std::string_view script);

}  // namespace velk
