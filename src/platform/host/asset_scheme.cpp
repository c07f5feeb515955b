/*
 * Answers the page's requests for the program's own URI scheme out of the assets embedded in the
 * manifest. Registration hands WebKit a callback together with the caller's AssetScheme, and that
 * one struct serves every later request. A request is checked for its origin, mapped to an asset
 * path and loaded, then finished exactly once, either with the asset or with an empty error
 * response.
 */
#include "platform/host/asset_scheme.h"

#include <libsoup/soup.h>

#include "manifest/asset_store.h"
#include "platform/host/navigation_policy.h"
#include "platform/runtime/main_thread.h"

namespace tessarin::platform {
namespace {

constexpr const char* kScheme = "tessarin";

// Finishes a request with a bodiless response of length 0. The request holds its own references
// once finished, so the local ones are dropped here.
void finish_status(WebKitURISchemeRequest* request, guint status, const char* reason) {
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(empty);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  TESSARIN_ON_MAIN_THREAD("assets: a request of the page");
  auto* scheme = static_cast<AssetScheme*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !is_app_uri(uri)) {
    finish_status(request, 404, "Not Found");
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(request)
                         ? webkit_uri_scheme_request_get_path(request)
                         : "";
  // The bare origin stands for the entry page, so "" and "/" both load "/index.html".
  if (path.empty() || path == "/") path = "/index.html";
  auto asset = manifest::load_asset(scheme->manifest->assets, path);
  if (!asset.ok()) {
    if (asset.error() == "not found") {
      finish_status(request, 404, "Not Found");
    } else {
      finish_status(request, 500, "Internal Server Error");
    }
    return;
  }
  // The stream may be read after this function has returned, so the text moves to the heap and the
  // GBytes deletes it with its last reference. Only the bytes are moved out; the content type of
  // the asset is still used below.
  auto* body = new std::string(std::move(asset->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer text) { delete static_cast<std::string*>(text); },
      body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The comparison is exact: an asset typed with a parameter, such as "text/html; charset=utf-8",
  // would be sent without the policy header.
  if (asset->content_type == "text/html") {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                scheme->document_policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* web_context, AssetScheme* scheme) {
  webkit_web_context_register_uri_scheme(web_context, kScheme, serve, scheme, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace tessarin::platform
