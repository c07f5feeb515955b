// The world of a desktop integration test: a private app data folder, the managed states the
// desktop integration reaches and a fake application, tied together in a DesktopContext.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "desktop_integration/desktop_context.h"
#include "engine/crypto_state.h"
#include "lifecycle/lifecycle_state.h"
#include "platform/tray/tray_icon.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace tessarin::desktop_integration {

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

// One program's worth of desktop state in its own app data folder.
struct DesktopWorld {
  tessarin::testing::TempDir dir;
  tessarin::testing::ScopedEnv env{"LOCALAPPDATA", dir.path().c_str()};
  DesktopState desktop;
  lifecycle::LifecycleState lifecycle;
  crypto::CryptoState crypto;
  tessarin::testing::FakeApp app;
  DesktopContext context{desktop, lifecycle, crypto, app};
};

class DesktopTest : public ::testing::Test {
 protected:
  DesktopWorld world_;
  tessarin::testing::TempDir& dir_ = world_.dir;
  DesktopState& desktop_ = world_.desktop;
  lifecycle::LifecycleState& lifecycle_ = world_.lifecycle;
  crypto::CryptoState& crypto_ = world_.crypto;
  tessarin::testing::FakeApp& app_ = world_.app;
  DesktopContext& context_ = world_.context;
};

}  // namespace tessarin::desktop_integration
