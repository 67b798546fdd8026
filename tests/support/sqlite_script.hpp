// Runs SQL on a database file, for tests that build their own small
// databases; a failure fails the running test with SQLite's message.
#pragma once

#include <string>
#include <vector>

namespace velk::test {

/// Opens (creating) the database at `path`, runs `sql` (any number of
/// statements) and closes it again.
void run_sql(const std::string& path, const std::string& sql);

/// The names of the standard column catalogue in the rules database at
/// `path`, in catalogue order (empty when it cannot be read).
std::vector<std::string> catalogue_column_names(const std::string& path);

}  // namespace velk::test
