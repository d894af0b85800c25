#include "base/error_value.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Every transfer text shows the HRESULT again (FormatHresult(HresultOf(...))), so a value made
// from one must give back exactly that one, and the page's code must be its low 16 bits.
TEST(ErrorValueTest, AnHresultKeepsItsCodeAndComesBackUnchanged) {
  struct Case {
    uint32_t hr;
    uint32_t code;
    ErrorKind kind;
  };
  const Case cases[] = {
      {0x80070070u, 112, ErrorKind::kSystem},             // disk full
      {0x80072EFDu, 12029, ErrorKind::kSystem},           // a WinHTTP code wrapped by the service
      {0x80190194u, 404, ErrorKind::kHttpStatus},         // the service's HTTP status
      {0x80004001u, 0x4001, ErrorKind::kNotImplemented},  // E_NOTIMPL
      {0x80004005u, 0x4005, ErrorKind::kHresult},         // E_FAIL
      {0x80200002u, 2, ErrorKind::kHresult},              // the service's own invalid-state code
      {0x80040000u, 0, ErrorKind::kHresult},              // a failure whose low bits are 0 is still one
  };
  for (const Case& c : cases) {
    const int32_t hr = static_cast<int32_t>(c.hr);
    const ErrorValue error = ErrorFromHresult(hr);
    EXPECT_FALSE(error.ok()) << FormatHresult(c.hr);
    EXPECT_EQ(error.code, c.code) << FormatHresult(c.hr);
    EXPECT_EQ(error.kind, c.kind) << FormatHresult(c.hr);
    EXPECT_EQ(error.system, hr) << FormatHresult(c.hr);
    EXPECT_EQ(HresultOf(error), hr) << FormatHresult(c.hr);
  }
}

TEST(ErrorValueTest, SuccessIsZeroWhateverBuildsIt) {
  EXPECT_TRUE(ErrorFromHresult(0).ok());
  EXPECT_TRUE(ErrorFromHresult(1).ok());  // S_FALSE succeeds
  EXPECT_TRUE(SystemError(0, 17).ok());
  EXPECT_EQ(HresultOf(kNoError), 0);
}

// Values the backends make without an HRESULT behind them read as the service would write them.
TEST(ErrorValueTest, ValuesWithoutAnHresultTakeTheServicesForm) {
  EXPECT_EQ(static_cast<uint32_t>(HresultOf(SystemError(5, 13))), 0x80070005u);
  EXPECT_EQ(static_cast<uint32_t>(HresultOf(ErrorValue{12030, 56, ErrorKind::kHttp})), 0x80072EFEu);
  EXPECT_EQ(static_cast<uint32_t>(HresultOf(ErrorValue{503, 0, ErrorKind::kHttpStatus})), 0x801901F7u);
}

}  // namespace
