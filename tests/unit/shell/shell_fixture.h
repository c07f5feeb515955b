// The world of a shell test: a private app data folder, the managed states the shell reaches
// and a fake application, tied together in a ShellContext.
#pragma once

#include <gtest/gtest.h>

#include "crypto/crypto_state.h"
#include "lifecycle/lifecycle_state.h"
#include "shell/shell_context.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace tessarin::shell {

class ShellTest : public ::testing::Test {
 protected:
  tessarin::testing::TempDir dir_;
  tessarin::testing::ScopedEnv env_{"LOCALAPPDATA", dir_.path().c_str()};
  ShellState shell_;
  lifecycle::LifecycleState lifecycle_;
  crypto::CryptoState crypto_;
  tessarin::testing::FakeApp app_;
  ShellContext context_{shell_, lifecycle_, crypto_, app_};
};

}  // namespace tessarin::shell
