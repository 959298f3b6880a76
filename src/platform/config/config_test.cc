#include "platform/config/config.h"

#include <gtest/gtest.h>

#include "testing/matchers.h"

namespace vorla::config {
namespace {

using errors::IsOk;

// A flag value type that does not derive from cli::Value, so Var has to adapt it. Set takes any
// text as it is, which is why "debug" reads back in lower case below.
struct Level {
  std::string name = "WARN";
  std::string String() const { return name; }
  Status Set(std::string_view text) {
    name = text;
    return errors::Ok();
  }
  std::string Type() const { return "[DEBUG,INFO,WARN,ERROR]"; }
};

TEST(RegistryTest, ReadsFlagsByKeyWithoutRegardToCase) {
  cli::FlagSet fs("test");
  fs.String("staking.faucet.address", "", "");
  fs.String("signer", "file", "");
  fs.Int64("staking.total_supply", 10000000000, "");
  fs.Int("retries", -1, "");
  fs.Uint32("signer.ledger.index", 7, "");
  fs.Bool("debug.dont_blame_vorla", true, "");
  fs.Bool("force", false, "");
  fs.StringToString("modules", {{"a", "1"}}, "");
  fs.Var(Level{}, "log.level", "");
  Registry r;
  r.BindFlagSet(fs);

  EXPECT_EQ(r.GetString("signer"), "file");
  EXPECT_EQ(r.GetString("SIGNER"), "file");
  EXPECT_EQ(r.GetString("staking.faucet.address"), "");
  EXPECT_EQ(r.GetString("staking.total_supply"), "10000000000");
  EXPECT_EQ(r.GetString("force"), "false");
  EXPECT_EQ(r.GetString("Log.Level"), "WARN");
  EXPECT_EQ(r.GetInt64("staking.total_supply"), 10000000000);
  EXPECT_EQ(r.GetInt64("Staking.Total_Supply"), 10000000000);
  EXPECT_EQ(r.GetInt64("retries"), -1);
  EXPECT_EQ(r.GetInt64("signer.ledger.index"), 7);
  // "file" is not an integer, so the read falls back to 0; the boolean read of the same flag falls
  // back to false.
  EXPECT_EQ(r.GetInt64("signer"), 0);
  EXPECT_TRUE(r.GetBool("debug.dont_blame_vorla"));
  EXPECT_FALSE(r.GetBool("force"));
  EXPECT_FALSE(r.GetBool("signer"));
  EXPECT_EQ(r.GetStringMap("modules"), (std::map<std::string, std::string>{{"a", "1"}}));
  // Neither this flag nor "signer" holds a StringToStringValue, so both read as an empty map.
  EXPECT_TRUE(r.GetStringMap("log.level").empty());
  EXPECT_TRUE(r.GetStringMap("signer").empty());

  // Values given on the command line replace the defaults.
  ASSERT_THAT(fs.Parse(std::vector<std::string>{"--staking.total_supply=0x10", "--force",
                                                "--log.level", "debug", "--modules", "x=1,y=2"}),
              IsOk());
  // The registry holds the flag and not a copy of its value, so the parsed value shows at once.
  // The flag prints decimal, so "0x10" reads as 16 in both forms.
  EXPECT_EQ(r.GetInt64("staking.total_supply"), 16);
  EXPECT_EQ(r.GetString("staking.total_supply"), "16");
  EXPECT_TRUE(r.GetBool("force"));
  EXPECT_EQ(r.GetString("log.level"), "debug");
  // The default pair a=1 is gone because the first Set replaces the default instead of adding to
  // it.
  EXPECT_EQ(r.GetStringMap("modules"),
            (std::map<std::string, std::string>{{"x", "1"}, {"y", "2"}}));
}

// Lookup matches whole keys. A parent such as "log", a cut-off name such as "log.leve" and a child
// such as "modules.default" all miss, even though the bound map has an entry named "default".
TEST(RegistryTest, UnboundKeysAndKeysBelowBoundOnesReadEmpty) {
  cli::FlagSet fs("test");
  fs.Var(Level{}, "log.level", "");
  fs.StringToString("modules", {{"default", "INFO"}}, "");
  Registry r;
  r.BindFlagSet(fs);
  for (const char* key : {"datadir", "log", "log.level.default", "log.level.x.y", "modules.default",
                          "log.leve", ""}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(r.IsBound(key));
    EXPECT_EQ(r.GetString(key), "");
    EXPECT_EQ(r.GetInt64(key), 0);
    EXPECT_FALSE(r.GetBool(key));
    EXPECT_TRUE(r.GetStringMap(key).empty());
  }
}

TEST(RegistryTest, RebindingReplaces) {
  cli::FlagSet common("common");
  common.Var(Level{"WARN"}, "log.level", "");
  common.String("log.file", "", "");
  cli::FlagSet root("root");
  // Folds to the same key as the flag in `common`, so binding `root` second takes the key over.
  // "log.file" has no counterpart in `root` and keeps its binding.
  root.Var(Level{"INFO"}, "LOG.LEVEL", "");
  Registry r;
  r.BindFlagSet(common);
  r.BindFlagSet(root);
  EXPECT_EQ(r.GetString("log.level"), "INFO");
  EXPECT_TRUE(r.IsBound("log.file"));

  // The replaced flag no longer feeds the key.
  ASSERT_THAT(common.Parse(std::vector<std::string>{"--log.level=ERROR"}), IsOk());
  EXPECT_EQ(r.GetString("log.level"), "INFO");
  // The flag is set under the name it was declared with, then read through the lower-case key.
  ASSERT_THAT(root.Parse(std::vector<std::string>{"--LOG.LEVEL=DEBUG"}), IsOk());
  EXPECT_EQ(r.GetString("log.level"), "DEBUG");
}

// The binding stays in the process's registry after this test, so the key is one that no other
// test here uses. The registry shares ownership of the flag, which therefore outlives `fs`.
TEST(RegistryTest, GlobalIsOneRegistry) {
  cli::FlagSet fs("test");
  fs.String("config.test.key", "v", "");
  BindFlagSet(fs);
  EXPECT_EQ(&Global(), &Global());
  EXPECT_EQ(GetString("config.test.key"), "v");
  EXPECT_EQ(GetInt64("config.test.key"), 0);
  EXPECT_FALSE(GetBool("config.test.key"));
  EXPECT_TRUE(GetStringMap("config.test.key").empty());
}

}  // namespace
}  // namespace vorla::config
