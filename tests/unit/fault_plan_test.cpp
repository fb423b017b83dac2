// The plan of failing calls that the stand-in library and the test program's local fault point
// both read: which call of which operation it picks, and what it passes over.
#include "support/fault_plan.h"

#include <gtest/gtest.h>

namespace {

struct PlanCase {
  const char* plan;
  const char* operation;
  long nthOfOperation;
  long nthOfAll;
  bool picked;  // the plan picks the call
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
    {"B:3:held", "B", 3, 3, false},  // held is no failure
    {"B:3:held,B:3", "B", 3, 3, true},
};

// Which calls a plan holds for a moment at their first attempt.
const PlanCase kHoldCases[] = {
    {"B:3:held", "B", 3, 9, true},       {"B:*:held", "B", 7, 9, true},
    {"*:4:held", "A", 1, 4, true},       {"B:3:held", "B", 2, 9, false},
    {"B:3", "B", 3, 3, false},  // a failure is no hold
    {"B:held", "B", 1, 1, false},        {"B:3:hold", "B", 3, 3, false},
    {"B:3:held:held", "B", 3, 3, false},
};

TEST(FaultPlanTest, HoldsTheNamedCallsOnly) {
  for (const PlanCase& c : kHoldCases) {
    SCOPED_TRACE(std::string(c.plan) + " / " + c.operation);
    EXPECT_EQ(c.picked, fault_plan::Holds(fault_plan::Parse(c.plan), c.operation, c.nthOfOperation,
                                          c.nthOfAll));
  }
}

TEST(FaultPlanTest, PicksTheNamedCallsOnly) {
  for (const PlanCase& c : kPlanCases) {
    SCOPED_TRACE(std::string(c.plan) + " / " + c.operation);
    EXPECT_EQ(c.picked, fault_plan::Fails(fault_plan::Parse(c.plan), c.operation, c.nthOfOperation,
                                          c.nthOfAll));
  }
}

TEST(FaultPlanTest, NoSettingPicksNothing) {
  EXPECT_TRUE(fault_plan::Parse(nullptr).empty());
}

}  // namespace
