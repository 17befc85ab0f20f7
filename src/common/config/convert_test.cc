/*
 * Tests convert_config by laying one value over the built-in defaults at a dotted key, merging,
 * converting, and checking either the field as `rendered` writes it or the exact error message.
 * Accepted cases are grouped by the field's type (boolean, unsigned, text, list), and refused
 * cases by the kind of mismatch, each giving the full expected message. Separate tests cover keys
 * the record does not declare, which bad key is reported first, an empty tree, a root that is not
 * a table, and the shape of default_layer.
 */
#include "common/config/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/config/config_tree.h"
#include "config_test_util.h"

namespace zentrik::config {
namespace {

using namespace config::testing;  // NOLINT: tree builders

// Splits a dotted key at every '.', keeping empty parts: "sender.batch_size" gives "sender" and
// "batch_size", a key with no dot gives itself, and "a..b" gives "a", "", "b". Each pass takes the
// text up to the next dot and moves `start` past it; the part after the last dot is added after
// the loop.
std::vector<std::string> split(std::string_view dotted) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t dot; (dot = dotted.find('.', start)) != std::string_view::npos; start = dot + 1) {
    parts.emplace_back(dotted.substr(start, dot - start));
  }
  parts.emplace_back(dotted.substr(start));
  return parts;
}

// The defaults with `value` laid over them at `key`, converted.
Result<AppConfig> convert_with(std::string_view key, ConfigValue value) {
  // Starting from the defaults makes every other key hold its default, so a successful conversion
  // differs from AppConfig{} only at `key`.
  ConfigValue tree = default_layer();
  // The layer table has no origin, so an error message can name an origin only if the case's own
  // value carries one.
  ConfigValue layer = make_table();
  set_path(layer, split(key), std::move(value));
  // The merged value replaces what the defaults held at that key, even a whole section; the
  // Sections cases depend on this to put text or a list where `sender` or `collecte_dlp.network`
  // was a table.
  merge_layer(tree, std::move(layer));
  return convert_config(tree);
}

// One successful case: the gtest case name, the dotted key, the value laid over the defaults, and
// the expected rendering.
struct Accepted {
  std::string name;
  std::string key;
  ConfigValue value;
  std::string expected;  // the field as config::testing::render writes it
};

class ConversionAccepts : public ::testing::TestWithParam<Accepted> {};

TEST_P(ConversionAccepts, GivesTheField) {
  const Accepted& c = GetParam();
  // The value is copied out of the parameter because convert_with takes it by value and the
  // parameter is const.
  auto config = convert_with(c.key, c.value);
  // The error message is streamed so that a refused value shows why instead of only failing the
  // check.
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(rendered(*config).at(c.key), c.expected);
}

// The case names become part of the test names, so within one instantiation they must be unique
// and use only letters, digits and underscores.
std::string case_name(const ::testing::TestParamInfo<Accepted>& info) { return info.param.name; }

// Any nonzero number is true and zero is false, including -1, UINT64_MAX and 0.5; text is matched
// without regard to case against 1/true/on/yes and 0/false/off/no. The last case uses a key that
// default_layer leaves out, so it is still converted when the tree holds it.
INSTANTIATE_TEST_SUITE_P(
    Boolean, ConversionAccepts,
    ::testing::Values(Accepted{"Bool", "sender.verify_tls", boolean(false), "false"},
                      Accepted{"Zero", "sender.verify_tls", integer(0), "false"},
                      Accepted{"Seven", "sender.verify_tls", integer(7), "true"},
                      Accepted{"Negative", "sender.verify_tls", integer(-1), "true"},
                      Accepted{"Huge", "sender.verify_tls", ConfigValue{UINT64_MAX, {}}, "true"},
                      Accepted{"FloatZero", "sender.verify_tls", real(0.0), "false"},
                      Accepted{"FloatHalf", "sender.verify_tls", real(0.5), "true"},
                      Accepted{"TextOne", "sender.verify_tls", text("1"), "true"},
                      Accepted{"TextTrueCaps", "sender.verify_tls", text("TRUE"), "true"},
                      Accepted{"TextOnMixed", "sender.verify_tls", text("On"), "true"},
                      Accepted{"TextYes", "sender.verify_tls", text("yes"), "true"},
                      Accepted{"TextZero", "sender.verify_tls", text("0"), "false"},
                      Accepted{"TextFalse", "sender.verify_tls", text("false"), "false"},
                      Accepted{"TextOff", "sender.verify_tls", text("Off"), "false"},
                      Accepted{"TextNo", "sender.verify_tls", text("NO"), "false"},
                      Accepted{"EnforceSignature", "sender.enforce_command_signature", text("yes"),
                               "true"}),
    case_name);

// Floats round to the nearest integer (2.5 gives 3, 2.4 gives 2), and -0.4 is accepted because it
// rounds to 0. Text may be an optional '+' and digits with leading zeros, up to
// 18446744073709551615; the boolean words give 1 or 0. The Max case builds the value directly
// because UINT64_MAX does not fit a signed integer.
INSTANTIATE_TEST_SUITE_P(
    Unsigned, ConversionAccepts,
    ::testing::Values(Accepted{"Integer", "sender.batch_size", integer(250), "250"},
                      Accepted{"Zero", "sender.batch_size", integer(0), "0"},
                      Accepted{"Max", "sender.batch_size", ConfigValue{UINT64_MAX, {}},
                               "18446744073709551615"},
                      Accepted{"FloatHalfUp", "sender.batch_size", real(2.5), "3"},
                      Accepted{"FloatDown", "sender.batch_size", real(2.4), "2"},
                      Accepted{"FloatNegativeRoundsToZero", "sender.batch_size", real(-0.4), "0"},
                      Accepted{"BoolTrue", "sender.batch_size", boolean(true), "1"},
                      Accepted{"BoolFalse", "sender.batch_size", boolean(false), "0"},
                      Accepted{"Digits", "sender.batch_size", text("250"), "250"},
                      Accepted{"PlusDigits", "sender.batch_size", text("+250"), "250"},
                      Accepted{"LeadingZeros", "sender.batch_size", text("007"), "7"},
                      Accepted{"TextMax", "sender.batch_size", text("18446744073709551615"),
                               "18446744073709551615"},
                      Accepted{"TextTrue", "sender.batch_size", text("TRUE"), "1"},
                      Accepted{"TextOn", "sender.batch_size", text("on"), "1"},
                      Accepted{"TextYes", "sender.batch_size", text("Yes"), "1"},
                      Accepted{"TextFalse", "sender.batch_size", text("false"), "0"},
                      Accepted{"TextOff", "sender.batch_size", text("OFF"), "0"},
                      Accepted{"TextNo", "sender.batch_size", text("no"), "0"}),
    case_name);

// Every scalar becomes text: integers in decimal, floats in their shortest form (2.0 gives "2"),
// booleans as "true". Empty text is accepted for a text key. For the optional `agent.hostname`, a
// null leaves the field unset, which renders as "absent".
INSTANTIATE_TEST_SUITE_P(
    Text, ConversionAccepts,
    ::testing::Values(Accepted{"Text", "logging.level", text("debug"), R"("debug")"},
                      Accepted{"EmptyText", "sender.api_key", text(""), R"("")"},
                      Accepted{"Integer", "logging.level", integer(5), R"("5")"},
                      Accepted{"NegativeInteger", "logging.level", integer(-5), R"("-5")"},
                      Accepted{"Unsigned", "logging.level", ConfigValue{UINT64_MAX, {}},
                               R"("18446744073709551615")"},
                      Accepted{"Float", "logging.level", real(1.5), R"("1.5")"},
                      Accepted{"WholeFloat", "logging.level", real(2.0), R"("2")"},
                      Accepted{"Bool", "logging.level", boolean(true), R"("true")"},
                      Accepted{"Directory", "agent.data_dir", text("/srv/edr"), R"("/srv/edr")"},
                      Accepted{"OptionalText", "agent.hostname", text("host-1"), R"("host-1")"},
                      Accepted{"OptionalNumber", "agent.hostname", integer(42), R"("42")"},
                      Accepted{"OptionalNull", "agent.hostname", null(), "absent"}),
    case_name);

// Each list element goes through the same scalar-to-text rules, so a mixed list renders as ["a",
// "1", "true", "0.5"]; an empty list is accepted.
INSTANTIATE_TEST_SUITE_P(
    List, ConversionAccepts,
    ::testing::Values(
        Accepted{"Mixed", "collecte_logs.event_logs",
                 list({text("a"), integer(1), boolean(true), real(0.5)}),
                 R"(["a", "1", "true", "0.5"])"},
        Accepted{"Empty", "collecte_threats.response.allowlist_paths", list({}), "[]"},
        Accepted{"One", "collecte_dlp.cloud_folders", list({text("Box")}), R"(["Box"])"}),
    case_name);

// One refused case: the gtest case name, the dotted key, the value laid over the defaults, and the
// whole expected error message.
struct Refused {
  std::string name;
  std::string key;
  ConfigValue value;
  std::string message;
};

class ConversionRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(ConversionRefuses, WithTheLoaderMessage) {
  const Refused& c = GetParam();
  auto config = convert_with(c.key, c.value);
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().message(), c.message);
  // No causes are attached, so the message alone has to carry the found value, the wanted type,
  // the key and the origin.
  EXPECT_TRUE(config.error().causes().empty());
}

std::string refused_name(const ::testing::TestParamInfo<Refused>& info) { return info.param.name; }

// Origins given to refused values; a message ends with " in " and the value's origin, and kEnv
// matches the text that environment values carry.
const std::string kEnv = "the environment";
const std::string kFile = "config.toml";

// Empty text is not a boolean. Tables, lists and nulls are named "map", "sequence" and "unit
// value", and the message names the origin of the offending value.
INSTANTIATE_TEST_SUITE_P(
    Boolean, ConversionRefuses,
    ::testing::Values(
        Refused{"OtherWord", "sender.verify_tls", text("maybe", kEnv),
                "invalid type: string \"maybe\", expected a boolean for key `sender.verify_tls` "
                "in the environment"},
        Refused{"EmptyText", "sender.verify_tls", text("", kEnv),
                "invalid type: string \"\", expected a boolean for key `sender.verify_tls` in "
                "the environment"},
        Refused{"Table", "sender.verify_tls", make_table(kFile),
                "invalid type: map, expected a boolean for key `sender.verify_tls` in "
                "config.toml"},
        Refused{"List", "rmm.inventory_enabled", list({}, kFile),
                "invalid type: sequence, expected a boolean for key `rmm.inventory_enabled` in "
                "config.toml"},
        Refused{"Null", "sender.enabled", null("config.yaml"),
                "invalid type: unit value, expected a boolean for key `sender.enabled` in "
                "config.yaml"}),
    refused_name);

// The found part depends on the source type: a signed integer is "64-bit integer `-5`" and a float
// is "floating point `...`", both with "expected an unsigned 64 bit or less integer", while text
// and tables get "expected an integer". Text is refused for a leading blank, a '-', a decimal
// point, a lone '+', emptiness, or one past the maximum. Floats are refused when they round below
// zero (-0.6 gives -1), reach 2^64 (shown as 1.8446744073709552e+19), or are NaN or infinite.
INSTANTIATE_TEST_SUITE_P(
    Unsigned, ConversionRefuses,
    ::testing::Values(
        Refused{"Negative", "sender.batch_size", integer(-5, kFile),
                "invalid type: 64-bit integer `-5`, expected an unsigned 64 bit or less integer "
                "for key `sender.batch_size` in config.toml"},
        Refused{"Letters", "sender.batch_size", text("abc", kEnv),
                "invalid type: string \"abc\", expected an integer for key `sender.batch_size` "
                "in the environment"},
        Refused{"WordTen", "sender.interval_seconds", text("ten", kFile),
                "invalid type: string \"ten\", expected an integer for key "
                "`sender.interval_seconds` in config.toml"},
        Refused{"NegativeText", "sender.batch_size", text("-5", kEnv),
                "invalid type: string \"-5\", expected an integer for key `sender.batch_size` in "
                "the environment"},
        Refused{"TooBigText", "sender.batch_size", text("18446744073709551616", kEnv),
                "invalid type: string \"18446744073709551616\", expected an integer for key "
                "`sender.batch_size` in the environment"},
        Refused{"Blank", "sender.batch_size", text(" 5", kEnv),
                "invalid type: string \" 5\", expected an integer for key `sender.batch_size` in "
                "the environment"},
        Refused{"PlusOnly", "sender.batch_size", text("+", kEnv),
                "invalid type: string \"+\", expected an integer for key `sender.batch_size` in "
                "the environment"},
        Refused{"Empty", "sender.batch_size", text("", kEnv),
                "invalid type: string \"\", expected an integer for key `sender.batch_size` in "
                "the environment"},
        Refused{"DecimalText", "sender.batch_size", text("1.5", kEnv),
                "invalid type: string \"1.5\", expected an integer for key `sender.batch_size` "
                "in the environment"},
        Refused{"NegativeFloat", "sender.batch_size", real(-1.0, kFile),
                "invalid type: floating point `-1`, expected an unsigned 64 bit or less integer "
                "for key `sender.batch_size` in config.toml"},
        Refused{"RoundsNegative", "sender.batch_size", real(-0.6, kFile),
                "invalid type: floating point `-0.6`, expected an unsigned 64 bit or less "
                "integer for key `sender.batch_size` in config.toml"},
        Refused{"FloatTooBig", "sender.batch_size", real(1e30, kFile),
                "invalid type: floating point `1e+30`, expected an unsigned 64 bit or less "
                "integer for key `sender.batch_size` in config.toml"},
        Refused{"FloatTwoToThe64", "sender.batch_size", real(18446744073709551616.0, kFile),
                "invalid type: floating point `1.8446744073709552e+19`, expected an unsigned 64 "
                "bit or less integer for key `sender.batch_size` in config.toml"},
        Refused{"NaN", "sender.batch_size", real(NAN, kFile),
                "invalid type: floating point `NaN`, expected an unsigned 64 bit or less integer "
                "for key `sender.batch_size` in config.toml"},
        Refused{"Infinity", "sender.batch_size", real(HUGE_VAL, kFile),
                "invalid type: floating point `inf`, expected an unsigned 64 bit or less integer "
                "for key `sender.batch_size` in config.toml"},
        Refused{"Table", "collecte_threats.response.channel_capacity", make_table(kFile),
                "invalid type: map, expected an integer for key "
                "`collecte_threats.response.channel_capacity` in config.toml"}),
    refused_name);

INSTANTIATE_TEST_SUITE_P(
    TextAndLists, ConversionRefuses,
    ::testing::Values(
        Refused{"TableForText", "logging.level", make_table(kFile),
                "invalid type: map, expected a string for key `logging.level` in config.toml"},
        Refused{"NullForText", "logging.level", null("config.yaml"),
                "invalid type: unit value, expected a string for key `logging.level` in "
                "config.yaml"},
        Refused{"ListForOptional", "agent.hostname", list({}, kFile),
                "invalid type: sequence, expected a string for key `agent.hostname` in "
                "config.toml"},
        Refused{"TextForList", "collecte_logs.event_logs", text("Security", kEnv),
                "invalid type: string \"Security\", expected a sequence"},
        Refused{"IntegerForList", "collecte_dlp.cloud_folders", integer(5, kFile),
                "invalid type: 64-bit integer `5`, expected a sequence"},
        Refused{"TableForList", "collecte_dlp.network.blocked_domains", make_table(kFile),
                "invalid type: map, expected a sequence"},
        Refused{"TableInList", "collecte_logs.event_logs",
                list({text("a", "config.yaml"), make_table("config.yaml")}, "config.yaml"),
                "invalid type: map, expected a string for key `collecte_logs.event_logs[1]` in "
                "config.yaml"},
        Refused{"EscapedText", "sender.verify_tls", text("a\"b\\c\n\x1b[31m", kEnv),
                "invalid type: string \"a\\\"b\\\\c\\n\\u{1b}[31m\", expected a boolean for key "
                "`sender.verify_tls` in the environment"},
        Refused{"NoOrigin", "sender.verify_tls", text("maybe"),
                "invalid type: string \"maybe\", expected a boolean for key "
                "`sender.verify_tls`"}),
    refused_name);

// A key that names a section, at the top or nested, must hold a table; any other value is refused
// with "expected a map" at the section's key.
INSTANTIATE_TEST_SUITE_P(
    Sections, ConversionRefuses,
    ::testing::Values(
        Refused{"SectionAsText", "sender", text("x", kEnv),
                "invalid type: string \"x\", expected a map for key `sender` in the "
                "environment"},
        Refused{"NestedAsBool", "collecte_threats.response", boolean(true, kFile),
                "invalid type: boolean `true`, expected a map for key "
                "`collecte_threats.response` in config.toml"},
        Refused{"NestedAsList", "collecte_dlp.network", list({}, kFile),
                "invalid type: sequence, expected a map for key `collecte_dlp.network` in "
                "config.toml"}),
    refused_name);

// Unknown keys at the top level, inside a known section, and deep below a nested section are all
// skipped, even holding values that no declared key would accept, such as a null inside a list, so
// the result equals the defaults.
TEST(ConvertConfig, UndeclaredKeysAreIgnoredAtEveryLevel) {
  ConfigValue tree = default_layer();
  ConfigValue layer = make_table();
  set_path(layer, {"sender", "unknown"}, make_table());
  set_path(layer, {"unknown_section"}, integer(5));
  set_path(layer, {"collecte_threats", "response", "extra", "deep"}, list({null()}));
  merge_layer(tree, std::move(layer));
  auto config = convert_config(tree);
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(rendered(*config), rendered(AppConfig{}));
}

// Both values are bad, but `agent.data_dir` is the one reported although it was set second.
// Neither value has an origin, so the message has no " in ..." part.
TEST(ConvertConfig, FirstBadKeyInDeclarationOrderIsReported) {
  ConfigValue tree = default_layer();
  ConfigValue layer = make_table();
  set_path(layer, {"rmm", "inventory_enabled"}, text("maybe"));
  set_path(layer, {"agent", "data_dir"}, make_table());
  merge_layer(tree, std::move(layer));
  auto config = convert_config(tree);
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().message(),
            "invalid type: map, expected a string for key `agent.data_dir`");
}

// An empty table converts on its own, without default_layer, and every field keeps the value that
// AppConfig{} gives it.
TEST(ConvertConfig, MissingKeysKeepDefaults) {
  auto config = convert_config(make_table());
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(rendered(*config), rendered(AppConfig{}));
}

// A root that is not a table gets neither a key nor an origin in its message, although this list
// carries "x.json".
TEST(ConvertConfig, RootThatIsNotATableIsRefused) {
  auto config = convert_config(list({}, "x.json"));
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().message(), "invalid type: sequence, expected a map");
}

// Counts the non-table values in a tree: a list counts as one leaf whatever it holds, and an empty
// table counts as none, e.g. {a = {b = 1, c = [2, 3]}} gives 2.
size_t count_leaves(const ConfigValue& value) {
  const auto* table = value.as_table();
  if (table == nullptr) return 1;
  size_t n = 0;
  for (const auto& [key, item] : *table) n += count_leaves(item);
  return n;
}

TEST(DefaultLayer, Holds55KeysWithoutHostnameAndSignatureSwitch) {
  const ConfigValue tree = default_layer();
  EXPECT_EQ(count_leaves(tree), 55u);
  EXPECT_FALSE(tree.as_table()->at("agent").as_table()->contains("hostname"));
  EXPECT_FALSE(tree.as_table()->at("sender").as_table()->contains("enforce_command_signature"));
  // Typed like a file would give them, so each default goes through its own key's conversion.
  const auto& sender = *tree.as_table()->at("sender").as_table();
  EXPECT_TRUE(std::holds_alternative<bool>(sender.at("verify_tls").data));
  EXPECT_TRUE(std::holds_alternative<int64_t>(sender.at("batch_size").data));
  EXPECT_TRUE(std::holds_alternative<std::string>(sender.at("server_url").data));
  const auto& logs = *tree.as_table()->at("collecte_logs").as_table();
  EXPECT_TRUE(std::holds_alternative<ConfigValue::List>(logs.at("event_logs").data));
}

}  // namespace
}  // namespace zentrik::config
