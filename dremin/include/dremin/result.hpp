// The one failure shape of the shell's edges: `Result<T>` holds a value or an `Error`, and
// `Status` (a `Result<void>`) says only whether an operation succeeded. The members follow the
// spelling of std::expected (has_value, value, error, value_or, and_then, transform,
// transform_error), so the type can give way to it once every supported compiler has it.
#pragma once

#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace dremin {

struct Error {
  std::string message;
};

// The success of an operation that yields nothing: `return Done{};` in a function returning
// Status.
struct Done {};

template <typename T>
class Result;

using Status = Result<void>;

namespace result_detail {

template <typename R>
struct is_result : std::false_type {};
template <typename T>
struct is_result<Result<T>> : std::true_type {};

// The Result that `f(args...)` returns; and_then requires one.
template <typename F, typename... Args>
using chained_t = std::remove_cvref_t<std::invoke_result_t<F, Args...>>;

// The Result of transform: the function's value wrapped, or Status for a function without one.
template <typename F, typename... Args>
using transformed_t = Result<std::remove_cv_t<std::invoke_result_t<F, Args...>>>;

// transform_error's function gives an Error; a bare text would be taken for a value.
inline Error as_error(Error error) {
  return error;
}

}  // namespace result_detail

template <typename T>
class [[nodiscard]] Result {
  static_assert(!std::is_reference_v<T> && !std::is_same_v<std::remove_cv_t<T>, Error>);

 public:
  using value_type = T;

  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  [[nodiscard]] bool has_value() const noexcept { return state_.index() == 0; }
  [[nodiscard]] bool ok() const noexcept { return has_value(); }
  explicit operator bool() const noexcept { return has_value(); }

  [[nodiscard]] T& value() & { return std::get<0>(state_); }
  [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
  [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  [[nodiscard]] const Error& error() const& { return std::get<1>(state_); }
  [[nodiscard]] Error&& error() && { return std::get<1>(std::move(state_)); }

  template <typename U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }
  template <typename U>
  T value_or(U&& fallback) && {
    return has_value() ? std::move(*this).value() : static_cast<T>(std::forward<U>(fallback));
  }

  // f(value) -> Result<U>; an error passes through untouched.
  template <typename F>
  auto and_then(F&& f) & {
    return and_then_of(*this, std::forward<F>(f));
  }
  template <typename F>
  auto and_then(F&& f) const& {
    return and_then_of(*this, std::forward<F>(f));
  }
  template <typename F>
  auto and_then(F&& f) && {
    return and_then_of(std::move(*this), std::forward<F>(f));
  }

  // f(value) -> U (or nothing, giving a Status); an error passes through untouched.
  template <typename F>
  auto transform(F&& f) & {
    return transform_of(*this, std::forward<F>(f));
  }
  template <typename F>
  auto transform(F&& f) const& {
    return transform_of(*this, std::forward<F>(f));
  }
  template <typename F>
  auto transform(F&& f) && {
    return transform_of(std::move(*this), std::forward<F>(f));
  }

  // f(error) -> Error; a value passes through untouched.
  template <typename F>
  Result transform_error(F&& f) const& {
    if (has_value()) return *this;
    return Result(result_detail::as_error(std::invoke(std::forward<F>(f), error())));
  }
  template <typename F>
  Result transform_error(F&& f) && {
    if (has_value()) return std::move(*this);
    return Result(
        result_detail::as_error(std::invoke(std::forward<F>(f), std::move(*this).error())));
  }

 private:
  template <typename Self, typename F>
  static auto and_then_of(Self&& self, F&& f) {
    using Next = result_detail::chained_t<F, decltype(std::forward<Self>(self).value())>;
    static_assert(result_detail::is_result<Next>::value,
                  "and_then needs a function giving a Result");
    if (!self.has_value()) return Next(std::forward<Self>(self).error());
    return std::invoke(std::forward<F>(f), std::forward<Self>(self).value());
  }

  template <typename Self, typename F>
  static auto transform_of(Self&& self, F&& f) {
    using Next = result_detail::transformed_t<F, decltype(std::forward<Self>(self).value())>;
    if (!self.has_value()) return Next(std::forward<Self>(self).error());
    if constexpr (std::is_void_v<typename Next::value_type>) {
      std::invoke(std::forward<F>(f), std::forward<Self>(self).value());
      return Next();
    } else {
      return Next(std::invoke(std::forward<F>(f), std::forward<Self>(self).value()));
    }
  }

  std::variant<T, Error> state_;
};

// Success or an error, and nothing else.
template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Done /*done*/) {}                           // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error)) {}  // NOLINT

  [[nodiscard]] bool has_value() const noexcept { return !error_.has_value(); }
  [[nodiscard]] bool ok() const noexcept { return has_value(); }
  explicit operator bool() const noexcept { return has_value(); }

  void value() const {
    if (error_) throw std::bad_variant_access();
  }

  // Asking a success for its error is a caller's fault, as with std::expected.
  [[nodiscard]] const Error& error() const& {
    if (!error_) throw std::bad_variant_access();
    return *error_;
  }
  [[nodiscard]] Error&& error() && {
    if (!error_) throw std::bad_variant_access();
    return std::move(*error_);
  }

  // f() -> Result<U>; an error passes through untouched.
  template <typename F>
  auto and_then(F&& f) const& {
    using Next = result_detail::chained_t<F>;
    static_assert(result_detail::is_result<Next>::value,
                  "and_then needs a function giving a Result");
    if (error_) return Next(*error_);
    return std::invoke(std::forward<F>(f));
  }
  template <typename F>
  auto and_then(F&& f) && {
    using Next = result_detail::chained_t<F>;
    static_assert(result_detail::is_result<Next>::value,
                  "and_then needs a function giving a Result");
    if (error_) return Next(std::move(*error_));
    return std::invoke(std::forward<F>(f));
  }

  // f() -> U (or nothing); an error passes through untouched.
  template <typename F>
  auto transform(F&& f) const {
    using Next = result_detail::transformed_t<F>;
    if (error_) return Next(*error_);
    if constexpr (std::is_void_v<typename Next::value_type>) {
      std::invoke(std::forward<F>(f));
      return Next();
    } else {
      return Next(std::invoke(std::forward<F>(f)));
    }
  }

  // f(error) -> Error; success passes through untouched.
  template <typename F>
  Result transform_error(F&& f) const {
    if (!error_) return {};
    return Result(result_detail::as_error(std::invoke(std::forward<F>(f), *error_)));
  }

 private:
  std::optional<Error> error_;
};

}  // namespace dremin
