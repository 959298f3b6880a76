/*
 * Exercises field tables on small records, then the flattening of embedded records into one list
 * of leaves with at most one winner per name. The FieldsOf functions are the input: TableOf finds
 * them by argument-dependent lookup, so they sit in the same namespace as their records. The
 * layout tests depend on the declaration order of the fields, since they check leaves and winners
 * by index.
 */
#include "platform/fields/fields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "platform/fields/layout.h"

namespace vorla::fields {
namespace {

struct Inner {
  int64_t A = 0;
};
constexpr auto FieldsOf(const Inner*) { return Table(F("a", &Inner::A)); }

struct Outer {
  Inner In;
  std::optional<std::vector<int>> List;
  bool Flag = false;
};
constexpr auto FieldsOf(const Outer*) {
  return Table(Embed(&Outer::In), F("list", &Outer::List, kOmitEmpty),
               F("Flag", &Outer::Flag, kDeclaredName));
}

TEST(FieldsTest, TableDescribesFieldsInOrder) {
  static_assert(Record<Outer> && Record<Inner> && !Record<int>);
  std::vector<std::string_view> names;
  ForEach(TableOf<Outer>, [&](const auto& f) { names.push_back(f.name); });
  EXPECT_EQ(names, (std::vector<std::string_view>{"", "list", "Flag"}));
  EXPECT_TRUE(std::get<0>(TableOf<Outer>.fields).embedded());
  EXPECT_FALSE(std::get<2>(TableOf<Outer>.fields).explicitKey());
  EXPECT_EQ(std::get<0>(TableOf<Inner>.fields).name, "a");
  Outer o;
  // of() returns a reference into the record it is given, so the write lands in o.In.
  std::get<0>(TableOf<Outer>.fields).of(o).A = 7;
  EXPECT_EQ(o.In.A, 7);
}

TEST(FieldsTest, EmptinessRule) {
  EXPECT_TRUE(IsEmpty(false));
  EXPECT_FALSE(IsEmpty(true));
  EXPECT_TRUE(IsEmpty(uint64_t{0}));
  EXPECT_TRUE(IsEmpty(0.0));
  EXPECT_TRUE(IsEmpty(std::string()));
  EXPECT_TRUE(IsEmpty(std::optional<std::vector<int>>()));
  EXPECT_TRUE(IsEmpty(std::optional<std::vector<int>>(std::vector<int>{})));
  EXPECT_FALSE(IsEmpty(std::optional<std::vector<int>>(std::vector<int>{1})));
  EXPECT_FALSE(IsEmpty(std::optional<int>(0)));  // a present value is never empty
  EXPECT_TRUE(IsEmpty(std::array<uint8_t, 0>()));
  // A fixed array is empty by its length, not its content: 32 zero bytes still count as present.
  EXPECT_FALSE(IsEmpty(std::array<uint8_t, 32>()));
  EXPECT_FALSE(IsEmpty(Inner{}));
}

// Name clashes through embedding. Depth 0: Top.v. Depth 1 (Left, Right): Left.y, Left.t,
// Left.u (declared name), Right.t, Right.u, Right.v (declared name). Depth 2 (Deep): x, y.
struct Deep {
  int64_t X = 0, Y = 0;
};
constexpr auto FieldsOf(const Deep*) { return Table(F("x", &Deep::X), F("y", &Deep::Y)); }
struct Left {
  Deep D;
  int64_t Y = 0, T = 0, U = 0;
};
constexpr auto FieldsOf(const Left*) {
  return Table(Embed(&Left::D), F("y", &Left::Y), F("t", &Left::T),
               F("u", &Left::U, kDeclaredName));
}
struct Right {
  int64_t T = 0, U = 0, V = 0;
};
constexpr auto FieldsOf(const Right*) {
  return Table(F("t", &Right::T), F("u", &Right::U), F("v", &Right::V, kDeclaredName));
}
struct Top {
  Left L;
  // Optional, so the leaves of Right may have no storage; the last test relies on that.
  std::optional<Right> R;
  int64_t V = 0;
};
constexpr auto FieldsOf(const Top*) {
  return Table(Embed(&Top::L), Embed(&Top::R), F("v", &Top::V));
}

TEST(LayoutTest, ShallowestThenExplicitKeyWinsAndTiesDropOut) {
  using L = Layout<Top>;
  std::vector<std::string_view> all;
  std::vector<size_t> depths;
  // Leaves come in declaration order with embedded records expanded in place: Deep gives 0 and 1,
  // Left's own fields 2 to 4, Right 5 to 7, and Top.v is 8.
  for (const LeafInfo& leaf : L::kLeaves) {
    all.push_back(leaf.name);
    depths.push_back(leaf.depth);
  }
  EXPECT_EQ(all, (std::vector<std::string_view>{"x", "y", "y", "t", "u", "t", "u", "v", "v"}));
  EXPECT_EQ(depths, (std::vector<size_t>{2, 2, 1, 1, 1, 1, 1, 1, 0}));
  // x alone; y at depth 1 over depth 2; the two t tie; the explicit u beats the declared one;
  // v at depth 0.
  EXPECT_EQ(std::vector<std::string_view>(L::kNames.begin(), L::kNames.end()),
            (std::vector<std::string_view>{"x", "y", "u", "v"}));
  // Winners are indices into kLeaves, in the order of kNames: 2 is Left.y, 6 is Right.u, 8 is
  // Top.v.
  EXPECT_EQ(std::vector<size_t>(L::kWinners.begin(), L::kWinners.end()),
            (std::vector<size_t>{0, 2, 6, 8}));
  // Under an optional embedded record a leaf may be left out.
  EXPECT_FALSE(L::kLeaves[2].omittable);
  EXPECT_TRUE(L::kLeaves[6].omittable);
}

TEST(LayoutTest, LeavesUnderAnAbsentOptionalRecord) {
  using U = Layout<Top>::Winner<2>;  // Right.u
  Top t;
  // get reports the missing Right as null, while make creates it on the way to the leaf, after
  // which get gives the member's address.
  EXPECT_EQ(U::get(t), nullptr);
  U::make(t) = 5;
  ASSERT_TRUE(t.R.has_value());
  EXPECT_EQ(t.R->U, 5);
  EXPECT_EQ(U::get(t), &t.R->U);
  using X = Layout<Top>::Winner<0>;  // Left.D.x
  // No optional lies on this path, so make reaches a member that already exists.
  X::make(t) = 3;
  EXPECT_EQ(t.L.D.X, 3);
}

}  // namespace
}  // namespace vorla::fields
