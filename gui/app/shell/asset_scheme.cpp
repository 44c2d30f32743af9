#include "app/shell/asset_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "app/shell/app_context.h"

namespace tw::gui {
namespace {

void finish_with(WebKitURISchemeRequest* request, int status, const std::string& type,
                 std::string body) {
  GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), body.size()), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  // Every answer needs its type, or the page does not load.
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kAppOrigin);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* table = static_cast<const AssetTable*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string origin = std::string(kAppOrigin);
  // Only the application's origin is served; its path, query and fragment
  // stay as the page wrote them.
  if (uri.compare(0, origin.size(), origin) != 0 ||
      (uri.size() > origin.size() && uri[origin.size()] != '/')) {
    finish_with(request, 404, "text/plain", "not found");
    return;
  }
  auto asset = resolve_asset(*table, std::string_view(uri).substr(origin.size()));
  if (!asset) {
    finish_with(request, 500, "text/plain", asset.error().render());
    return;
  }
  finish_with(request, 200, asset->content_type, std::move(asset->bytes));
}

}  // namespace

void serve_assets(WebKitWebContext* context, const AssetTable* table) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_request,
                                         const_cast<AssetTable*>(table), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace tw::gui
