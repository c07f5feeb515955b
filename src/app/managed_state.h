// The four managed objects, created once before the event loop starts and kept until the
// process ends, and the platform services the handlers reach.
#pragma once

#include "calls/call_state.h"
#include "desktop_integration/desktop_state.h"
#include "engine/crypto_state.h"
#include "lifecycle/lifecycle_state.h"
#include "platform/credentials/credential_store.h"
#include "platform/links/link_opener.h"

namespace tessarin::app {

struct ManagedState {
  crypto::CryptoState crypto;
  calls::CallState calls;
  lifecycle::LifecycleState lifecycle;
  desktop_integration::DesktopState desktop;
};

struct PlatformServices {
  platform::CredentialStore& credentials;
  platform::LinkOpener& links;
};

}  // namespace tessarin::app
