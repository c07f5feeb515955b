// The credential store of the desktop session: the Secret Service over D-Bus (libsecret).
#pragma once

#include <memory>

#include "platform/credentials/credential_store.h"

namespace tessarin::platform {

std::unique_ptr<CredentialStore> make_system_credential_store();

}  // namespace tessarin::platform
