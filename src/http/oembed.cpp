/*
 * Recognises video addresses by host, builds the provider's oEmbed request address and turns the
 * JSON answer into preview fields. The caller makes the request between the last two steps.
 * Nothing here throws on malformed answers: unparsable text gives nullopt, and a missing or
 * mistyped member just leaves its field unset.
 */
#include "http/oembed.h"

#include <nlohmann/json.hpp>

#include "http/page_metadata.h"
#include "url/percent_encoding.h"

namespace tessarin::http {

using url::ParsedUrl;
using url::percent_encode_component;

namespace {

// The type is checked before get, which would throw on a null or a number.
std::optional<std::string> text_member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<OembedProvider> oembed_provider(const ParsedUrl& url) {
  const auto host_text = url.host();
  if (!host_text) return std::nullopt;
  std::string host(*host_text);
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  std::string_view h = host;
  if (h.rfind("www.", 0) == 0) h.remove_prefix(4);
  if (h == "youtube.com" || h == "m.youtube.com" || h == "youtu.be" ||
      h == "youtube-nocookie.com") {
    return OembedProvider::kYouTube;
  }
  if (h == "vimeo.com" || h == "player.vimeo.com") return OembedProvider::kVimeo;
  return std::nullopt;
}

std::string oembed_request_url(OembedProvider provider, const ParsedUrl& url,
                               const std::optional<std::string>& base_override) {
  // Encoded as a component so that an "&" in the video's own query does not end the url parameter.
  const std::string encoded = percent_encode_component(url.serialization());
  if (provider == OembedProvider::kYouTube) {
    return base_override.value_or("https://www.youtube.com") + "/oembed?url=" + encoded +
           "&format=json";
  }
  return base_override.value_or("https://vimeo.com") + "/api/oembed.json?url=" + encoded;
}

std::optional<OembedPreview> read_oembed_answer(std::string_view body_text) {
  // With exceptions off, bad JSON comes back as a discarded value. Valid JSON that is no object,
  // such as [], gives an empty preview instead of nullopt.
  const nlohmann::json value = nlohmann::json::parse(body_text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  OembedPreview preview;
  if (auto title = text_member(value, "title")) preview.title = clean_preview_text(*title, 200);
  if (auto author = text_member(value, "author_name"))
    preview.description = clean_preview_text(*author, 400);
  if (auto thumbnail = text_member(value, "thumbnail_url")) {
    // Keeps absolute web addresses only; "//host/a.jpg" or a data: address leaves the image unset.
    if (thumbnail->rfind("http://", 0) == 0 || thumbnail->rfind("https://", 0) == 0) {
      preview.image_url = std::move(*thumbnail);
    }
  }
  preview.site_name = text_member(value, "provider_name");
  return preview;
}

}  // namespace tessarin::http
