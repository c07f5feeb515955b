// The world of a shell test: a private app data folder, the managed states the shell reaches
// and a fake application, tied together in a ShellContext.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "engine/crypto_state.h"
#include "lifecycle/lifecycle_state.h"
#include "platform/tray/tray_icon.h"
#include "shell/shell_context.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace tessarin::shell {

class FakeCheckItem final : public platform::TrayCheckItem {
 public:
  FakeCheckItem(std::string id, bool checked) : id_(std::move(id)), checked(checked) {}
  std::string_view id() const override { return id_; }
  Status set_checked(bool value) override {
    checked = value;
    return {};
  }
  std::string id_;
  bool checked;
};

class FakeTray final : public platform::TrayIcon {
 public:
  std::shared_ptr<platform::TrayCheckItem> check_item(std::string_view id) override {
    auto found = items.find(std::string(id));
    return found == items.end() ? nullptr : found->second;
  }
  bool shown_by_host() const override { return host; }
  std::map<std::string, std::shared_ptr<FakeCheckItem>> items;
  bool host = true;
};

// One program's worth of shell state in its own app data folder.
struct ShellWorld {
  tessarin::testing::TempDir dir;
  tessarin::testing::ScopedEnv env{"LOCALAPPDATA", dir.path().c_str()};
  ShellState shell;
  lifecycle::LifecycleState lifecycle;
  crypto::CryptoState crypto;
  tessarin::testing::FakeApp app;
  ShellContext context{shell, lifecycle, crypto, app};
};

class ShellTest : public ::testing::Test {
 protected:
  ShellWorld world_;
  tessarin::testing::TempDir& dir_ = world_.dir;
  ShellState& shell_ = world_.shell;
  lifecycle::LifecycleState& lifecycle_ = world_.lifecycle;
  crypto::CryptoState& crypto_ = world_.crypto;
  tessarin::testing::FakeApp& app_ = world_.app;
  ShellContext& context_ = world_.context;
};

}  // namespace tessarin::shell
