/*
 * Checks tl::optional as the records use it: compile-time traits, a constant-evaluated round trip,
 * and runtime tests of lifetime, exceptions, comparison, hashing and the monadic calls. Tracked
 * counts every construction, assignment and destruction in shared static counters.
 * OptionalLifetime zeroes the live count before each test and checks it is back to zero
 * afterwards, while startCounting clears the per-operation counts once the operands are built.
 * Table rows (kAssignCases, kRanked) drive the same checks over every empty and full combination.
 * relate and expectRelations turn integer ranks into the six expected comparison results.
 */
#include <tl/optional.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// The records hold optional scalars and stay trivially copyable.
static_assert(std::is_trivially_copyable_v<tl::optional<std::int64_t>>);
static_assert(std::is_trivially_copyable_v<tl::optional<double>>);
static_assert(std::is_trivially_copyable_v<tl::optional<bool>>);
// std::string makes the optional's destructor non-trivial, yet moving the optional still cannot
// throw.
static_assert(!std::is_trivially_destructible_v<tl::optional<std::string>>);
static_assert(std::is_nothrow_move_constructible_v<tl::optional<std::string>>);

// Copy and move follow T: a move-only T gives a move-only optional.
using UniqueInt = std::unique_ptr<int>;
static_assert(!std::is_copy_constructible_v<tl::optional<UniqueInt>>);
static_assert(!std::is_copy_assignable_v<tl::optional<UniqueInt>>);
static_assert(std::is_nothrow_move_constructible_v<tl::optional<UniqueInt>>);
static_assert(std::is_move_assignable_v<tl::optional<UniqueInt>>);

// Conversions are implicit exactly when T's are; presence never converts to bool implicitly.
static_assert(std::is_convertible_v<int, tl::optional<std::int64_t>>);
static_assert(std::is_convertible_v<tl::optional<int>, tl::optional<std::int64_t>>);
// A size_t reaches vector only through its explicit size constructor, so the optional can be built
// from it directly but never converted implicitly.
static_assert(!std::is_convertible_v<std::size_t, tl::optional<std::vector<int>>>);
static_assert(std::is_constructible_v<tl::optional<std::vector<int>>, std::size_t>);
// Presence is still tested by contextual conversion, as in the if (lhs) checks below; an
// optional<int> never passes silently as a bool argument.
static_assert(!std::is_convertible_v<tl::optional<int>, bool>);
static_assert(!std::is_default_constructible_v<tl::nullopt_t>);

// A trivially destructible and a non-trivially destructible T, both used in a
// constant expression.
struct Counter {
  constexpr explicit Counter(int start) : count(start) {}
  constexpr Counter(const Counter& other) : count(other.count) {}
  constexpr Counter& operator=(const Counter& other) {
    count = other.count;
    return *this;
  }
  // An empty but user-provided destructor makes Counter non-trivially destructible; being
  // constexpr, it can still run during constant evaluation, so optional<Counter> must handle that
  // case in a constant expression.
  constexpr ~Counter() {}
  int count;
};

// Trace: number becomes 4, then 5; map gives next = 6; reset empties number, so value_or yields
// 10; counter holds 7, copy ends with 7, and take leaves counter empty, so the last term adds 0,
// giving 6 + 10 + 7 = 23.
constexpr int constantRoundTrip() {
  tl::optional<int> number;
  number = 4;
  number.emplace(5);
  const tl::optional<int> next = number.map([](int n) { return n + 1; });
  number.reset();

  tl::optional<Counter> counter(tl::in_place, 7);
  tl::optional<Counter> copy = counter;
  copy = counter.take();
  return next.value() + number.value_or(10) + copy->count + (counter ? 100 : 0);
}
// The static_assert forces constantRoundTrip to run at compile time, so any optional operation
// that is not constexpr fails the build.
static_assert(constantRoundTrip() == 6 + 10 + 7);

// Counts what optional does to the values it holds.
struct Counts {
  int constructed = 0;
  int copied = 0;
  int moved = 0;
  int copyAssigned = 0;
  int moveAssigned = 0;
  int destroyed = 0;
  // The defaulted comparison checks all six fields, so one EXPECT_EQ compares a whole expected
  // row.
  bool operator==(const Counts&) const = default;
};

// Lets gtest print both Counts when an EXPECT_EQ on them fails.
std::ostream& operator<<(std::ostream& out, const Counts& c) {
  return out << "{constructed " << c.constructed << ", copied " << c.copied << ", moved " << c.moved
             << ", copyAssigned " << c.copyAssigned << ", moveAssigned " << c.moveAssigned
             << ", destroyed " << c.destroyed << "}";
}

// A value that records its constructions, assignments and destructions. A
// moved-from instance has id -1.
struct Tracked {
  // Shared by every Tracked; startCounting clears it so that a check sees only the operation under
  // test.
  static inline Counts counts;
  // Net number of Tracked objects alive: constructions, copies and moves add one, destruction
  // subtracts one, and assignments leave it unchanged.
  static inline int live = 0;

  explicit Tracked(int initialId) : id(initialId) {
    ++counts.constructed;
    ++live;
  }
  Tracked(const Tracked& other) : id(other.id) {
    ++counts.copied;
    ++live;
  }
  // Taking the id leaves -1 behind, so a test can tell a moved-from value from a live one.
  Tracked(Tracked&& other) noexcept : id(std::exchange(other.id, -1)) {
    ++counts.moved;
    ++live;
  }
  Tracked& operator=(const Tracked& other) {
    id = other.id;
    ++counts.copyAssigned;
    return *this;
  }
  Tracked& operator=(Tracked&& other) noexcept {
    id = std::exchange(other.id, -1);
    ++counts.moveAssigned;
    return *this;
  }
  ~Tracked() {
    ++counts.destroyed;
    --live;
  }

  int id;
};

// Every test here ends with each Tracked it made destroyed exactly once.
class OptionalLifetime : public ::testing::Test {
 protected:
  // The statics outlive each test, so the live count restarts at zero here.
  void SetUp() override { Tracked::live = 0; }
  // The test body's locals are already destroyed by now, so a nonzero count means some Tracked was
  // never destroyed or was destroyed twice.
  void TearDown() override {
    EXPECT_EQ(Tracked::live, 0) << "Tracked values leaked or destroyed twice";
  }

  // Building through tl::in_place counts one construction, which is why tests call startCounting
  // only after make.
  static tl::optional<Tracked> make(bool full, int id) {
    return full ? tl::optional<Tracked>(tl::in_place, id) : tl::optional<Tracked>();
  }
  // Starts a fresh count for the operation under test.
  static void startCounting() { Tracked::counts = {}; }
};

// What assigning an empty or full right-hand side to an empty or full
// optional does to the values.
struct AssignCase {
  const char* label;
  bool lhsFull;
  bool rhsFull;
  Counts copy;  // lhs = rhs
  Counts move;  // lhs = std::move(rhs)
  Counts bare;  // lhs = Tracked(2), or lhs = tl::nullopt for an empty rhs
};

// How the expected rows arise: an empty lhs copy- or move-constructs the new value; a full lhs
// given a full rhs assigns into its value rather than destroying and rebuilding it; a full lhs
// given an empty rhs destroys its value. In the bare case a full rhs also constructs the temporary
// Tracked(2), moves it in, then destroys the temporary.
const AssignCase kAssignCases[] = {
    {"empty = empty", false, false, {}, {}, {}},
    {"empty = value",
     false,
     true,
     {.copied = 1},
     {.moved = 1},
     {.constructed = 1, .moved = 1, .destroyed = 1}},
    {"value = empty", true, false, {.destroyed = 1}, {.destroyed = 1}, {.destroyed = 1}},
    {"value = value",
     true,
     true,
     {.copyAssigned = 1},
     {.moveAssigned = 1},
     {.constructed = 1, .moveAssigned = 1, .destroyed = 1}},
};

TEST_F(OptionalLifetime, CopyAssignmentBuildsAssignsOrDestroys) {
  // Every row uses fresh optionals that die at the end of the iteration, so the live count stays
  // balanced across rows.
  for (const AssignCase& row : kAssignCases) {
    SCOPED_TRACE(row.label);
    tl::optional<Tracked> lhs = make(row.lhsFull, 1);
    const tl::optional<Tracked> rhs = make(row.rhsFull, 2);
    // Counting starts after both operands exist, so make's constructions stay out of the expected
    // row.
    startCounting();
    lhs = rhs;
    EXPECT_EQ(Tracked::counts, row.copy);
    // ASSERT ends the test when presence is wrong, before the dereferences below run.
    ASSERT_EQ(lhs.has_value(), row.rhsFull);
    if (row.rhsFull) {
      EXPECT_EQ(lhs->id, 2);
      EXPECT_EQ(rhs->id, 2);
    }
  }
}

TEST_F(OptionalLifetime, MoveAssignmentBuildsAssignsOrDestroys) {
  for (const AssignCase& row : kAssignCases) {
    SCOPED_TRACE(row.label);
    tl::optional<Tracked> lhs = make(row.lhsFull, 1);
    tl::optional<Tracked> rhs = make(row.rhsFull, 2);
    startCounting();
    lhs = std::move(rhs);
    EXPECT_EQ(Tracked::counts, row.move);
    ASSERT_EQ(lhs.has_value(), row.rhsFull);
    if (row.rhsFull) {
      EXPECT_EQ(lhs->id, 2);
      // The moved-from optional keeps its (moved-from) value.
      ASSERT_TRUE(rhs.has_value());
      // The move leaves -1 in rhs's still-present value.
      EXPECT_EQ(rhs->id, -1);
    }
  }
}

TEST_F(OptionalLifetime, BareValueAndNulloptAssignment) {
  for (const AssignCase& row : kAssignCases) {
    SCOPED_TRACE(row.label);
    tl::optional<Tracked> lhs = make(row.lhsFull, 1);
    startCounting();
    if (row.rhsFull) {
      // The temporary is destroyed at the end of this statement, so both its construction and its
      // destruction land in row.bare.
      lhs = Tracked(2);
    } else {
      // On an empty lhs this does nothing, matching the all-zero first row.
      lhs = tl::nullopt;
    }
    EXPECT_EQ(Tracked::counts, row.bare);
    ASSERT_EQ(lhs.has_value(), row.rhsFull);
    if (row.rhsFull) {
      EXPECT_EQ(lhs->id, 2);
    }
  }
}

TEST_F(OptionalLifetime, ResetAndEmplaceDestroyTheOldValue) {
  tl::optional<Tracked> value(tl::in_place, 1);
  startCounting();
  // emplace destroys the value holding id 1 before building id 2: one construction and one
  // destruction.
  EXPECT_EQ(value.emplace(2).id, 2);
  EXPECT_EQ(Tracked::counts, (Counts{.constructed = 1, .destroyed = 1}));

  value.reset();
  EXPECT_FALSE(value.has_value());
  EXPECT_EQ(Tracked::counts.destroyed, 2);
  // Resetting an already empty optional destroys nothing, so the count stays at 2.
  value.reset();
  EXPECT_EQ(Tracked::counts.destroyed, 2);
}

TEST_F(OptionalLifetime, SwapExchangesPresenceAndValues) {
  for (const AssignCase& row : kAssignCases) {
    SCOPED_TRACE(row.label);
    tl::optional<Tracked> lhs = make(row.lhsFull, 1);
    tl::optional<Tracked> rhs = make(row.rhsFull, 2);
    // Unqualified swap finds the optional's swap by argument-dependent lookup.
    swap(lhs, rhs);
    ASSERT_EQ(lhs.has_value(), row.rhsFull);
    ASSERT_EQ(rhs.has_value(), row.lhsFull);
    if (lhs) {
      EXPECT_EQ(lhs->id, 2);
    }
    if (rhs) {
      EXPECT_EQ(rhs->id, 1);
    }
    // Swapping neither creates nor loses values: live equals the number of full sides, e.g. 1 for
    // the "empty = value" row.
    EXPECT_EQ(Tracked::live, int{row.lhsFull} + int{row.rhsFull});
  }
}

TEST_F(OptionalLifetime, TakeMovesTheValueOutAndEmpties) {
  tl::optional<Tracked> source(tl::in_place, 3);
  startCounting();
  // take moves rather than copies, so copied stays 0; source ends empty and live ends at 1, so
  // only taken's value is still alive.
  const tl::optional<Tracked> taken = source.take();
  EXPECT_FALSE(source.has_value());
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->id, 3);
  EXPECT_EQ(Tracked::counts.copied, 0);
  EXPECT_EQ(Tracked::live, 1);

  // take on an empty optional returns an empty one.
  EXPECT_FALSE(source.take().has_value());
}

// Its copy throws when asked to.
struct Brittle {
  explicit Brittle(bool failCopies) : throwOnCopy(failCopies) {}
  Brittle(const Brittle& other) : throwOnCopy(other.throwOnCopy) {
    if (throwOnCopy) throw std::runtime_error("copy refused");
  }
  Brittle& operator=(const Brittle&) = default;
  bool throwOnCopy;
};

TEST(Optional, AFailedConstructionLeavesItEmpty) {
  const tl::optional<Brittle> source(tl::in_place, true);
  tl::optional<Brittle> target;
  // The copy construction throws, and target is left empty rather than holding a partly built
  // value.
  EXPECT_THROW(target = source, std::runtime_error);
  EXPECT_FALSE(target.has_value());

  tl::optional<Brittle> full(tl::in_place, false);
  // The copy throws and full ends up empty, not holding its previous value: its old value is gone
  // even though the new one was never built.
  EXPECT_THROW(full.emplace(*source), std::runtime_error);
  EXPECT_FALSE(full.has_value());
}

TEST(Optional, ValueOfAnEmptyOptionalThrows) {
  tl::optional<std::string> empty;
  const tl::optional<std::string>& constEmpty = empty;
  // All four value() overloads (lvalue, const lvalue, rvalue, const rvalue) check presence and
  // throw when it is absent.
  EXPECT_THROW(empty.value(), tl::bad_optional_access);
  EXPECT_THROW(constEmpty.value(), tl::bad_optional_access);
  EXPECT_THROW(std::move(empty).value(), tl::bad_optional_access);
  EXPECT_THROW(std::move(constEmpty).value(), tl::bad_optional_access);

  try {
    static_cast<void>(empty.value());
    FAIL() << "value() returned";
  } catch (const std::exception& e) {
    // Caught as std::exception, then the dynamic_cast confirms the thrown object really is a
    // tl::bad_optional_access.
    EXPECT_NE(dynamic_cast<const tl::bad_optional_access*>(&e), nullptr);
    EXPECT_STREQ(e.what(), "Optional has no value");
  }
}

TEST(Optional, ValueAndValueOrOfAnRvalueMoveOut) {
  tl::optional<UniqueInt> owner(tl::in_place, new int(5));
  // On an rvalue optional, value() yields the unique_ptr as an rvalue, so it moves out; a copy
  // would not compile.
  const UniqueInt moved = std::move(owner).value();
  ASSERT_NE(moved.get(), nullptr);
  EXPECT_EQ(*moved, 5);

  owner.emplace(new int(6));
  // value_or on an rvalue likewise moves the held pointer out instead of copying it.
  const UniqueInt fromValueOr = std::move(owner).value_or(nullptr);
  ASSERT_NE(fromValueOr.get(), nullptr);
  EXPECT_EQ(*fromValueOr, 6);

  tl::optional<double> empty;
  EXPECT_EQ(empty.value_or(2), 2.0);
  EXPECT_EQ(tl::optional<double>(0.5).value_or(2), 0.5);
}

TEST(Optional, BuildsInPlaceAndFromOtherOptionals) {
  // tl::in_place forwards the braced list to vector's initializer-list constructor; below, (3,
  // 'x') reaches string's count-and-char constructor.
  const tl::optional<std::vector<int>> list(tl::in_place, {1, 2, 3});
  EXPECT_EQ(list->size(), 3u);
  const tl::optional<std::string> text(tl::in_place, 3, 'x');
  EXPECT_EQ(*text, "xxx");

  EXPECT_EQ(*tl::make_optional<std::vector<int>>({4, 5}), (std::vector<int>{4, 5}));
  EXPECT_EQ(*tl::make_optional<std::string>(2, 'y'), "yy");
  // The array argument decays, so the optional holds a const char*, not an array.
  const auto decayed = tl::make_optional("literal");
  static_assert(std::is_same_v<decltype(decayed), const tl::optional<const char*>>);

  // Converting from optional<int> keeps presence: a value is widened, and an empty source gives an
  // empty result.
  const tl::optional<std::int64_t> wide = tl::optional<int>(-7);
  EXPECT_EQ(wide, -7);
  const tl::optional<std::int64_t> wideEmpty = tl::optional<int>();
  EXPECT_FALSE(wideEmpty.has_value());

  tl::optional<std::int64_t> assigned = 1;
  assigned = tl::optional<int>();
  EXPECT_FALSE(assigned.has_value());

  // A bool built from an optional takes the value, not the presence.
  const tl::optional<bool> flag = tl::optional<int>(0);
  ASSERT_TRUE(flag.has_value());
  EXPECT_FALSE(*flag);
}

TEST(Optional, BracesResetAScalar) {
  tl::optional<std::int64_t> number = 9;
  // Empty braces reset the optional instead of assigning zero.
  number = {};
  EXPECT_FALSE(number.has_value());
}

// Ranks stand for values in the comparison tables: an empty optional ranks 0,
// below every value.
struct Ranked {
  const char* label;
  tl::optional<int> value;
  int rank;
};

// Comparing ranks as plain ints gives each expected result, e.g. empty (0) against 1 is less-than
// and not-equal.
const Ranked kRanked[] = {
    {"empty", tl::nullopt, 0},
    {"1", 1, 1},
    {"2", 2, 2},
};

// Bare values ranked as the present optionals above: each is its own rank.
const int kBareValues[] = {1, 2};

struct Relations {
  bool eq, ne, lt, le, gt, ge;
};

// Evaluates all six operators for one pair, so each can be checked against the ranks.
template <class L, class R>
Relations relate(const L& lhs, const R& rhs) {
  return {lhs == rhs, lhs != rhs, lhs<rhs, lhs <= rhs, lhs> rhs, lhs >= rhs};
}

// The expected results come from applying the same operators to the plain int ranks.
void expectRelations(const Relations& actual, int lhsRank, int rhsRank) {
  EXPECT_EQ(actual.eq, lhsRank == rhsRank);
  EXPECT_EQ(actual.ne, lhsRank != rhsRank);
  EXPECT_EQ(actual.lt, lhsRank < rhsRank);
  EXPECT_EQ(actual.le, lhsRank <= rhsRank);
  EXPECT_EQ(actual.gt, lhsRank > rhsRank);
  EXPECT_EQ(actual.ge, lhsRank >= rhsRank);
}

// Three rows give nine ordered pairs, each checked as optional<int> against optional<int> and
// against optional<long>.
TEST(OptionalCompare, AllPairsOfOptionals) {
  for (const Ranked& lhs : kRanked) {
    for (const Ranked& rhs : kRanked) {
      SCOPED_TRACE(std::string(lhs.label) + " vs " + rhs.label);
      expectRelations(relate(lhs.value, rhs.value), lhs.rank, rhs.rank);
      // Different value types compare through their values.
      const tl::optional<long> wideRhs = rhs.value;
      expectRelations(relate(lhs.value, wideRhs), lhs.rank, rhs.rank);
    }
  }
}

TEST(OptionalCompare, WithBareValuesAndNullopt) {
  for (const Ranked& opt : kRanked) {
    SCOPED_TRACE(opt.label);
    for (const int bare : kBareValues) {
      SCOPED_TRACE(bare);
      expectRelations(relate(opt.value, bare), opt.rank, bare);
      expectRelations(relate(bare, opt.value), bare, opt.rank);
    }
    // tl::nullopt ranks 0, like an empty optional: equal to empty and below any value.
    expectRelations(relate(opt.value, tl::nullopt), opt.rank, 0);
    expectRelations(relate(tl::nullopt, opt.value), 0, opt.rank);
  }
}

TEST(OptionalCompare, NaNComparesAsItDoesBare) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const tl::optional<double> a = nan;
  const tl::optional<double> b = nan;
  // With NaN only != holds; every other operator gives false.
  const Relations unordered{false, true, false, false, false, false};
  const struct {
    const char* label;
    Relations actual;
  } rows[] = {
      {"optional vs optional", relate(a, b)},
      {"optional vs bare", relate(a, nan)},
      {"bare vs optional", relate(nan, b)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(row.actual.eq, unordered.eq);
    EXPECT_EQ(row.actual.ne, unordered.ne);
    EXPECT_EQ(row.actual.lt, unordered.lt);
    EXPECT_EQ(row.actual.le, unordered.le);
    EXPECT_EQ(row.actual.gt, unordered.gt);
    EXPECT_EQ(row.actual.ge, unordered.ge);
  }
  // Presence still orders: empty before a NaN.
  EXPECT_LT(tl::optional<double>(), a);
}

TEST(Optional, HashesLikeItsValue) {
  EXPECT_EQ(std::hash<tl::optional<std::int64_t>>{}(std::int64_t{42}),
            std::hash<std::int64_t>{}(42));
  EXPECT_EQ(std::hash<tl::optional<std::string>>{}(std::string("abc")),
            std::hash<std::string>{}("abc"));
  // An empty optional hashes to 0.
  EXPECT_EQ(std::hash<tl::optional<std::int64_t>>{}(tl::nullopt), 0u);

  // The duplicate 1 and the duplicate nullopt collapse, leaving {1, nullopt, 2}.
  const std::unordered_set<tl::optional<int>> seen = {1, tl::nullopt, 1, tl::nullopt, 2};
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen.count(tl::nullopt), 1u);
}

// Counts its calls, so tests see whether an empty optional skipped it.
struct CallCount {
  int calls = 0;
  auto halve() {
    // The lambda captures this, so calls accumulate on the one CallCount across every lambda halve
    // returns; odd inputs give an empty result.
    return [this](int n) {
      ++calls;
      return n % 2 == 0 ? tl::optional<int>(n / 2) : tl::nullopt;
    };
  }
};

TEST(OptionalMonadic, MapWrapsTheResult) {
  int calls = 0;
  auto scale = [&calls](int n) {
    ++calls;
    return n * 2.5;
  };
  const auto mapped = tl::optional<int>(4).map(scale);
  static_assert(std::is_same_v<decltype(mapped), const tl::optional<double>>);
  // 4 * 2.5 = 10.0; the empty optional below skips scale, so calls stays at 1.
  EXPECT_EQ(mapped, 10.0);
  EXPECT_FALSE(tl::optional<int>().map(scale).has_value());
  EXPECT_EQ(calls, 1);

  // A void function gives optional<monostate>, present when it ran.
  auto record = [&calls](int) { ++calls; };
  const auto ran = tl::optional<int>(1).map(record);
  static_assert(std::is_same_v<decltype(ran), const tl::optional<tl::monostate>>);
  EXPECT_TRUE(ran.has_value());
  EXPECT_FALSE(tl::optional<int>().map(record).has_value());
  EXPECT_EQ(calls, 2);
}

TEST(OptionalMonadic, MapPassesTheValueByItsCategory) {
  // An rvalue optional hands its value over as an rvalue.
  tl::optional<UniqueInt> owner(tl::in_place, new int(8));
  // The lambda takes UniqueInt by value, so the parameter is move-constructed from the held
  // pointer; owner stays present but now holds null.
  const auto read = std::move(owner).map([](UniqueInt p) { return *p; });
  EXPECT_EQ(read, 8);
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->get(), nullptr);

  // An lvalue optional lends its value: the function may change it.
  tl::optional<std::string> text = std::string("ab");
  // The lambda's result is discarded; only the change to the held string matters.
  text.map([](std::string& s) { s += "c"; });
  EXPECT_EQ(text, std::string("abc"));

  // A function returning a reference gives a copy of what it refers to.
  const auto first = text.map([](const std::string& s) -> const char& { return s.front(); });
  static_assert(std::is_same_v<decltype(first), const tl::optional<char>>);
  EXPECT_EQ(first, 'a');
}

TEST(OptionalMonadic, AndThenChainsUntilAStepIsEmpty) {
  CallCount counter;
  const struct {
    const char* label;
    tl::optional<int> start;
    tl::optional<int> result;
    int calls;
  } rows[] = {
      {"both steps succeed", 12, 3, 2},
      {"second step fails", 6, tl::nullopt, 2},
      {"first step fails", 5, tl::nullopt, 1},
      {"empty start", tl::nullopt, tl::nullopt, 0},
  };
  // Trace: 12 halves to 6 and then to 3 in two calls; 6 gives 3, then the odd 3 gives empty after
  // two calls; 5 is odd, so the first call returns empty and the second and_then skips its
  // function; an empty start calls nothing.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Resets the shared counter so that each row's calls are counted alone.
    counter.calls = 0;
    EXPECT_EQ(row.start.and_then(counter.halve()).and_then(counter.halve()), row.result);
    EXPECT_EQ(counter.calls, row.calls);
  }
}

TEST(OptionalMonadic, OrElseCallsOnlyWhenEmpty) {
  int calls = 0;
  auto fallback = [&calls] {
    ++calls;
    return tl::optional<int>(7);
  };
  auto sideEffect = [&calls] { ++calls; };

  // A full optional yields its own value and calls neither function.
  EXPECT_EQ(tl::optional<int>(3).or_else(fallback), 3);
  EXPECT_EQ(tl::optional<int>(3).or_else(sideEffect), 3);
  EXPECT_EQ(calls, 0);

  EXPECT_EQ(tl::optional<int>().or_else(fallback), 7);
  // A function returning void runs for its side effect, and the result stays empty.
  EXPECT_FALSE(tl::optional<int>().or_else(sideEffect).has_value());
  EXPECT_EQ(calls, 2);

  // On an rvalue the value moves into the result.
  tl::optional<UniqueInt> owner(tl::in_place, new int(4));
  // owner is full, so the lambda never runs and the unique_ptr moves into kept.
  const tl::optional<UniqueInt> kept = std::move(owner).or_else([] { return tl::nullopt; });
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(**kept, 4);
}

TEST(OptionalMonadic, MapOrFallsBackWithoutCalling) {
  int calls = 0;
  auto length = [&calls](const std::string& s) {
    ++calls;
    return s.size();
  };
  const std::size_t unknown = 99;
  // map_or returns the function's result type itself, not an optional.
  static_assert(
      std::is_same_v<decltype(tl::optional<std::string>().map_or(length, unknown)), std::size_t>);

  EXPECT_EQ(tl::optional<std::string>("four").map_or(length, unknown), 4u);
  // On an empty optional the fallback 99 is returned and length is not called.
  EXPECT_EQ(tl::optional<std::string>().map_or(length, unknown), 99u);
  EXPECT_EQ(calls, 1);
}

struct Call {
  std::string id;
  int intervals = 0;
  int doubled() const { return 2 * intervals; }
  // Zero or negative intervals give an empty result, which stops and_then.
  tl::optional<int> positive() const {
    return intervals > 0 ? tl::optional<int>(intervals) : tl::nullopt;
  }
};
// A derived type with no members of its own, showing that base-class member pointers apply to it.
struct LongCall : Call {};

// Pointers to members apply as std::invoke applies them: to the value, a class derived from
// theirs, what a pointer points to, what a reference_wrapper refers to.
TEST(OptionalMonadic, PointersToMembersApplyAsInvokeApplies) {
  Call call{"c-1", 3};
  LongCall longCall;
  longCall.intervals = 5;

  EXPECT_EQ(tl::optional<Call>(call).map(&Call::intervals), 3);
  EXPECT_EQ(tl::optional<Call>(call).map(&Call::doubled), 6);
  EXPECT_EQ(tl::optional<LongCall>(longCall).map(&Call::doubled), 10);
  // With a pointer inside, the member is read from the pointee.
  EXPECT_EQ(tl::optional<Call*>(&call).map(&Call::intervals), 3);
  EXPECT_EQ(tl::optional<const Call*>(&call).map(&Call::doubled), 6);
  EXPECT_EQ(tl::optional<std::reference_wrapper<Call>>(std::ref(call)).map(&Call::doubled), 6);
  EXPECT_EQ(tl::optional<std::reference_wrapper<const Call>>(std::cref(call)).map(&Call::id),
            std::string("c-1"));
  EXPECT_EQ(tl::optional<Call>(call).and_then(&Call::positive), 3);
  // With intervals at 0, positive returns empty, so and_then yields empty.
  EXPECT_EQ(tl::optional<Call>(Call{"c-2", 0}).and_then(&Call::positive), tl::nullopt);
  EXPECT_EQ(tl::optional<Call>(call).map_or(&Call::doubled, 0), 6);
  // The optional is empty, so the member pointer is never applied and no pointer is dereferenced.
  EXPECT_FALSE(tl::optional<Call*>().map(&Call::intervals).has_value());

  // Through an lvalue the member is lent (it may be changed); an rvalue's member moves out.
  tl::optional<Call> held = call;
  held.map([](Call& c) { c.intervals = 7; });
  EXPECT_EQ(held.map(&Call::intervals), 7);
  using Owned = std::pair<UniqueInt, int>;
  tl::optional<Owned> owned(tl::in_place, new int(9), 1);
  // The rvalue optional hands over its pair as an rvalue, so first moves out and owned keeps a
  // pair whose pointer is null.
  const tl::optional<UniqueInt> taken = std::move(owned).map(&Owned::first);
  EXPECT_EQ(**taken, 9);
  EXPECT_EQ(owned->first, nullptr);
}

}  // namespace
