// Errors as values. An Error is either empty (no error) or shares one immutable
// error value; two Errors are the same error when they share that value, and a
// caller can recover the concrete value type with as<T>(). Thread-safe to copy.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace platform {

class ErrorValue {
 public:
  virtual ~ErrorValue() = default;
  virtual std::string text() const = 0;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::shared_ptr<const ErrorValue> value) : value_(std::move(value)) {}

  // A new error with the given text, distinct from every other error.
  static Error fromText(std::string text);

  explicit operator bool() const { return value_ != nullptr; }
  std::string text() const { return value_ ? value_->text() : std::string(); }
  // Its text up to the first line break: an error's text may go on to quote a
  // whole answer, where one line is wanted.
  std::string firstLine() const {
    std::string line = text();
    return line.substr(0, line.find('\n'));
  }
  // Identity: true when both share the same error value.
  bool is(const Error& other) const { return value_ != nullptr && value_ == other.value_; }
  template <class T>
  const T* as() const {
    return dynamic_cast<const T*>(value_.get());
  }

 private:
  std::shared_ptr<const ErrorValue> value_;
};

// A value or an error, never both.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error error) : error_(std::move(error)) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  const Error& error() const { return error_; }

 private:
  std::optional<T> value_;
  Error error_;
};

}  // namespace platform
