// ConversionContext: everything one conversion carries from step to step,
// and the stages that the frame calls with it.
//
// The frame (conversion.cpp) runs the steps in their fixed order and calls
// the stage functions below at their places. Each stage lives in a source
// file of its own beside the frame: conversion_validation_stage.cpp,
// conversion_red_list_step.cpp and conversion_error_summary_step.cpp.
#pragma once

#include <iosfwd>
#include <memory>

#include "common/result.hpp"
#include "main/app_handle.hpp"
#include "main/conversion/conversion_arguments.hpp"
#include "main/conversion/conversion_rows.hpp"
#include "main/conversion/conversion_state.hpp"

namespace velk {

class DataValidator;

struct ConversionContext {
  ConversionContext(AppHandle& app, const ConversionArguments& args, std::ostream& console);
  ~ConversionContext();
  ConversionContext(const ConversionContext&) = delete;
  ConversionContext& operator=(const ConversionContext&) = delete;

  AppHandle& app;                  ///< resources, cache folder, events
  const ConversionArguments& args; ///< as the page sent them
  std::ostream& console;           ///< the conversion's console lines
  ConversionPaths paths;           ///< the three output files
  const unsigned threads;          ///< threads of the parallel stages (the core state's)

  InputHeaders headers;            ///< from step 7
  ConversionRows rows;             ///< from step 9: validated and working copies
  ValidationOutcome validation;    ///< errors, row messages, cell colours (steps 10-11)

  /// The validation engine, set up at step 8 and used at step 10.
  std::unique_ptr<DataValidator> validator;
};

// ---- the stages, in the order of the steps ----------------------------------

/// Step 8: sets up the validation engine and loads the rules, the reference
/// data and the dataset information. Runs also when validation is skipped.
Result<void> prepare_validation_stage(ConversionContext& context);

/// Step 10: validates the validated copies and repairs the working copies,
/// filling `context.validation.errors`.
Result<void> run_validation_stage(ConversionContext& context);

/// Step 11: turns the error list into row messages and cell colours, and
/// groups it for the error summary; then drops it.
void mark_validation_errors(ConversionContext& context);

/// Step 12: the red-list check of the working copies.
Result<void> run_red_list_step(ConversionContext& context);

/// Step 15: writes the error-summary workbook of the groups that step 11
/// made; runs after the converted workbook has been saved.
Result<void> run_error_summary_step(ConversionContext& context);

}  // namespace velk
