// tl::optional for builds that find no installed tl-optional.
//
// Follows tl-optional's documented interface: an optional value with the
// standard optional's members plus the monadic map, and_then, or_else, map_or
// and take. It holds value types only (there is no optional<T&>). Copy, move
// and destruction stay trivial whenever T's are, so optional<std::int64_t>
// is trivially copyable.
//
//   tl::optional<std::int64_t> bytes = 10;
//   std::int64_t doubled = bytes.map([](std::int64_t b) { return 2 * b; }).value_or(0);
#ifndef TL_OPTIONAL_HPP
#define TL_OPTIONAL_HPP

#include <compare>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <type_traits>
#include <utility>

// What optional takes from <memory> (construct_at, destroy_at, addressof) and <functional>
// (hash's primary template): libstdc++ declares them apart from the rest of those headers, whose
// smart pointers, atomics, std::function and hash tables would more than double the compile time
// of a header that only holds optional members. Other libraries give the whole headers.
#if defined(__GLIBCXX__) && __has_include(<bits/stl_construct.h>) && \
    __has_include(<bits/functional_hash.h>)
#include <bits/functional_hash.h>
#include <bits/stl_construct.h>
#else
#include <functional>
#include <memory>
#endif

namespace tl {

// Shared with tl-expected: whichever header comes first defines these.
#ifndef TL_MONOSTATE_INPLACE_MUTEX
#define TL_MONOSTATE_INPLACE_MUTEX
// An empty value type: what map() wraps when its function returns void.
class monostate {};

// The tag type that selects the constructors building the value from arguments.
struct in_place_t {
  explicit in_place_t() = default;
};
// The tag itself: optional<T>(in_place, args...) builds T(args...) inside.
static constexpr in_place_t in_place{};
#endif

// The type of `nullopt`. It has no default constructor, so `opt = {}` resets
// an optional instead of being ambiguous.
struct nullopt_t {
  struct construct_tag {};
  constexpr explicit nullopt_t(construct_tag) noexcept {}
};

// Stands for "no value": constructs, assigns and compares as an empty optional.
inline constexpr nullopt_t nullopt{nullopt_t::construct_tag{}};

// Thrown by `optional::value()` on an empty optional; `what()` is "Optional has no value".
// Kept visible so that it is caught across shared library boundaries.
class
#if defined(__GNUC__)
    __attribute__((visibility("default")))
#endif
    bad_optional_access : public std::exception {
 public:
  const char* what() const noexcept override { return "Optional has no value"; }
};

template <class T>
class optional;

namespace detail {

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<optional<T>> = true;

// T can be built from some form of optional<U>: a converting constructor from
// optional<U> would then compete with T's own conversion, so it steps aside.
// A bool is built from an optional only through its explicit operator bool,
// which never applies implicitly, so bool keeps the converting constructors.
template <class T, class U>
inline constexpr bool converts_from_optional =
    !std::is_same_v<std::remove_cv_t<T>, bool> &&
    (std::is_constructible_v<T, optional<U>&> || std::is_constructible_v<T, const optional<U>&> ||
     std::is_constructible_v<T, optional<U>&&> || std::is_constructible_v<T, const optional<U>&&> ||
     std::is_convertible_v<optional<U>&, T> || std::is_convertible_v<const optional<U>&, T> ||
     std::is_convertible_v<optional<U>&&, T> || std::is_convertible_v<const optional<U>&&, T>);

template <class T, class U>
inline constexpr bool assigns_from_optional =
    std::is_assignable_v<T&, optional<U>&> || std::is_assignable_v<T&, const optional<U>&> ||
    std::is_assignable_v<T&, optional<U>&&> || std::is_assignable_v<T&, const optional<U>&&>;

template <class Member>
struct member_class;
template <class M, class C>
struct member_class<M C::*> {
  using type = C;
};

// The object a pointer to a member of C applies to, as std::invoke finds it: `value` itself
// (or a C it derives from), what a pointer-like `value` points to, or what a
// std::reference_wrapper refers to (the one of the three without operator*).
template <class C, class V>
constexpr decltype(auto) member_object(V&& value) {
  if constexpr (std::is_base_of_v<C, std::remove_cvref_t<V>>) {
    return std::forward<V>(value);
  } else if constexpr (requires { *std::forward<V>(value); }) {
    return *std::forward<V>(value);
  } else {
    return value.get();
  }
}

// std::invoke(f, value), so that map, and_then and map_or take pointers to members too.
template <class F, class V>
constexpr decltype(auto) invoke(F&& f, V&& value) {
  using Member = std::remove_cvref_t<F>;
  if constexpr (!std::is_member_pointer_v<Member>) {
    return std::forward<F>(f)(std::forward<V>(value));
  } else {
    using C = typename member_class<Member>::type;
    if constexpr (std::is_member_function_pointer_v<Member>) {
      return (detail::member_object<C>(std::forward<V>(value)).*f)();
    } else {
      return detail::member_object<C>(std::forward<V>(value)).*f;
    }
  }
}

// The value lives in a union beside the presence flag. Two versions, because
// the destructor must stay trivial (not merely empty) when T's is.
template <class T, bool = std::is_trivially_destructible_v<T>>
class optional_storage {
 public:
  constexpr optional_storage() noexcept : empty_() {}
  template <class... Args>
  constexpr explicit optional_storage(in_place_t, Args&&... args)
      : value_(std::forward<Args>(args)...), has_value_(true) {}

 protected:
  struct empty_byte {};
  union {
    empty_byte empty_;
    T value_;
  };
  bool has_value_ = false;
};

template <class T>
class optional_storage<T, false> {
 public:
  constexpr optional_storage() noexcept : empty_() {}
  template <class... Args>
  constexpr explicit optional_storage(in_place_t, Args&&... args)
      : value_(std::forward<Args>(args)...), has_value_(true) {}
  constexpr ~optional_storage() {
    if (has_value_) std::destroy_at(std::addressof(value_));
  }

 protected:
  struct empty_byte {};
  union {
    empty_byte empty_;
    T value_;
  };
  bool has_value_ = false;
};

// The operations every layer below builds on. has_value, operator* and reset
// are the public members of optional; the rest is for the layers.
template <class T>
class optional_base : public optional_storage<T> {
 public:
  using optional_storage<T>::optional_storage;

  // True when a value is held.
  constexpr bool has_value() const noexcept { return this->has_value_; }

  // The held value, without a check: only valid when `has_value()`.
  constexpr T& operator*() & noexcept { return this->value_; }
  constexpr const T& operator*() const& noexcept { return this->value_; }
  constexpr T&& operator*() && noexcept { return std::move(this->value_); }
  constexpr const T&& operator*() const&& noexcept { return std::move(this->value_); }

  // Destroys the value if there is one; the optional is empty afterwards.
  constexpr void reset() noexcept {
    if (this->has_value_) {
      std::destroy_at(std::addressof(this->value_));
      this->has_value_ = false;
    }
  }

 protected:
  // Only on an empty optional.
  template <class... Args>
  constexpr void construct(Args&&... args) {
    std::construct_at(std::addressof(this->value_), std::forward<Args>(args)...);
    this->has_value_ = true;
  }

  // Only on an empty optional. `other` is any optional, possibly of another type.
  template <class Other>
  constexpr void construct_from(Other&& other) {
    if (other.has_value()) construct(*std::forward<Other>(other));
  }

  // Value to value when both hold one; otherwise builds or destroys ours.
  template <class Other>
  constexpr void assign_from(Other&& other) {
    if (!other.has_value()) {
      reset();
    } else if (this->has_value_) {
      this->value_ = *std::forward<Other>(other);
    } else {
      construct(*std::forward<Other>(other));
    }
  }
};

// One layer per special member: the `true` version keeps the compiler's
// trivial member, the `false` version writes it, constrained so that the
// member is deleted when T lacks what it needs.
template <class T, bool = std::is_trivially_copy_constructible_v<T>>
class optional_copy_base : public optional_base<T> {
 public:
  using optional_base<T>::optional_base;
};

template <class T>
class optional_copy_base<T, false> : public optional_base<T> {
 public:
  using optional_base<T>::optional_base;
  optional_copy_base() = default;
  constexpr optional_copy_base(
      const optional_copy_base& other) requires std::is_copy_constructible_v<T> {
    this->construct_from(other);
  }
  optional_copy_base(optional_copy_base&&) = default;
  optional_copy_base& operator=(const optional_copy_base&) = default;
  optional_copy_base& operator=(optional_copy_base&&) = default;
};

template <class T, bool = std::is_trivially_move_constructible_v<T>>
class optional_move_base : public optional_copy_base<T> {
 public:
  using optional_copy_base<T>::optional_copy_base;
};

template <class T>
class optional_move_base<T, false> : public optional_copy_base<T> {
 public:
  using optional_copy_base<T>::optional_copy_base;
  optional_move_base() = default;
  optional_move_base(const optional_move_base&) = default;
  constexpr optional_move_base(optional_move_base&& other) noexcept(
      std::is_nothrow_move_constructible_v<T>) requires std::is_move_constructible_v<T> {
    this->construct_from(std::move(other));
  }
  optional_move_base& operator=(const optional_move_base&) = default;
  optional_move_base& operator=(optional_move_base&&) = default;
};

template <class T,
          bool = std::is_trivially_copy_assignable_v<T>&&
              std::is_trivially_copy_constructible_v<T>&& std::is_trivially_destructible_v<T>>
class optional_copy_assign_base : public optional_move_base<T> {
 public:
  using optional_move_base<T>::optional_move_base;
};

template <class T>
class optional_copy_assign_base<T, false> : public optional_move_base<T> {
 public:
  using optional_move_base<T>::optional_move_base;
  optional_copy_assign_base() = default;
  optional_copy_assign_base(const optional_copy_assign_base&) = default;
  optional_copy_assign_base(optional_copy_assign_base&&) = default;
  constexpr optional_copy_assign_base& operator=(const optional_copy_assign_base& other) requires(
      std::is_copy_constructible_v<T>&& std::is_copy_assignable_v<T>) {
    this->assign_from(other);
    return *this;
  }
  optional_copy_assign_base& operator=(optional_copy_assign_base&&) = default;
};

template <class T,
          bool = std::is_trivially_move_assignable_v<T>&&
              std::is_trivially_move_constructible_v<T>&& std::is_trivially_destructible_v<T>>
class optional_move_assign_base : public optional_copy_assign_base<T> {
 public:
  using optional_copy_assign_base<T>::optional_copy_assign_base;
};

template <class T>
class optional_move_assign_base<T, false> : public optional_copy_assign_base<T> {
 public:
  using optional_copy_assign_base<T>::optional_copy_assign_base;
  optional_move_assign_base() = default;
  optional_move_assign_base(const optional_move_assign_base&) = default;
  optional_move_assign_base(optional_move_assign_base&&) = default;
  optional_move_assign_base& operator=(const optional_move_assign_base&) = default;
  constexpr optional_move_assign_base& operator=(optional_move_assign_base&& other) noexcept(
      std::is_nothrow_move_assignable_v<T>&& std::is_nothrow_move_constructible_v<
          T>) requires(std::is_move_constructible_v<T>&& std::is_move_assignable_v<T>) {
    this->assign_from(std::move(other));
    return *this;
  }
};

}  // namespace detail

// An optional value of type T: either a T or nothing. Reading the value of an
// empty optional through `value()` throws `bad_optional_access`; `operator*`
// and `operator->` do not check.
template <class T>
class optional : public detail::optional_move_assign_base<T> {
  static_assert(std::is_object_v<T> && !std::is_array_v<T> && std::is_destructible_v<T>,
                "optional holds value types only");
  static_assert(!std::is_same_v<std::remove_cv_t<T>, in_place_t> &&
                    !std::is_same_v<std::remove_cv_t<T>, nullopt_t>,
                "optional cannot hold a tag type");

  using base = detail::optional_move_assign_base<T>;

 public:
  using value_type = T;

  // Empty.
  constexpr optional() noexcept = default;
  // Empty.
  constexpr optional(nullopt_t) noexcept {}
  // Copies or moves the value along with its presence; the moved-from
  // optional keeps a moved-from value.
  constexpr optional(const optional&) = default;
  constexpr optional(optional&&) = default;

  // Holds a T built from `args`.
  template <class... Args>
  requires std::is_constructible_v<T, Args...>
  constexpr explicit optional(in_place_t, Args&&... args)
      : base(in_place, std::forward<Args>(args)...) {}
  template <class U, class... Args>
  requires std::is_constructible_v < T, std::initializer_list<U>
  &, Args... >
         constexpr explicit optional(in_place_t, std::initializer_list<U> list, Args&&... args)
      : base(in_place, list, std::forward<Args>(args)...) {}

  // Holds a T built from `u`; implicit when U converts to T implicitly.
  template <class U = T>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, in_place_t> &&
           !std::is_same_v<std::remove_cvref_t<U>, optional> &&
           !(std::is_same_v<std::remove_cv_t<T>, bool> &&
             detail::is_optional<
                 std::remove_cvref_t<U>>)) constexpr explicit(!std::is_convertible_v<U&&, T>)
      optional(U&& u)
      : base(in_place, std::forward<U>(u)) {}

  // Holds a T converted from `other`'s value, or is empty when `other` is.
  template <class U>
  requires(
      std::is_constructible_v<T, const U&> &&
      !detail::converts_from_optional<T, U>) constexpr explicit(!std::is_convertible_v<const U&, T>)
      optional(const optional<U>& other) {
    this->construct_from(other);
  }
  template <class U>
  requires(std::is_constructible_v<T, U&&> &&
           !detail::converts_from_optional<T, U>) constexpr explicit(!std::is_convertible_v<U&&, T>)
      optional(optional<U>&& other) {
    this->construct_from(std::move(other));
  }

  ~optional() = default;

  // Empties the optional.
  constexpr optional& operator=(nullopt_t) noexcept {
    this->reset();
    return *this;
  }
  // Copies or moves presence and value; assigns value to value when both
  // hold one, otherwise constructs or destroys this one's value.
  constexpr optional& operator=(const optional&) = default;
  constexpr optional& operator=(optional&&) = default;

  // Assigns `u` to the held value, or builds a T from it when empty. For a
  // scalar T, `opt = {}` empties the optional instead of storing zero.
  template <class U = T>
  requires(!std::is_same_v<std::remove_cvref_t<U>, optional> &&
           !(std::is_scalar_v<T> &&
             std::is_same_v<T, std::decay_t<U>>)&&std::is_constructible_v<T, U> &&
           std::is_assignable_v<T&, U>) constexpr optional&
  operator=(U&& u) {
    if (this->has_value()) {
      **this = std::forward<U>(u);
    } else {
      this->construct(std::forward<U>(u));
    }
    return *this;
  }

  // Takes `other`'s presence and converted value.
  template <class U>
  requires(std::is_constructible_v<T, const U&>&& std::is_assignable_v<T&, const U&> &&
           !detail::converts_from_optional<T, U> &&
           !detail::assigns_from_optional<T, U>) constexpr optional&
  operator=(const optional<U>& other) {
    this->assign_from(other);
    return *this;
  }
  template <class U>
  requires(std::is_constructible_v<T, U>&& std::is_assignable_v<T&, U> &&
           !detail::converts_from_optional<T, U> &&
           !detail::assigns_from_optional<T, U>) constexpr optional&
  operator=(optional<U>&& other) {
    this->assign_from(std::move(other));
    return *this;
  }

  // Destroys any held value, then holds a T built from `args`; returns it.
  template <class... Args>
  requires std::is_constructible_v<T, Args...>
  constexpr T& emplace(Args&&... args) {
    this->reset();
    this->construct(std::forward<Args>(args)...);
    return **this;
  }
  template <class U, class... Args>
  requires std::is_constructible_v < T, std::initializer_list<U>
  &, Args... > constexpr T& emplace(std::initializer_list<U> list, Args&&... args) {
    this->reset();
    this->construct(list, std::forward<Args>(args)...);
    return **this;
  }

  // Exchanges presence and values with `other`.
  constexpr void swap(optional& other) noexcept(
      std::is_nothrow_move_constructible_v<T>&& std::is_nothrow_swappable_v<T>) {
    if (this->has_value() && other.has_value()) {
      using std::swap;
      swap(**this, *other);
    } else if (this->has_value()) {
      other.construct(std::move(**this));
      this->reset();
    } else if (other.has_value()) {
      this->construct(std::move(*other));
      other.reset();
    }
  }

  // Pointer to the held value, without a check: only valid when `has_value()`.
  constexpr T* operator->() noexcept { return std::addressof(**this); }
  constexpr const T* operator->() const noexcept { return std::addressof(**this); }

  // True when a value is held.
  constexpr explicit operator bool() const noexcept { return this->has_value(); }

  // The held value. Throws `bad_optional_access` when empty.
  constexpr T& value() & { return checked_value(*this); }
  constexpr const T& value() const& { return checked_value(*this); }
  constexpr T&& value() && { return checked_value(std::move(*this)); }
  constexpr const T&& value() const&& { return checked_value(std::move(*this)); }

  // The held value, or `fallback` converted to T when empty.
  template <class U>
  constexpr T value_or(U&& fallback) const& {
    return value_or_impl(*this, std::forward<U>(fallback));
  }
  template <class U>
  constexpr T value_or(U&& fallback) && {
    return value_or_impl(std::move(*this), std::forward<U>(fallback));
  }

  // `f(value)` wrapped in an optional, or an empty optional when this one is
  // empty. A function returning void gives `optional<monostate>`; one
  // returning a reference gives an optional holding a copy.
  template <class F>
  constexpr auto map(F&& f) & {
    return map_impl(*this, std::forward<F>(f));
  }
  template <class F>
  constexpr auto map(F&& f) const& {
    return map_impl(*this, std::forward<F>(f));
  }
  template <class F>
  constexpr auto map(F&& f) && {
    return map_impl(std::move(*this), std::forward<F>(f));
  }
  template <class F>
  constexpr auto map(F&& f) const&& {
    return map_impl(std::move(*this), std::forward<F>(f));
  }

  // `f(value)`, which must return an optional, or an empty optional of that
  // type when this one is empty.
  template <class F>
  constexpr auto and_then(F&& f) & {
    return and_then_impl(*this, std::forward<F>(f));
  }
  template <class F>
  constexpr auto and_then(F&& f) const& {
    return and_then_impl(*this, std::forward<F>(f));
  }
  template <class F>
  constexpr auto and_then(F&& f) && {
    return and_then_impl(std::move(*this), std::forward<F>(f));
  }
  template <class F>
  constexpr auto and_then(F&& f) const&& {
    return and_then_impl(std::move(*this), std::forward<F>(f));
  }

  // A copy (or, on an rvalue, the moved value) of this optional when it holds
  // a value. Otherwise calls `f()`: its result is returned, or, when `f`
  // returns void, an empty optional.
  template <class F>
  constexpr optional or_else(F&& f) const& {
    return or_else_impl(*this, std::forward<F>(f));
  }
  template <class F>
  constexpr optional or_else(F&& f) && {
    return or_else_impl(std::move(*this), std::forward<F>(f));
  }

  // `f(value)` when a value is held, otherwise `fallback`; both converted to
  // the decayed type of `fallback`.
  template <class F, class U>
  constexpr std::decay_t<U> map_or(F&& f, U&& fallback) & {
    return map_or_impl(*this, std::forward<F>(f), std::forward<U>(fallback));
  }
  template <class F, class U>
  constexpr std::decay_t<U> map_or(F&& f, U&& fallback) const& {
    return map_or_impl(*this, std::forward<F>(f), std::forward<U>(fallback));
  }
  template <class F, class U>
  constexpr std::decay_t<U> map_or(F&& f, U&& fallback) && {
    return map_or_impl(std::move(*this), std::forward<F>(f), std::forward<U>(fallback));
  }
  template <class F, class U>
  constexpr std::decay_t<U> map_or(F&& f, U&& fallback) const&& {
    return map_or_impl(std::move(*this), std::forward<F>(f), std::forward<U>(fallback));
  }

  // Moves this optional's contents into the result and leaves this one empty.
  constexpr optional take() {
    optional taken = std::move(*this);
    this->reset();
    return taken;
  }

 private:
  // The helpers below take the optional as `self` so that each member's
  // four ref-qualified overloads share one body.
  template <class Self>
  static constexpr auto&& checked_value(Self&& self) {
    if (!self.has_value()) throw bad_optional_access();
    return *std::forward<Self>(self);
  }

  template <class Self, class U>
  static constexpr T value_or_impl(Self&& self, U&& fallback) {
    static_assert(std::is_convertible_v<U&&, T>, "value_or: the fallback must convert to T");
    if (self.has_value()) return *std::forward<Self>(self);
    return static_cast<T>(std::forward<U>(fallback));
  }

  template <class Self, class F>
  static constexpr auto map_impl(Self&& self, F&& f) {
    using result = std::invoke_result_t<F, decltype(*std::forward<Self>(self))>;
    if constexpr (std::is_void_v<result>) {
      if (!self.has_value()) return optional<monostate>();
      detail::invoke(std::forward<F>(f), *std::forward<Self>(self));
      return optional<monostate>(monostate());
    } else {
      using mapped = optional<std::remove_cvref_t<result>>;
      if (!self.has_value()) return mapped();
      return mapped(in_place, detail::invoke(std::forward<F>(f), *std::forward<Self>(self)));
    }
  }

  template <class Self, class F>
  static constexpr auto and_then_impl(Self&& self, F&& f) {
    using result =
        std::remove_cvref_t<std::invoke_result_t<F, decltype(*std::forward<Self>(self))>>;
    static_assert(detail::is_optional<result>, "and_then: the function must return an optional");
    if (!self.has_value()) return result();
    return detail::invoke(std::forward<F>(f), *std::forward<Self>(self));
  }

  template <class Self, class F>
  static constexpr optional or_else_impl(Self&& self, F&& f) {
    if (self.has_value()) return std::forward<Self>(self);
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
      std::forward<F>(f)();
      return nullopt;
    } else {
      return std::forward<F>(f)();
    }
  }

  template <class Self, class F, class U>
  static constexpr std::decay_t<U> map_or_impl(Self&& self, F&& f, U&& fallback) {
    if (self.has_value()) return detail::invoke(std::forward<F>(f), *std::forward<Self>(self));
    return std::forward<U>(fallback);
  }
};

template <class T>
optional(T) -> optional<T>;

// Exchanges presence and values of `lhs` and `rhs`.
template <class T>
requires(std::is_move_constructible_v<T>&& std::is_swappable_v<T>) constexpr void swap(
    optional<T>& lhs, optional<T>& rhs) noexcept(noexcept(lhs.swap(rhs))) {
  lhs.swap(rhs);
}

// An optional holding the decayed `value`.
template <class U>
constexpr optional<std::decay_t<U>> make_optional(U&& value) {
  return optional<std::decay_t<U>>(std::forward<U>(value));
}
// An optional holding a T built from `args`.
template <class T, class... Args>
constexpr optional<T> make_optional(Args&&... args) {
  return optional<T>(in_place, std::forward<Args>(args)...);
}
template <class T, class U, class... Args>
constexpr optional<T> make_optional(std::initializer_list<U> list, Args&&... args) {
  return optional<T>(in_place, list, std::forward<Args>(args)...);
}

// Comparisons of two optionals: equal when both are empty or both hold equal
// values; an empty optional orders before every value. Each operator uses the
// same operator of the values, so a NaN compares as it does bare.

// Equal when both are empty, or both hold values that compare equal.
template <class T, class U>
constexpr bool operator==(const optional<T>& lhs, const optional<U>& rhs) {
  if (lhs.has_value() != rhs.has_value()) return false;
  return !lhs.has_value() || *lhs == *rhs;
}
template <class T, class U>
constexpr bool operator!=(const optional<T>& lhs, const optional<U>& rhs) {
  if (lhs.has_value() != rhs.has_value()) return true;
  return lhs.has_value() && *lhs != *rhs;
}
// Orders an empty optional before every value, and values by their own operator.
template <class T, class U>
constexpr bool operator<(const optional<T>& lhs, const optional<U>& rhs) {
  if (!rhs.has_value()) return false;
  return !lhs.has_value() || *lhs < *rhs;
}
template <class T, class U>
constexpr bool operator<=(const optional<T>& lhs, const optional<U>& rhs) {
  if (!lhs.has_value()) return true;
  return rhs.has_value() && *lhs <= *rhs;
}
template <class T, class U>
constexpr bool operator>(const optional<T>& lhs, const optional<U>& rhs) {
  if (!lhs.has_value()) return false;
  return !rhs.has_value() || *lhs > *rhs;
}
template <class T, class U>
constexpr bool operator>=(const optional<T>& lhs, const optional<U>& rhs) {
  if (!rhs.has_value()) return true;
  return lhs.has_value() && *lhs >= *rhs;
}

// An optional equals `nullopt` when it is empty and orders after it when it
// holds a value (both operand orders, through the rewritten operators).
template <class T>
constexpr bool operator==(const optional<T>& opt, nullopt_t) noexcept {
  return !opt.has_value();
}
template <class T>
constexpr std::strong_ordering operator<=>(const optional<T>& opt, nullopt_t) noexcept {
  return opt.has_value() <=> false;
}

namespace detail {
// A bare value on the other side of a comparison: not an optional, not nullopt.
template <class U>
concept bare_value =
    !is_optional<std::remove_cvref_t<U>> && !std::is_same_v<std::remove_cvref_t<U>, nullopt_t>;
}  // namespace detail

// Compares with a bare value: an empty optional is unequal to and orders
// before every value; otherwise the values compare by their own operator.
template <class T, detail::bare_value U>
constexpr bool operator==(const optional<T>& opt, const U& value) {
  return opt.has_value() && *opt == value;
}
template <class T, detail::bare_value U>
constexpr bool operator==(const U& value, const optional<T>& opt) {
  return opt.has_value() && value == *opt;
}
template <class T, detail::bare_value U>
constexpr bool operator!=(const optional<T>& opt, const U& value) {
  return !opt.has_value() || *opt != value;
}
template <class T, detail::bare_value U>
constexpr bool operator!=(const U& value, const optional<T>& opt) {
  return !opt.has_value() || value != *opt;
}
template <class T, detail::bare_value U>
constexpr bool operator<(const optional<T>& opt, const U& value) {
  return !opt.has_value() || *opt < value;
}
template <class T, detail::bare_value U>
constexpr bool operator<(const U& value, const optional<T>& opt) {
  return opt.has_value() && value < *opt;
}
template <class T, detail::bare_value U>
constexpr bool operator<=(const optional<T>& opt, const U& value) {
  return !opt.has_value() || *opt <= value;
}
template <class T, detail::bare_value U>
constexpr bool operator<=(const U& value, const optional<T>& opt) {
  return opt.has_value() && value <= *opt;
}
template <class T, detail::bare_value U>
constexpr bool operator>(const optional<T>& opt, const U& value) {
  return opt.has_value() && *opt > value;
}
template <class T, detail::bare_value U>
constexpr bool operator>(const U& value, const optional<T>& opt) {
  return !opt.has_value() || value > *opt;
}
template <class T, detail::bare_value U>
constexpr bool operator>=(const optional<T>& opt, const U& value) {
  return opt.has_value() && *opt >= value;
}
template <class T, detail::bare_value U>
constexpr bool operator>=(const U& value, const optional<T>& opt) {
  return !opt.has_value() || value >= *opt;
}

}  // namespace tl

namespace std {
// Hashes the held value as std::hash of T does; an empty optional hashes to 0.
template <class T>
struct hash<tl::optional<T>> {
  std::size_t operator()(const tl::optional<T>& opt) const {
    return opt.has_value() ? std::hash<std::remove_const_t<T>>()(*opt) : 0;
  }
};
}  // namespace std

#endif  // TL_OPTIONAL_HPP
