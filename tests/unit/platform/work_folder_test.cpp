#include "platform/work_folder.h"

#include <gtest/gtest.h>

#include "platform/system.h"

// A sweep takes a mark for its word on one folder only: the temporary folder's own folder of
// the mark's GUID. Marks a crafted file or another program could write name nothing else.
TEST(WorkFolderMarks, AMarkStandsOnlyForTheTemporaryFolderOfItsOwnGuid) {
  const std::string guid = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
  const std::string temp = platform::TempFolder();
  const std::string own = temp + "/" + guid;
  EXPECT_EQ(platform::FolderOfMark(guid + ".lock", own), own);

  const struct {
    std::string name;
    std::string text;
  } refused[] = {
      {"victim.lock", temp + "/victim"},  // not named by a GUID
      {"{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}.lock", temp + "/{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"},
      {guid + ".lock", temp + std::string("/victim\0/", 9) + guid},  // a zero byte before /{GUID}
      {guid + ".lock", temp + "/victim/" + guid},                    // a GUID folder deeper down
      {guid + ".lock", "/home/user/" + guid},                        // outside the temporary folder
      {guid + ".lock", temp + "/" + guid + "/"},
      {guid + ".lock", temp + "/./" + guid},
      {guid + ".lock", temp + "/{11111111-2222-3333-4444-555555555555}"},  // another GUID than its name
      {guid + ".lock", ""},
      {guid, own},
      {guid + ".lock.lock", own},
  };
  for (const auto& c : refused)
    EXPECT_EQ(platform::FolderOfMark(c.name, c.text), std::nullopt) << c.name << " " << c.text;
}
