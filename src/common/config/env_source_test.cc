/*
 * Tests how environment_key maps variable names to key paths and how environment_layer builds a
 * tree of text values from "NAME=value" entries. The name cases check the prefix, case folding,
 * the splitting at "__" and the rejection of empty parts and of too many parts; the layer tests
 * look values up through `find` and `text_at`.
 */
#include "common/config/env_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zentrik::config {
namespace {

using ::testing::Optional;

// One name case; an empty `key` means the name is not ours or is malformed.
struct NameCase {
  std::string name;
  std::optional<std::vector<std::string>> key;
};

class EnvironmentKey : public ::testing::TestWithParam<NameCase> {};

TEST_P(EnvironmentKey, MapsTheName) { EXPECT_EQ(environment_key(GetParam().name), GetParam().key); }

using Key = std::vector<std::string>;

// The prefix must be "EDR" and two underscores, in any case, and every part comes out lower-cased.
// "EDR____SENDER" is refused because the rest "__SENDER" begins with a separator, which makes the
// first part empty; "EDR__SENDER__" is refused because its last part is empty.
INSTANTIATE_TEST_SUITE_P(
    Names, EnvironmentKey,
    ::testing::Values(NameCase{"EDR__SENDER__API_KEY", Key{"sender", "api_key"}},
                      NameCase{"EDR__COLLECTE_THREATS__RESPONSE__ENABLED",
                               Key{"collecte_threats", "response", "enabled"}},
                      NameCase{"edr__logging__level", Key{"logging", "level"}},
                      NameCase{"Edr__Sender__Batch_Size", Key{"sender", "batch_size"}},
                      NameCase{"EDR__TOP", Key{"top"}},
                      // Three underscores: the first two separate, the third stays with the key.
                      NameCase{"EDR__A___B", Key{"a", "_b"}},
                      NameCase{"EDR_SENDER__API_KEY", std::nullopt},
                      NameCase{"EDRSENDER__API_KEY", std::nullopt},
                      NameCase{"XEDR__SENDER__API_KEY", std::nullopt},
                      NameCase{"EDR__", std::nullopt}, NameCase{"EDR____SENDER", std::nullopt},
                      NameCase{"EDR__SENDER____API_KEY", std::nullopt},
                      NameCase{"EDR__SENDER__", std::nullopt}, NameCase{"PATH", std::nullopt}));

// Walks one table per part and returns the node reached; gives null when a part is missing or a
// non-table is met before the path ends. An empty key returns the root itself.
const ConfigValue* find(const ConfigValue& root, const Key& key) {
  const ConfigValue* node = &root;
  for (const std::string& part : key) {
    const auto* table = node->as_table();
    if (table == nullptr) return nullptr;
    const auto it = table->find(part);
    if (it == table->end()) return nullptr;
    node = &it->second;
  }
  return node;
}

// The text stored at `key`, or none when the key is missing or its value is not text.
std::optional<std::string> text_at(const ConfigValue& root, const Key& key) {
  const ConfigValue* value = find(root, key);
  if (value == nullptr) return std::nullopt;
  const auto* s = std::get_if<std::string>(&value->data);
  if (s == nullptr) return std::nullopt;
  return *s;
}

TEST(EnvironmentLayer, ValuesAreTextFromTheEnvironment) {
  const ConfigValue layer =
      environment_layer({"EDR__SENDER__BATCH_SIZE=250", "EDR__SENDER__API_KEY=", "HOME=/root",
                         "EDR__SENDER__SERVER_URL=https://a=b", "EDR__LOGGING__LEVEL= debug "});
  EXPECT_THAT(text_at(layer, {"sender", "batch_size"}), Optional(std::string("250")));
  EXPECT_THAT(text_at(layer, {"sender", "api_key"}), Optional(std::string("")));
  EXPECT_THAT(text_at(layer, {"sender", "server_url"}), Optional(std::string("https://a=b")));
  EXPECT_THAT(text_at(layer, {"logging", "level"}), Optional(std::string(" debug ")));
  EXPECT_EQ(find(layer, {"home"}), nullptr);
  EXPECT_EQ(find(layer, {"sender", "batch_size"})->origin, "the environment");
}

// Every sender entry is skipped for a different reason, so the `sender` table is never created;
// "=EDR__SENDER__ENABLED" fails because its name is empty and cannot start with the prefix. Valid
// UTF-8 beyond ASCII is kept byte for byte.
TEST(EnvironmentLayer, SkipsEntriesThatAreNotText) {
  const ConfigValue layer = environment_layer({
      "EDR__SENDER__API_KEY=\xff\xfe",      // value not UTF-8
      "EDR__SENDER__\xC3__X=1",             // name not UTF-8
      "EDR__SENDER__BATCH_SIZE",            // no "="
      "=EDR__SENDER__ENABLED",              // empty name
      "EDR__LOGGING__LEVEL=d\xC3\xA9tail",  // valid UTF-8 beyond ASCII
  });
  EXPECT_EQ(find(layer, {"sender"}), nullptr);
  EXPECT_THAT(text_at(layer, {"logging", "level"}), Optional(std::string("d\xC3\xA9tail")));
}

TEST(EnvironmentLayer, LaterEntryWinsForTheSameKey) {
  const ConfigValue layer =
      environment_layer({"EDR__SENDER__API_KEY=first", "edr__sender__api_key=second"});
  EXPECT_THAT(text_at(layer, {"sender", "api_key"}), Optional(std::string("second")));
}

// Both orders use the same two names, so the outcome depends only on which entry comes later.
TEST(EnvironmentLayer, ASectionSetAsTextThenAKeyBelowIt) {
  // The deeper setting needs a table, so it replaces the text; the reverse order keeps the text.
  ConfigValue layer = environment_layer({"EDR__SENDER=x", "EDR__SENDER__API_KEY=k"});
  EXPECT_THAT(text_at(layer, {"sender", "api_key"}), Optional(std::string("k")));
  layer = environment_layer({"EDR__SENDER__API_KEY=k", "EDR__SENDER=x"});
  EXPECT_THAT(text_at(layer, {"sender"}), Optional(std::string("x")));
}

// A name with `parts` parts: "EDR__A" and then `parts - 1` more "__A", so deep_name(3) is
// "EDR__A__A__A".
std::string deep_name(size_t parts) {
  std::string name = "EDR__A";
  for (size_t i = 1; i < parts; ++i) name += "__A";
  return name;
}

// 128 parts is the deepest name accepted and 129 is refused. With 100000 parts, environment_key
// stops splitting once it reaches the limit, so the layer stays an empty table.
TEST(EnvironmentKey, NamesOfMoreThanTheDeepestNestingAreSkipped) {
  EXPECT_EQ(environment_key(deep_name(128))->size(), 128u);
  EXPECT_EQ(environment_key(deep_name(129)), std::nullopt);
  const ConfigValue layer = environment_layer({deep_name(100000) + "=x"});
  EXPECT_TRUE(layer.as_table()->empty());
}

// Even with no entries, the layer is a table, so it can still be merged like any other layer.
TEST(EnvironmentLayer, EmptyEnvironmentIsAnEmptyTable) {
  const ConfigValue layer = environment_layer({});
  ASSERT_TRUE(layer.is_table());
  EXPECT_TRUE(layer.as_table()->empty());
}

}  // namespace
}  // namespace zentrik::config
