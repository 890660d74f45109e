// The fixture of the registry suites: a registry object and a scratch place of the test
// environment's to write in, gone again after the test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/registry.h"
#include "tests/fakes/test_support.h"

namespace registry_test {

class TScratchRegistryTest : public ::testing::Test {
 protected:
  // The path of the scratch key's subkey Below, under either root key.
  std::string Key(const std::string& Below) const { return FScratch.Key(Below); }

  // Opens (by default creating) the scratch key's subkey Below under Root in FRegistry.
  platform::TRegistry& Open(platform::HKEY Root, const std::string& Below, bool CanCreate = true) {
    FRegistry.SetRootKey(Root);
    EXPECT_TRUE(FRegistry.OpenKey(Key(Below), CanCreate)) << Below;
    return FRegistry;
  }

  test_support::TScratchRegistry FScratch;
  platform::TRegistry FRegistry;  // closed before the scratch place goes
};

}  // namespace registry_test
