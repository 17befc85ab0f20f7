// The config.toml rewrites over many generated files: whatever valid TOML they are given, the
// result is valid TOML holding the new values, and the tables they do not own are unchanged.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "cli/commands/response.h"
#include "cli/config_file.h"
#include "common/config/formats/toml_library.h"

namespace zentrik {
namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A random document made of the pieces that make the rewrite's work hard.
std::string generate(std::mt19937& random) {
  static const char* const kHeaders[] = {
      "[sender]",
      "[ Sender ]  # main",
      "[\"sender\"]",
      "['SENDER']",
      "[agent]",
      "[sender.sub]",
      "[[items]]",
      "[collecte_threats.response]",
      "  [other] # [sender]",
  };
  static const char* const kKeys[] = {"server_url",   "api_key", "SERVER_URL", "\"api_key\"",
                                      "server_url_x", "x",       "enabled",    "note"};
  static const char* const kValues[] = {
      "1",
      "\"s # [sender]\"",
      "'lit'",
      "\"\"\"\nmulti\n[sender]\napi_key = 1\n\"\"\"",
      "'''\nraw ''\n'''",
      "[\n  1,\n  [2, 3],\n]",
      "[ # ]\n  \"a\", ]",
      "{ a = [1,\n 2] }",
      "true # api_key = 'x'",
  };
  static const char* const kExtras[] = {"", "# comment", "   ", "# [sender]"};
  std::string text;
  const int lines = std::uniform_int_distribution<int>(0, 12)(random);
  auto pick = [&](auto& array) {
    return array[std::uniform_int_distribution<size_t>(0, std::size(array) - 1)(random)];
  };
  for (int i = 0; i < lines; ++i) {
    switch (std::uniform_int_distribution<int>(0, 3)(random)) {
      case 0:
        text += pick(kHeaders);
        break;
      case 1:
        text += pick(kExtras);
        break;
      default:
        text += std::string(pick(kKeys)) + " = " + pick(kValues);
        break;
    }
    text += std::uniform_int_distribution<int>(0, 4)(random) == 0 ? "\r\n" : "\n";
  }
  return text;
}

// Checks the sender tables as the loader sees them, merged across letter case: each server_url
// and api_key they hold has the new value, and each key is there.
void expect_sender_values(const toml::table& root, const std::string& url, const std::string& key,
                          const std::string& document) {
  int urls = 0, keys = 0;
  for (const auto& [name, node] : root) {
    if (lower(std::string(name.str())) != "sender" || !node.is_table()) continue;
    for (const auto& [inner, value] : *node.as_table()) {
      const std::string inner_name = lower(std::string(inner.str()));
      if (inner_name == "server_url") {
        ++urls;
        EXPECT_EQ(value.value<std::string>(), url) << document;
      } else if (inner_name == "api_key") {
        ++keys;
        EXPECT_EQ(value.value<std::string>(), key) << document;
      }
    }
  }
  EXPECT_GE(urls, 1) << document;
  EXPECT_GE(keys, 1) << document;
}

std::string serialized(const toml::key& name, const toml::node& node) {
  toml::table one;
  node.visit([&](const auto& value) { one.insert(name, value); });
  std::ostringstream out;
  out << one;
  return out.str();
}

TEST(ConfigRewriteProperty, ValidFilesStayValidAndHoldTheValues) {
  std::mt19937 random(20240611);
  const std::string url = "https://h.example/\"x\"\\";
  const std::string key = "k\t'''\"\"\"#[sender]";
  int valid_inputs = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::string document = generate(random);
    toml::table before;
    try {
      before = toml::parse(document);
    } catch (const toml::parse_error&) {
      continue;
    }
    ++valid_inputs;
    const std::string rewritten = update_config(document, url, key);
    toml::table after;
    try {
      after = toml::parse(rewritten);
    } catch (const toml::parse_error& e) {
      // Only a sender table made by a dotted key elsewhere can be refused.
      ADD_FAILURE() << e.description() << "\n--- in:\n" << document << "--- out:\n" << rewritten;
      continue;
    }
    expect_sender_values(after, url, key, document);

    // The Active Response switches go through the same rewrite.
    const std::string switched = set_response_switches(document, true, true);
    try {
      const toml::table response = toml::parse(switched);
      EXPECT_EQ(response["collecte_threats"]["response"]["enabled"].value<bool>(), true);
      EXPECT_EQ(response["collecte_threats"]["response"]["prevention_enabled"].value<bool>(), true);
    } catch (const toml::parse_error& e) {
      ADD_FAILURE() << e.description() << "\n--- in:\n" << document << "--- out:\n" << switched;
    }
    EXPECT_TRUE(read_response_settings(switched).enabled) << document;
    // Tables other than the sender ones are exactly as they were.
    for (const auto& [name, node] : before) {
      if (lower(std::string(name.str())) == "sender") continue;
      const toml::node* now = after.get(name);
      ASSERT_NE(now, nullptr) << document;
      EXPECT_EQ(serialized(name, *now), serialized(name, node)) << document;
    }
  }
  // The generator must keep producing files worth rewriting.
  EXPECT_GT(valid_inputs, 200);
}

}  // namespace
}  // namespace zentrik
