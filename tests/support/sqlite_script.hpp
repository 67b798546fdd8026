// Runs SQL on a database file, for tests that build their own small
// databases; a failure fails the running test with SQLite's message.
#pragma once

#include <string>

namespace velk::test {

/// Opens (creating) the database at `path`, runs `sql` (any number of
/// statements) and closes it again.
void run_sql(const std::string& path, const std::string& sql);

}  // namespace velk::test
