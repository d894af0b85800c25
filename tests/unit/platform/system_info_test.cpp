// The processor and disk facts as the Linux backend reads them.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/system_info_cpu.h"
#include "platform/system_info.h"

namespace {

TEST(ProcessorInfo, ArchitectureCodes) {
  // A machine name that is not known gives architecture 0xFFFF. The type is 0 where the table
  // expects no processor type, as for both ARM names.
  const struct {
    const char* machine;
    uint16_t architecture;
    uint32_t type;
  } cases[] = {{"x86_64", 9, 8664}, {"aarch64", 12, 0}, {"i686", 0, 586}, {"armv7l", 5, 0}, {"riscv64", 0xFFFF, 0}};
  for (const auto& c : cases) {
    platform::ProcessorInfo info;
    platform::FillArchitecture(c.machine, info);
    EXPECT_EQ(info.architecture, c.architecture) << c.machine;
    EXPECT_EQ(info.processorType, c.type) << c.machine;
  }
}

// On x86 the level is the CPU family, and the revision holds the model in the high byte and the
// stepping in the low one: 158 is 0x9E and 10 is 0x0A, giving 0x9E0A. The second processor differs
// in all three values, so reading past the first would show.
TEST(ProcessorInfo, LevelAndRevisionFromTheFirstProcessor) {
  const std::string x86 =
      "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\nmodel name\t: Intel(R) Core\n"
      "stepping\t: 10\n\nprocessor\t: 1\ncpu family\t: 15\nmodel\t\t: 1\nstepping\t: 1\n";
  platform::ProcessorInfo info;
  platform::FillProcessorIdentity(x86, platform::kArchitectureAmd64, info);
  EXPECT_EQ(info.level, 6);
  EXPECT_EQ(info.revision, 0x9E0A);

  const std::string arm =
      "processor\t: 0\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x41\nCPU architecture: 8\nCPU variant\t: 0x1\n"
      "CPU part\t: 0xd0c\nCPU revision\t: 3\n";
  platform::FillProcessorIdentity(arm, platform::kArchitectureArm64, info);
  EXPECT_EQ(info.level, 8);
  // On ARM the variant 0x1 is the high byte and the revision 3 the low one; the level above is the
  // CPU architecture.
  EXPECT_EQ(info.revision, 0x0103);

  // info still holds the ARM values here, so text without any known field must reset them to 0.
  platform::FillProcessorIdentity("garbage", platform::kArchitectureAmd64, info);
  EXPECT_EQ(info.level, 0);
  EXPECT_EQ(info.revision, 0);
}

TEST(ProcessorInfo, ThisMachine) {
  const platform::ProcessorInfo info = platform::GetProcessorInfo();
  EXPECT_GE(info.numberOfProcessors, 1u);
#if defined(__x86_64__)
  EXPECT_EQ(info.architecture, 9);
  EXPECT_EQ(info.processorType, 8664u);
  EXPECT_GT(info.level, 0);
#endif
  const auto space = platform::GetDiskSpace(platform::SystemDriveRoot());
  ASSERT_TRUE(space.has_value());
  EXPECT_GT(space->totalBytes, 0u);
  // Available space may be below the total but never above it.
  EXPECT_LE(space->availableBytes, space->totalBytes);
  EXPECT_FALSE(platform::GetDiskSpace("/no/such/folder").has_value());
}

}  // namespace
