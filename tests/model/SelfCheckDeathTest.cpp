#include "model/SelfChecks.h"

#include <gtest/gtest.h>

namespace furrowkin {
namespace {

TEST(SelfCheckDeathTest, AFailedCheckStopsTheProcessAndNamesTheCheck) {
    // abort() ends the process with a non-zero status; the message names the
    // check and the file and line it was written at.
    EXPECT_DEATH(check(false, "the sky is green"),
                 "Precondition failed: the sky is green.*SelfCheckDeathTest\\.cpp:[0-9]+");
}

TEST(SelfCheckDeathTest, APassingCheckDoesNothing) {
    check(true, "always holds");
    SUCCEED();
}

} // namespace
} // namespace furrowkin
