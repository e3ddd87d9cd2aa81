// A temporary root with its registry store, a recording screen, the supervisor's log
// records and a care whose waits are counted instead of slept: what the set-up step
// tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/Registry.h"
#include "supervisor/DatabaseCare.h"
#include "supervisor/tests/BoundLog.h"
#include "supervisor/tests/RecordingShowMessage.h"
#include "tests/support/TempRoot.h"

namespace zem::supervisor::test {

class SetupFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    zem::os::CloseRegistryStore();
    root_ = std::make_unique<zem::test::TempRoot>();
    care_.show = &show_;
    care_.sleep = [this](std::uint32_t ms) { slept_ += ms; };
  }
  void TearDown() override {
    zem::os::CloseRegistryStore();
    root_.reset();
  }

  // A value as text (a number in decimal), nullopt when the key or value is missing.
  static std::optional<std::string> Value(zem::os::Hive hive, const std::string& key, const std::string& name) {
    zem::os::RegKey k;
    if (zem::os::RegKey::Open(hive, key, k) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0;
    std::vector<std::uint8_t> data;
    if (k.QueryValue(name, &type, &data) != ERROR_SUCCESS) return std::nullopt;
    if (type == REG_DWORD) {
      DWORD number = 0;
      k.GetDword(name, number);
      return std::to_string(number);
    }
    return zem::os::DecodeString(data);
  }
  static std::optional<std::string> Value(const std::string& key, const std::string& name) {
    return Value(zem::os::Hive::LocalMachine, key, name);
  }
  static bool KeyExists(const std::string& key, zem::os::Hive hive = zem::os::Hive::LocalMachine) {
    zem::os::RegKey k;
    return zem::os::RegKey::Open(hive, key, k) == ERROR_SUCCESS;
  }
  static void SetValue(const std::string& key, const std::string& name, const std::string& data) {
    zem::os::RegKey k;
    ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, key, k), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString(name, data), ERROR_SUCCESS);
  }
  static std::vector<std::string> ValueNames(const std::string& key) {
    zem::os::RegKey k;
    std::vector<std::string> names;
    if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, key, k) != ERROR_SUCCESS) return names;
    for (const zem::os::RegValue& v : k.Values()) names.push_back(v.name);
    return names;
  }
  // The codes shown, in order.
  std::vector<MessageCode> ShownCodes() const {
    std::vector<MessageCode> codes;
    for (const ShownMessage& m : show_.shown) codes.push_back(m.code);
    return codes;
  }

  std::unique_ptr<zem::test::TempRoot> root_;
  RecordingShowMessage show_;
  DatabaseCare care_;
  std::uint64_t slept_ = 0;
  LogCapture log_;
};

}  // namespace zem::supervisor::test
