// The updater: feed over HTTPS, minisign verification, atomic replacement of the executable.
#include <algorithm>

#include "http/http_client.h"
#include "platform/self_replace/self_replace.h"
#include "updater/minisign.h"
#include "updater/signed_release.h"
#include "updater/update_feed.h"
#include "updater/update_service.h"

namespace tessarin::updater {
namespace {

constexpr std::string_view kFeedPath = "/updates/latest.json";
// 1 MiB for the feed and, below, 512 MiB for the download: 512 << 20 is 536870912 bytes. https_get
// reports a body over its limit as an error.
constexpr std::size_t kFeedLimit = std::size_t{1} << 20;
constexpr std::size_t kDownloadLimit = std::size_t{512} << 20;

// https only (redirects too), at most 5 redirects, 15 s to connect, and the system's certificate
// authorities unless the settings name the tests' own.
http::ClientSettings client_settings(std::chrono::seconds total_timeout, std::size_t max_bytes,
                                     const std::optional<std::filesystem::path>& ca_file) {
  http::ClientSettings settings;
  settings.https_only = true;
  settings.max_redirects = 5;
  settings.connect_timeout = std::chrono::seconds(15);
  settings.total_timeout = total_timeout;
  settings.body_limit = max_bytes;
  settings.over_limit = http::OverLimit::kFail;
  settings.user_agent = "Tessarin updater";
  if (ca_file) settings.ca_file = ca_file->string();
  settings.test_overrides = false;
  return settings;
}

// What a finished request brought back, whatever its HTTP status; the callers judge the status.
struct Fetched {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// One GET. Errors: libcurl's message, or "response larger than <max_bytes> bytes".
Result<Fetched> https_get(const std::string& url, const http::ClientSettings& settings) {
  http::HttpRequest request;
  request.url = url;
  auto response = http::perform_request(settings, request);
  if (!response.ok()) {
    const http::HttpFailure& failure = response.error();
    // Two stages get a text of their own. The others go on to libcurl's message, or to the
    // description when libcurl left none.
    switch (failure.stage) {
      case http::FailureStage::kClient:
        return fail("cannot start an HTTP request");
      case http::FailureStage::kTooLarge:
        return fail("response larger than " + std::to_string(settings.body_limit) + " bytes");
      case http::FailureStage::kRequest:
      case http::FailureStage::kReadBody:
        break;
    }
    return fail(failure.library_text.empty() ? failure.description : failure.library_text);
  }
  Fetched fetched{response->status, {}};
  fetched.body.assign(response->body.begin(), response->body.end());
  // The body was copied, so the first buffer is released at once; clear alone would keep its
  // memory, up to 512 MiB for a download.
  response->body.clear();
  response->body.shrink_to_fit();
  return fetched;
}

// Looks up, fetches and installs a release under the settings given at construction. Nothing is
// kept between calls, so the caller carries the UpdateInfo from check to download and the
// DownloadedUpdate from there to install. Bytes reach the executable only after verify passed in
// that same install call.
class FeedUpdater final : public UpdateService {
 public:
  explicit FeedUpdater(UpdaterSettings settings) : settings_(std::move(settings)) {}

  Result<std::optional<UpdateInfo>> check() override {
    TESSARIN_TRY_VOID(check_settings());
    auto response = https_get(settings_.endpoint, client_settings(std::chrono::seconds(30),
                                                                  kFeedLimit, settings_.ca_file));
    if (!response.ok()) return fail("update feed request failed: " + response.error());
    // 204 stands for no update: an empty optional, not an error, and the body is not read.
    if (response->status == 204) return std::optional<UpdateInfo>{};
    if (response->status != 200)
      return fail("update feed answered HTTP " + std::to_string(response->status));
    std::string_view text(reinterpret_cast<const char*>(response->body.data()),
                          response->body.size());
    return read_update_feed(text, settings_.current_version, settings_.platform_key);
  }

  Result<DownloadedUpdate> download(const UpdateInfo& update) override {
    TESSARIN_TRY_VOID(check_settings());
    // The address comes with the feed rather than from the settings, so check_settings does not
    // cover it.
    if (!update.download_url.starts_with("https://")) {
      return fail("update download is not an https address: " + update.download_url);
    }
    // 900 s for the whole transfer, against 30 s for the feed, as the body may be hundreds of
    // times larger.
    auto response =
        https_get(update.download_url,
                  client_settings(std::chrono::seconds(900), kDownloadLimit, settings_.ca_file));
    if (!response.ok()) return fail("update download failed: " + response.error());
    if (response->status != 200)
      return fail("update download answered HTTP " + std::to_string(response->status));
    DownloadedUpdate downloaded{update, std::move(response->body)};
    // Bytes that fail the check do not leave this function: they are freed and only the error is
    // returned.
    if (Status verified = verify(downloaded); !verified.ok()) {
      downloaded.bytes.clear();
      downloaded.bytes.shrink_to_fit();
      return fail(verified.error());
    }
    return downloaded;
  }

  Result<InstallOutcome> install(const DownloadedUpdate& update) override {
    TESSARIN_TRY_VOID(check_settings());
    // Checked again although download did so: the argument comes from the caller and may have been
    // changed or built elsewhere.
    TESSARIN_TRY_VOID(verify(update));
    std::filesystem::path target;
    if (settings_.install_target) {
      target = *settings_.install_target;
    } else {
      TESSARIN_TRY_ASSIGN(target, platform::own_executable_path());
    }
    TESSARIN_TRY_VOID(platform::replace_executable(target, update.bytes));
    return InstallOutcome{target, true};
  }

  // The signature is checked twice on this path, once in each step; a failed download leaves the
  // executable untouched.
  Result<InstallOutcome> download_and_install(const UpdateInfo& update) override {
    TESSARIN_TRY_ASSIGN(DownloadedUpdate downloaded, download(update));
    return install(downloaded);
  }

 private:
  // Runs first in check, download and install, so a bad setting is reported before any request or
  // file access.
  Status check_settings() const {
    // A query string after latest.json is refused, as is plain http.
    if (!settings_.endpoint.starts_with("https://") || !settings_.endpoint.ends_with(kFeedPath)) {
      return fail("update endpoint must be an https address ending in /updates/latest.json");
    }
    if (settings_.pubkey.empty()) return fail("update public key is not configured");
    return parse_minisign_public_key(settings_.pubkey).ok()
               ? Status{}
               : Status(fail("update public key is not a minisign public key"));
  }

  Status verify(const DownloadedUpdate& update) const {
    TESSARIN_TRY_ASSIGN(MinisignPublicKey key, parse_minisign_public_key(settings_.pubkey));
    // The comment comes back only when both signatures hold, so the release read from it below is
    // covered by the key.
    auto comment = verified_trusted_comment(key, update.info.signature, update.bytes);
    if (!comment.ok()) return fail("update signature check failed: " + comment.error());
    // The feed's version is not signed; the release the signature names must be that one.
    return check_signed_release(*comment, update.info.version, settings_.current_version);
  }

  UpdaterSettings settings_;
};

}  // namespace

std::unique_ptr<UpdateService> make_update_service(UpdaterSettings settings) {
  return std::make_unique<FeedUpdater>(std::move(settings));
}

json::Ordered update_metadata_json(const UpdateInfo& update) {
  json::Ordered out = json::Ordered::object();
  out["currentVersion"] = update.current_version;
  out["version"] = update.version;
  // A missing date or body becomes null, so both keys are present in every answer.
  out["date"] = update.date ? json::Ordered(*update.date) : json::Ordered(nullptr);
  out["body"] = update.body ? json::Ordered(*update.body) : json::Ordered(nullptr);
  out["rawJson"] = update.raw_json;
  return out;
}

}  // namespace tessarin::updater
