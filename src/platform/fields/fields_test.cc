#include "platform/fields/fields.h"

#include <gtest/gtest.h>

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
  EXPECT_FALSE(IsEmpty(std::array<uint8_t, 32>()));
  EXPECT_FALSE(IsEmpty(Inner{}));
}

}  // namespace
}  // namespace vorla::fields
