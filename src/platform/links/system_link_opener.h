// Opens links with the desktop's default handler for web links (GIO).
#pragma once

#include <memory>

#include "platform/links/link_opener.h"

namespace tessarin::platform {

std::unique_ptr<LinkOpener> make_system_link_opener();

}  // namespace tessarin::platform
