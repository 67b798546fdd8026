// resource_generator: turns the reviewable sources in resources/ into the
// binary reference data that resource_sealer then seals.
//
//   resource_generator initial-db OUT SCHEMA.sql [TABLE=FILE.tsv ...] [FILE.sql ...]
//   resource_generator workbook OUT.xlsx SHEET=FILE.tsv [SHEET=FILE.tsv ...]
//   resource_generator error-summary-template OUT.xlsx LAYOUT.json
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "error_summary_template.hpp"
#include "initial_db.hpp"
#include "tsv.hpp"
#include "workbook.hpp"

namespace {

using namespace velk::tools;

// "NAME=PATH" -> {NAME, PATH}.
std::pair<std::string, std::string> split_assignment(const std::string& arg) {
  // The text is split at the first '=': "a=b=c" gives {a, "b=c"}. The name must not be empty, but
  // the path may be: "=x" is refused and "a=" gives {a, ""}.
  const std::size_t equals = arg.find('=');
  if (equals == std::string::npos || equals == 0) {
    throw SourceError("expected NAME=PATH, got \"" + arg + "\"");
  }
  return {arg.substr(0, equals), arg.substr(equals + 1)};
}

// Exit status 2 marks a usage error; main answers 1 for a failed build.
int usage() {
  std::cerr << "usage: resource_generator initial-db OUT SCHEMA.sql [TABLE=FILE.tsv ...] "
               "[FILE.sql ...]\n"
               "       resource_generator workbook OUT.xlsx SHEET=FILE.tsv ...\n"
               "       resource_generator error-summary-template OUT.xlsx LAYOUT.json\n";
  return 2;
}

int generate(const std::vector<std::string>& args) {
  // Every command needs at least a command name, OUT and one more argument, so "workbook OUT" with
  // no sheets gets the usage text.
  if (args.size() < 3) return usage();
  const std::string& command = args[0];
  const std::string& out = args[1];
  if (command == "initial-db") {
    std::vector<TableSource> tables;
    std::vector<std::filesystem::path> sql_files;
    // After SCHEMA.sql, an argument containing '=' is a table source and any other is an SQL file;
    // the SQL files keep their order, so an SQL file path containing '=' is read as a table.
    for (std::size_t i = 3; i < args.size(); ++i) {
      if (args[i].find('=') == std::string::npos) {
        sql_files.emplace_back(args[i]);
      } else {
        auto [table, path] = split_assignment(args[i]);
        tables.push_back({table, path});
      }
    }
    build_initial_db(out, args[2], tables, sql_files);
  } else if (command == "workbook") {
    std::vector<SheetSource> sheets;
    for (std::size_t i = 2; i < args.size(); ++i) {
      auto [name, path] = split_assignment(args[i]);
      sheets.push_back({name, path});
    }
    build_workbook(out, sheets);
  } else if (command == "error-summary-template" && args.size() == 3) {
    build_error_summary_template(out, args[2]);
  } else {
    return usage();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // argv[0], the program name, is dropped.
    return generate(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    // SourceError, filesystem and SQLite failures all end here as one message and status 1.
    std::cerr << "resource_generator: " << error.what() << '\n';
    return 1;
  }
}
