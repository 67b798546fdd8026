// The error-summary step of the conversion (step 15). Until it is built a
// conversion ends with the cleaning log and the converted workbook.
#include "main/conversion_context.hpp"

namespace velk {

Result<void> run_error_summary_step(ConversionContext&) { return {}; }

}  // namespace velk
