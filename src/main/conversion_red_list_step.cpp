// The red-list step of the conversion (step 12). Until it is built no row is
// red-listed unless its "レッドデータ確認種" came from the mapping.
#include "main/conversion_context.hpp"

namespace velk {

Result<void> run_red_list_step(ConversionContext&) { return {}; }

}  // namespace velk
