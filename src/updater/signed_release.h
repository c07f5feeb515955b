// Which release a signed file says it is. The feed's JSON is not signed, so its version alone
// cannot tell a new release from an older signed file served under a newer number; the
// signature's trusted comment is signed with the file. A comment names a release by a field
// "version:<version>", or by the name of its "file:<name>" field (the comment minisign writes by
// default), when that name carries a version such as tessarin_desktop-1.4.0-linux-x86_64.
// Fields are separated by tabs or spaces.
#pragma once

#include <string_view>

#include "common/result.h"

namespace tessarin::updater {

// Refuses a file whose verified trusted comment names a release other than the feed's version,
// or one not newer than the running version. A comment that names none passes: it cannot be
// told from an older release.
Status check_signed_release(std::string_view trusted_comment, std::string_view feed_version,
                            std::string_view current_version);

}  // namespace tessarin::updater
