/*
 * Tests the minisign reading and checking of signature.h against key pairs and signatures made by
 * the real minisign tool, which runs as a child process in a scratch directory. The fixture makes
 * two key pairs, "a" and "b", once per suite. Each call to sign then rewrites the shared "package"
 * and "package.minisig" files and returns the text at once, so calls never overlap. The refusal
 * test builds broken signatures by editing, re-encoding, cutting or retyping one line of a good
 * one, and for each it checks the start of the error text.
 */
#include "common/updater/signature.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <memory>

#include "common/base/process.h"
#include "updater_test_support.h"

namespace zentrik {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

std::string base64(std::string_view bytes) {
  // The length from the macro counts the terminating zero that sodium_bin2base64 writes, so the
  // string is one byte too long until that zero is dropped.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // its terminating zero
  return out;
}

// A buffer of text.size() bytes always suffices, because base64 decodes to fewer bytes than its
// text. No characters are ignored, so white space makes the decoding fail, and that failure is
// reported through EXPECT_EQ rather than thrown.
std::string unbase64(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  EXPECT_EQ(
      sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
      0);
  out.resize(length);
  return out;
}

// Keeps only lines ended by "\n": any text after the last "\n" is dropped, so "x\ny" gives {"x"}.
// A "\r" before the "\n" stays in the line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Ends every line with `end`, the last one too, so joined(lines_of(t)) rebuilds t whenever t ends
// in "\n".
std::string joined(const std::vector<std::string>& lines, std::string_view end = "\n") {
  std::string out;
  for (const auto& line : lines) out += line + std::string(end);
  return out;
}

// Two key pairs made by the vendor's tool, and its signatures of files of this test.
class Minisign : public ::testing::Test {
 protected:
  // Generates a.pub, a.key, b.pub and b.key once for the whole suite. Every test signs with these
  // same keys.
  static void SetUpTestSuite() {
    dir_ = new testing::ScratchDir();
    for (const char* name : {"a", "b"}) {
      run({"-G", "-W", "-p", path(std::string(name) + ".pub"), "-s",
           path(std::string(name) + ".key")});
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string path(const std::string& name) { return (dir_->path() / name).string(); }

  static void run(const std::vector<std::string>& args) {
    // Each run of the tool gets 60 seconds and at most 1 MiB of captured output. A failed ASSERT
    // here only leaves run, not the calling test, which then goes on with whatever files exist.
    auto result = run_captured(ZENTRIK_MINISIGN, args, {std::chrono::seconds(60), size_t{1} << 20});
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_TRUE(result->status.success()) << result->err;
  }

  // The public key line of key pair `name`.
  static std::string public_key(const std::string& name) {
    // In minisign.pub the first line is the untrusted comment and the second is the base64 key.
    // at(1) throws when the file has fewer than two ended lines.
    return lines_of(testing::file_text(path(name + ".pub"))).at(1);
  }

  // The signature file of `content` by key pair `name`, prehashed or in the legacy format.
  static std::string sign(const std::string& name, const std::string& content,
                          bool legacy = false) {
    testing::put_file(path("package"), content);
    // "-t" sets the trusted comment that the tests compare against. "-l" asks for the legacy
    // format, whose signature covers the file itself rather than its hash.
    std::vector<std::string> args = {"-S",
                                     "-s",
                                     path(name + ".key"),
                                     "-m",
                                     path("package"),
                                     "-x",
                                     path("package.minisig"),
                                     "-t",
                                     "zentrik-edr 2.1.0"};
    if (legacy) args.push_back("-l");
    run(args);
    return testing::file_text(path("package.minisig"));
  }

  static testing::ScratchDir* dir_;
};
testing::ScratchDir* Minisign::dir_ = nullptr;

constexpr std::string_view kPackage = "#!/bin/sh\necho installed\n";

TEST_F(Minisign, SignaturesOfTheVendorsToolVerifyInBothFormats) {
  const auto key = parse_minisign_public_key(public_key("a"));
  ASSERT_TRUE(key) << key.error().message();
  // key_id_text must reproduce exactly the comment line that minisign itself wrote into a.pub.
  EXPECT_EQ("untrusted comment: minisign public key " + key_id_text(key->key_id),
            lines_of(testing::file_text(path("a.pub"))).at(0));
  for (const bool legacy : {false, true}) {
    const std::string text = sign("a", std::string(kPackage), legacy);
    const auto signature = parse_minisign_signature(text);
    ASSERT_TRUE(signature) << signature.error().message();
    EXPECT_EQ(signature->prehashed, !legacy);
    EXPECT_EQ(signature->trusted_comment, "zentrik-edr 2.1.0");
    // Each format is checked twice: through verify_minisign on the parsed parts, and through
    // verify_update_signature on the JSON string, as the server would send it.
    EXPECT_TRUE(verify_minisign(*key, *signature, kPackage));
    EXPECT_TRUE(verify_update_signature(public_key("a"), nlohmann::json(text), kPackage));
    // Windows line ends, and a last line without its end, are still the same signature.
    const auto lines = lines_of(text);
    EXPECT_TRUE(
        verify_update_signature(public_key("a"), nlohmann::json(joined(lines, "\r\n")), kPackage));
    std::string unended = text;
    // Drops only the final "\n", so the fourth line is left without an end.
    unended.pop_back();
    EXPECT_TRUE(verify_update_signature(public_key("a"), nlohmann::json(unended), kPackage));
  }
}

TEST_F(Minisign, EveryOtherSignatureIsRefused) {
  const std::string good = sign("a", std::string(kPackage));
  // The legacy signature is needed by the case that relabels it as prehashed.
  const std::string legacy_good = sign("a", std::string(kPackage), true);
  const auto lines = lines_of(good);
  ASSERT_EQ(lines.size(), 4u);
  // Replaces one line and joins the lines again, each ended by "\n".
  auto with_line = [&](size_t index, const std::string& line) {
    auto changed = lines;
    changed[index] = line;
    return joined(changed);
  };
  // The signature line with another algorithm tag, re-encoded.
  auto tagged = [&](std::string_view tag) {
    // The first two decoded bytes are the algorithm tag. Replacing only them changes which format
    // the checker assumes, while the signature bytes stay the same.
    std::string raw = unbase64(lines[1]);
    raw.replace(0, 2, tag);
    return with_line(1, base64(raw));
  };

  // Each error is only a prefix, matched with StartsWith. The truncated case therefore accepts
  // whichever line check fails first. The JSON values cover every type the server's member could
  // have: string, null, number, boolean, array and object.
  const struct {
    const char* what;
    nlohmann::json signature;
    std::string error;
  } cases[] = {
      {"another key", sign("b", std::string(kPackage)),
       "Update signature invalid: made with another key"},
      {"another file", sign("a", "#!/bin/sh\necho other\n"),
       "Update signature invalid: the package is not the one signed"},
      {"changed trusted comment", with_line(2, "trusted comment: zentrik-edr 9.9.9"),
       "Update signature invalid: the trusted comment is not the one signed"},
      {"trusted comment removed", with_line(2, "trusted comment: "),
       "Update signature invalid: the trusted comment is not the one signed"},
      {"prehashed one called legacy", tagged("Ed"),
       "Update signature invalid: the package is not the one signed"},
      {"legacy one called prehashed",
       [&] {
         auto l = lines_of(legacy_good);
         std::string raw = unbase64(l[1]);
         raw.replace(0, 2, "ED");
         l[1] = base64(raw);
         return joined(l);
       }(),
       "Update signature invalid: the package is not the one signed"},
      {"wrong algorithm tag", tagged("EX"),
       "Update signature malformed: unknown signature algorithm"},
      {"truncated", good.substr(0, good.size() / 2), "Update signature malformed: "},
      {"three lines", joined({lines[0], lines[1], lines[2]}),
       "Update signature malformed: fewer than four lines"},
      {"a fifth line", good + "extra\n", "Update signature malformed: more than four lines"},
      {"signature line cut", with_line(1, lines[1].substr(0, lines[1].size() - 4)),
       "Update signature malformed: the signature line"},
      {"junk in the base64", with_line(1, lines[1].substr(0, 10) + "!" + lines[1].substr(11)),
       "Update signature malformed: the signature line is not base64"},
      {"junk after the base64", with_line(3, lines[3] + "AA"),
       "Update signature malformed: the global signature line is not base64"},
      {"space in the base64", with_line(1, " " + lines[1]),
       "Update signature malformed: the signature line is not base64"},
      {"no untrusted comment", with_line(0, "comment: x"),
       "Update signature malformed: the first line is not an untrusted comment"},
      {"no trusted comment", with_line(2, "comment: x"),
       "Update signature malformed: the third line is not a trusted comment"},
      {"one megabyte", good + std::string(1 << 20, 'A'),
       "Update signature malformed: longer than 4096 bytes"},
      {"empty text", "", "Update signature malformed: fewer than four lines"},
      {"absent", nullptr, "Update signature missing"},
      {"a number", 12,
       "Update signature malformed: expected the text of a minisign signature "
       "file, got a number"},
      {"a boolean", true,
       "Update signature malformed: expected the text of a minisign "
       "signature file, got a boolean"},
      {"an array", nlohmann::json::array({good}),
       "Update signature malformed: expected the text of a minisign signature file, got an "
       "array"},
      {"an object", nlohmann::json::object({{"text", good}}),
       "Update signature malformed: expected the text of a minisign signature file, got an "
       "object"},
  };
  // ASSERT_FALSE stops at the first case that wrongly passes, and `what` names that case.
  for (const auto& c : cases) {
    const auto result = verify_update_signature(public_key("a"), c.signature, kPackage);
    ASSERT_FALSE(result) << c.what;
    EXPECT_THAT(result.error().message(), StartsWith(c.error)) << c.what;
  }
  // An absent member (std::nullopt) is refused with the same message as JSON null.
  const auto missing = verify_update_signature(public_key("a"), std::nullopt, kPackage);
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message(), StartsWith("Update signature missing"));

  // The right signature, for a package changed after signing.
  const auto changed =
      verify_update_signature(public_key("a"), nlohmann::json(good), std::string(kPackage) + " ");
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message(),
            "Update signature invalid: the package is not the one signed");
}

TEST_F(Minisign, TheKeyIdNamesBothKeysAndAKeyOfTheSameIdIsNoSubstitute) {
  const auto a = parse_minisign_public_key(public_key("a"));
  const auto b = parse_minisign_public_key(public_key("b"));
  ASSERT_TRUE(a && b);
  const auto by_b = verify_update_signature(
      public_key("a"), nlohmann::json(sign("b", std::string(kPackage))), kPackage);
  ASSERT_FALSE(by_b);
  // The refusal shows both ids, the signer's first and then the pinned one.
  EXPECT_EQ(by_b.error().message(), "Update signature invalid: made with another key (key id " +
                                        key_id_text(b->key_id) + ", this build trusts " +
                                        key_id_text(a->key_id) + ")");

  // B's key under A's id: the id matches, the signature does not.
  MinisignPublicKey forged = *b;
  forged.key_id = a->key_id;
  const auto signature = parse_minisign_signature(sign("a", std::string(kPackage)));
  ASSERT_TRUE(signature);
  const auto refused = verify_minisign(forged, *signature, kPackage);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "the package is not the one signed");
}

TEST_F(Minisign, WithoutAPinnedKeyNothingIsLookedAt) {
  for (const nlohmann::json& anything :
       {nlohmann::json(12), nlohmann::json("junk"), nlohmann::json(nullptr)}) {
    // With an empty pinned key, even junk text and a number pass.
    EXPECT_TRUE(verify_update_signature("", anything, kPackage));
  }
  EXPECT_TRUE(verify_update_signature("", std::nullopt, kPackage));
}

TEST(MinisignPublicKey, OnlyTheBase64LineOfAnEd25519Key) {
  // "Ed", an id of 8 bytes and a key of 32 bytes.
  const std::string raw =
      "Ed" + std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) + std::string(32, '\x11');
  // White space around the base64 line is accepted.
  const auto key = parse_minisign_public_key("  " + base64(raw) + "\n");
  ASSERT_TRUE(key) << key.error().message();
  // Id bytes 01 to 08 read little-endian give 0x0807060504030201, and the top byte 08 prints as
  // the single digit "8".
  EXPECT_EQ(key_id_text(key->key_id), "807060504030201");  // no leading zero, as minisign shows it

  // Only the bare base64 line is accepted: a comment line before it is not base64. The raw key is
  // 42 bytes (2 + 8 + 32), so 41 and 43 bytes are both refused. Dropping the first character
  // breaks the base64 grouping.
  const std::pair<std::string, std::string> bad[] = {
      {"", "the public key is empty"},
      {"untrusted comment: minisign public key 01\n" + base64(raw), "the public key is not base64"},
      {base64(raw.substr(0, 41)), "the public key does not have the size of one"},
      {base64(raw + "x"), "the public key does not have the size of one"},
      {base64("EX" + raw.substr(2)), "the public key is not an Ed25519 minisign key"},
      {base64(raw).substr(1), "the public key is not base64"},
  };
  for (const auto& [text, message] : bad) {
    const auto refused = parse_minisign_public_key(text);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().message(), message) << text;
  }
  // A build whose key is unusable refuses every package.
  const auto unusable = verify_update_signature("RWQnot-a-key", nlohmann::json("x"), kPackage);
  ASSERT_FALSE(unusable);
  EXPECT_THAT(
      unusable.error().message(),
      StartsWith("Update signature cannot be checked: the public key built into this tool"));
}

}  // namespace
}  // namespace zentrik
