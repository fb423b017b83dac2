// The plan of failing calls that the stand-in library and the test program's local fault point
// both read: which call of which operation it picks, and what it passes over.
#include "platform/fault_plan.h"

#include <gtest/gtest.h>

namespace {

struct PlanCase {
  const char* plan;
  const char* operation;
  long nthOfOperation;
  long nthOfAll;
  bool fails;
};

const PlanCase kPlanCases[] = {
    {"ValdFileWrite:2", "ValdFileWrite", 2, 9, true},
    {"ValdFileWrite:2", "ValdFileWrite", 1, 2, false},  // the second of all is not the second write
    {"ValdFileWrite:2", "ValdFileRead", 2, 2, false},
    {"*:5", "ValdFileRead", 1, 5, true},
    {"*:5", "ValdFileRead", 5, 4, false},
    {"OpenListing:*", "OpenListing", 7, 30, true},
    {"*:*", "ReadLocalFile", 1, 1, true},
    {"A:1,B:3", "B", 3, 4, true},
    {"A:1,,B:3", "B", 3, 4, true},  // an empty entry is passed over
    {"B:3x", "B", 3, 3, false},     // malformed numbers pick nothing
    {"B:", "B", 1, 1, false},
    {"B:0", "B", 0, 0, false},
    {"B:-1", "B", 1, 1, false},
    {":3", "B", 3, 3, false},
    {"B3", "B", 3, 3, false},
    {"", "B", 1, 1, false},
};

TEST(FaultPlanTest, PicksTheNamedCallsOnly) {
  for (const PlanCase& c : kPlanCases) {
    SCOPED_TRACE(std::string(c.plan) + " / " + c.operation);
    EXPECT_EQ(c.fails, fault_plan::Fails(fault_plan::Parse(c.plan), c.operation, c.nthOfOperation,
                                         c.nthOfAll));
  }
}

TEST(FaultPlanTest, NoSettingPicksNothing) {
  EXPECT_TRUE(fault_plan::Parse(nullptr).empty());
}

}  // namespace
