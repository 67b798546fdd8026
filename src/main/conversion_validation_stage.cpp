// The validation stage of the conversion (steps 8, 10 and 11). Until it is
// built a conversion runs with an empty error list: every row gets the error
// count 0, no message and no colour.
#include "main/conversion_context.hpp"

namespace velk {

Result<void> prepare_validation_stage(ConversionContext&) { return {}; }

Result<void> run_validation_stage(ConversionContext&) { return {}; }

void mark_validation_errors(ConversionContext&) {}

}  // namespace velk
