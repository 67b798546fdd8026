// Result<T>: a value or one error text.
//
// Every fallible step in velk_converter returns its value or the text of its
// first failure; the text is what the user (or the page) finally sees, so it
// is carried unchanged from where it was made to where it is shown.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace velk {

/// The text of a failure, exactly as it is to be shown.
struct Error {
  std::string text;
};

/// Makes an Error from a text: `return fail("Input file is empty");`
inline Error fail(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  /// The error text; only valid when !ok().
  const std::string& error() const { return std::get<1>(state_).text; }
  Error take_error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.text)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }
  Error take_error() && { return Error{std::move(error_)}; }

 private:
  std::string error_;
  bool failed_ = false;
};

/// Propagates a failure: `VELK_TRY(step());` returns the step's error from
/// the enclosing function, which must itself return some Result.
#define VELK_TRY(expr)                                          \
  do {                                                          \
    auto velk_try_result_ = (expr);                             \
    if (!velk_try_result_.ok())                                 \
      return std::move(velk_try_result_).take_error();          \
  } while (0)

}  // namespace velk
