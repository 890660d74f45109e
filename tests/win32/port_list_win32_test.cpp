// The port list from the print spooler.
#include "platform/port_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PortListWin32Test, NamesEndInAColonAndAreAppended) {
  std::vector<std::string> Names = {"kept"};
  ASSERT_EQ(platform::EnumPorts(Names), platform::ERROR_SUCCESS);
  ASSERT_FALSE(Names.empty());
  EXPECT_EQ(Names.front(), "kept");
  for (std::size_t I = 1; I < Names.size(); ++I) {
    EXPECT_GT(Names[I].size(), 1u) << Names[I];
    EXPECT_EQ(Names[I].back(), ':') << Names[I];
  }
  // The same system gives the same list in the same order.
  std::vector<std::string> Again = {"kept"};
  ASSERT_EQ(platform::EnumPorts(Again), platform::ERROR_SUCCESS);
  EXPECT_EQ(Again, Names);
}

}  // namespace
