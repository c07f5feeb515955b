/*
 * Turns the feed's text into one of three outcomes: an error, an empty optional when nothing newer
 * is offered, or a filled UpdateInfo. The versions are compared first, and the download entry is
 * looked up only for a newer one, so a current program gets no error about a missing platform. The
 * signature is passed along without being checked here.
 */
#include "updater/update_feed.h"

#include "updater/semver.h"

namespace tessarin::updater {
namespace {

std::optional<std::string> text_field(const json::Ordered& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

Result<std::optional<UpdateInfo>> read_update_feed(std::string_view text,
                                                   const std::string& current_version,
                                                   const std::string& platform_key) {
  // The last argument turns exceptions off, so malformed JSON comes back as a discarded value.
  json::Ordered feed = json::Ordered::parse(text.begin(), text.end(), nullptr, false);
  if (feed.is_discarded() || !feed.is_object()) return fail("update feed is not a JSON object");
  auto version_text = text_field(feed, "version");
  if (!version_text) return fail("update feed has no version");
  TESSARIN_TRY_ASSIGN(SemanticVersion offered, parse_semantic_version(*version_text));
  TESSARIN_TRY_ASSIGN(SemanticVersion running, parse_semantic_version(current_version));
  if (compare_versions(offered, running) <= 0) return std::optional<UpdateInfo>{};

  const json::Ordered* download = &feed;
  // Once "platforms" is present it alone decides: a missing key is an error even if the top level
  // has a url.
  if (auto platforms = feed.find("platforms"); platforms != feed.end()) {
    auto entry = platforms->is_object() ? platforms->find(platform_key) : platforms->end();
    if (!platforms->is_object() || entry == platforms->end() || !entry->is_object()) {
      return fail("update feed has no download for " + platform_key);
    }
    download = &*entry;
  }
  auto url = text_field(*download, "url");
  auto signature = text_field(*download, "signature");
  if (!url || !signature) return fail("update feed has no download for " + platform_key);
  if (!url->starts_with("https://"))
    return fail("update download is not an https address: " + *url);

  UpdateInfo info;
  info.current_version = current_version;
  // "v1.4.0" is offered as "1.4.0", while raw_json keeps the feed's spelling.
  info.version = version_text->starts_with("v") ? version_text->substr(1) : *version_text;
  // Date and notes come from the top level even when the download is a platform's entry; a value
  // that is not a string counts as absent.
  info.date = text_field(feed, "pub_date");
  info.body = text_field(feed, "notes");
  info.download_url = *url;
  info.signature = *signature;
  info.raw_json = feed;
  return std::optional<UpdateInfo>(std::move(info));
}

}  // namespace tessarin::updater
