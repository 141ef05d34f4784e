#include <gtest/gtest.h>

#include <clocale>

#include "platform/os/CLocale.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

TEST(CLocale, FormatsAndScansWithADecimalPoint) {
  // A host may have set a locale with a decimal comma; the text forms must not follow it.
  test::DecimalCommaLocale comma;
  ASSERT_TRUE(comma.active()) << "no locale with a decimal comma: scripts/setup.sh makes one";
  char buf[32];
  cformat(buf, sizeof buf, "%f", 1.5);
  EXPECT_STREQ("1.500000", buf);
  float f = 0;
  EXPECT_EQ(1, cscan("2.25", "%f", &f));
  EXPECT_FLOAT_EQ(2.25f, f);
}

}  // namespace
}  // namespace morvo
