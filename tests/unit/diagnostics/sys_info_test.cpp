/*
 * Checks how the machine's identity and the system information document are built. ScriptedSources
 * replaces the system calls with fixed values, and BuildSysInfoDocument turns them into JSON whose
 * members, types and fallbacks are compared. The digest helpers are tested against known SHA-256
 * results first, since the document's machineId is made with them.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "diagnostics/machine_id.h"
#include "diagnostics/sys_info_document.h"
#include "platform/sha256.h"
#include "platform/system_info.h"

namespace {

// The functions returned by Sources() point back to this object, so it must outlive their use.
// Clearing guid or disk, or turning hashing off, imitates a source that fails.
struct ScriptedSources {
  std::string guid = "3d1219c7c4c5404aaa1f6d2a48adfda4";
  bool hashing = true;
  // Available bytes come first, then the total. The values sit on either side of whole mebibytes:
  // 1572864 is one and a half and becomes "1", 1048575 is one byte short and becomes "0".
  std::optional<platform::DiskSpace> disk = platform::DiskSpace{1572864, 1048575};
  std::map<std::string, std::string> environment;

  SysInfoSources Sources() {
    return SysInfoSources{
        [this] { return guid; },
        [this](const std::string& text) { return hashing ? DigestHex(platform::Sha256Digest(text)) : std::string(); },
        [] { return platform::ProcessorInfo{8664, 9, 4, 6, 0x9E0A}; },
        [] { return std::string("/"); },
        [this](const std::string&) { return disk; },
        [this](const std::string& name) -> std::optional<std::string> {
          const auto it = environment.find(name);
          if (it == environment.end()) return std::nullopt;
          return it->second;
        },
    };
  }
};

// Needed for characters of several bytes, as the string constructor can repeat only a single one.
std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

}  // namespace

TEST(MachineId, NormalisationIgnoresCaseAndWhiteSpace) {
  const std::string plain = NormaliseMachineGuid("3d1219c7-c4c5-404a-aa1f-6d2a48adfda4");
  EXPECT_EQ(NormaliseMachineGuid("  3D1219C7-C4C5-404A-AA1F-6D2A48ADFDA4\n"), plain);
  EXPECT_EQ(NormaliseMachineGuid("\t3d1219c7-c4c5-404a-aa1f-6d2a48adfda4\r\n\v\f"), plain);
  EXPECT_EQ(DigestHex(platform::Sha256Digest(NormaliseMachineGuid(" ABC "))), DigestHex(platform::Sha256Digest("abc")));
  // White space inside the text is removed too, but only ASCII letters are lowered: the bytes of
  // the capital accented letter stay as they are.
  EXPECT_EQ(NormaliseMachineGuid("\xC3\x89 x"), "\xC3\x89x");  // bytes outside ASCII stay
}

TEST(MachineId, DigestIsSixtyFourLowerCaseHexCharacters) {
  EXPECT_EQ(DigestHex(platform::Sha256Digest("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(DigestHex(platform::Sha256Digest("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::regex form("[0-9a-f]{64}");
  // Reads the identity of the machine running the test, so only the form of the digest can be
  // checked, not its value.
  EXPECT_TRUE(std::regex_match(DigestHex(platform::Sha256Digest(ReadMachineGuid())), form));
  // A failed hash gives empty text, which cannot be confused with a digest.
  EXPECT_EQ(DigestHex(std::nullopt), "");
}

TEST(SysInfoDocument, MebibytesDropTheRemainder) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0"}, {1048575, "0"}, {1048576, "1"}, {1572864, "1"}, {2097151, "1"}, {1ULL << 40, "1048576"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(MebibyteText(bytes), text) << bytes;
}

TEST(SysInfoDocument, MembersAndTheirTypes) {
  ScriptedSources scripted;
  const Json doc = BuildSysInfoDocument("/opt/app/UI", scripted.Sources());
  EXPECT_EQ(doc["machineIdRaw"], scripted.guid);
  EXPECT_EQ(doc["machineId"], DigestHex(platform::Sha256Digest(scripted.guid)));
  EXPECT_EQ(doc["localFolder"], "/opt/app/UI");
  EXPECT_EQ(doc["DriveSpace"], (Json{{"Drive", "/"}, {"AvaliableMB", "1"}, {"TotalMB", "0"}}));
  EXPECT_EQ(doc["VRH_IS_DEV"], "0");
  // The two variables differ when unset: VRH_IS_DEV falls back to "0", while VRH_LOG_LEVEL is left
  // out of the document.
  EXPECT_FALSE(doc.contains("VRH_LOG_LEVEL"));
  EXPECT_TRUE(doc["isDebugBuild"].is_number_integer());
  EXPECT_EQ(doc["isDebugBuild"], 0);
  for (const char* key : {"ProcessorType", "ProcessorArchitecture", "NumberOfProcessors", "ProcessorLevel",
                          "ProcessorRevision"}) {
    EXPECT_TRUE(doc[key].is_number_unsigned()) << key;
  }
  // Fifteen characters cover the opening brace, the first key and the start of its object. They
  // show that DriveSpace comes first and that no spaces are written.
  EXPECT_EQ(ToCompactJson(doc).substr(0, 15), "{\"DriveSpace\":{");
  EXPECT_EQ(doc["ProcessorRevision"], 0x9E0A);
}

TEST(SysInfoDocument, FailingSourcesOnlyThinTheDocument) {
  ScriptedSources scripted;
  scripted.disk.reset();
  scripted.guid.clear();
  Json doc = BuildSysInfoDocument("", scripted.Sources());
  // Without disk data the whole member disappears, but an empty identity keeps both of its
  // members: the empty text is still hashed, and machineId is empty only when hashing itself
  // fails.
  EXPECT_FALSE(doc.contains("DriveSpace"));
  EXPECT_EQ(doc["machineIdRaw"], "");
  EXPECT_EQ(doc["machineId"], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  scripted.hashing = false;
  doc = BuildSysInfoDocument("", scripted.Sources());
  EXPECT_EQ(doc["machineId"], "");
}

TEST(SysInfoDocument, EnvironmentMembersFitSixtyThreeCharacters) {
  const struct {
    std::optional<std::string> value;
    Json isDev;                         // "VRH_IS_DEV"
    std::optional<std::string> level;   // "VRH_LOG_LEVEL", nothing when absent
  } cases[] = {
      {std::nullopt, "0", std::nullopt},
      {"", "0", std::nullopt},
      {"true", "true", "true"},
      {std::string(63, 'x'), std::string(63, 'x'), std::string(63, 'x')},
      {std::string(64, 'x'), "0", std::nullopt},
      // Counted in characters as the 64-character buffer holds them: 40 letters in 80 bytes fit.
      {Repeat("\xC3\xA9", 40), Repeat("\xC3\xA9", 40), Repeat("\xC3\xA9", 40)},
  };
  // Each value is given to both variables, so a row shows the two fallbacks side by side. With 64
  // characters a value counts as unset, because 63 is the longest that fits.
  for (const auto& c : cases) {
    ScriptedSources scripted;
    if (c.value) {
      scripted.environment["VRH_IS_DEV"] = *c.value;
      scripted.environment["VRH_LOG_LEVEL"] = *c.value;
    }
    const Json doc = BuildSysInfoDocument("", scripted.Sources());
    EXPECT_EQ(doc["VRH_IS_DEV"], c.isDev);
    if (c.level) {
      // The null default makes a missing member fail the comparison in the ordinary way.
      EXPECT_EQ(doc.value("VRH_LOG_LEVEL", Json()), *c.level);
    } else {
      EXPECT_FALSE(doc.contains("VRH_LOG_LEVEL"));
    }
  }
}
