/*
 * Answers the web view's requests for the application scheme from the embedded table. `on_request`
 * checks the origin and resolves the path. `finish_with` wraps the body in a response with a
 * status, a content type and one CORS header. `serve_assets` registers the handler and marks the
 * scheme secure and CORS-enabled.
 */
#include "app/shell/asset_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "app/shell/app_context.h"

namespace tw::gui {
namespace {

void finish_with(WebKitURISchemeRequest* request, int status, const std::string& type,
                 std::string body) {
  // The decoded file moves into the response: no copy of a large bundle.
  auto* owned = new std::string(std::move(body));
  // The `GBytes` owns the heap string and deletes it when its last reference goes, so the data
  // lives as long as the stream needs it.
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  const size_t size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  // Every answer needs its type, or the page does not load.
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              std::string(kAppOrigin).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Each of these was created here; these calls drop only this function's references.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* table = static_cast<const AssetTable*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  // Only the application's origin is served; its path, query and fragment
  // stay as the page wrote them.
  if (!is_app_page(uri)) {
    // Any address of the scheme outside the origin gets a plain 404.
    finish_with(request, 404, "text/plain", "not found");
    return;
  }
  auto asset = resolve_asset(*table, std::string_view(uri).substr(kAppOrigin.size()));
  if (!asset) {
    // This happens only when not even "/index.html" is found and decodes.
    finish_with(request, 500, "text/plain", asset.error().render());
    return;
  }
  finish_with(request, 200, asset->content_type, std::move(asset->bytes));
}

}  // namespace

void serve_assets(WebKitWebContext* context, const AssetTable* table) {
  const std::string scheme(kAppScheme);
  // The table pointer is user data with no destroy function, so this call never frees it.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request,
                                         const_cast<AssetTable*>(table), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tw::gui
