// The desktop window: GTK 3 with a WebKitGTK web view. The interface is served from memory
// under the "quittel" scheme with the content security policy as a response header; commands
// arrive as script messages and run on worker threads, their replies return on the main loop.
// Built as the module quittel-desktop.so (desktop_module.hpp): the back end is reached only
// through the host table the executable hands over.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "app/desktop_module.hpp"
#include "app/worker_pool.hpp"
#include "util/json.hpp"

namespace quittel::app {
namespace {

// The address parts are spelled out again in kStartUri, in the navigation check and in the allowed
// origin of the responses; a change to one must reach the others, or the page cannot load itself.
constexpr const char* kScheme = "quittel";
constexpr const char* kStartUri = "quittel://app/index.html";

const DesktopHost* gHost = nullptr;  // set once by the entry, before the first callback

// One instance lives on the stack of runDesktopShell for as long as the event loop runs. Signal
// handlers and pool jobs receive its bare address, so nothing may use it after that function
// returns.
struct Shell {
  AppState* state = nullptr;
  WorkerPool pool{4};
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string probeFile;  // QUITTEL_SHELL_PROBE: write a start-up report there and quit
  // A view can report a finished load more than once; this flag keeps the probe to a single run.
  bool probed = false;
};

void serveScheme(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  std::string body;
  std::string mime;
  if (path == "bridge.js") {
    body = gHost->bridgeScript(Transport::ScriptMessage);
    mime = "text/javascript; charset=utf-8";
  } else if (auto asset = gHost->loadAsset(path)) {
    body = std::move(asset->body);
    mime = std::move(asset->mime);
  } else {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const auto size = static_cast<gint64>(body.size());
  // g_bytes_new copies the body. WebKit may read the stream after this function has returned and
  // the local string is gone, so wrapping the string's own memory would not do.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  // The response property takes the bare type, while the header below keeps the parameters:
  // "text/javascript; charset=utf-8" is cut to "text/javascript". Without a semicolon find gives
  // npos, and substr returns the whole string.
  const std::string contentType = mime.substr(0, mime.find(';'));
  webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", gHost->contentSecurityPolicy().c_str());
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "quittel://app");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These calls drop only the references created here; the request holds its own for as long as it
  // still sends.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Carries one reply from the worker back to the main loop. It owns a reference to both the reply
// and the context: onScriptMessage takes them, a pool job fills in the text, and deliverReply
// gives them back and deletes the object.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string text;
};

// Runs as an idle callback because WebKit and JavaScript objects may be touched only on the main
// loop's thread. Returning G_SOURCE_REMOVE is essential: a second run would use the PendingReply
// that the unique_ptr has already deleted.
gboolean deliverReply(gpointer data) {
  std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
  JSCValue* value = jsc_value_new_string(pending->context, pending->text.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  return G_SOURCE_REMOVE;
}

gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // A message that is not a string becomes an empty request and still goes to handleCall, so the
  // page's promise is settled instead of staying open.
  char* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  std::string request = raw != nullptr ? raw : "";
  g_free(raw);
  // The handler returns before the job has run, and the signal's arguments are only lent for the
  // duration of the call. The extra references keep the reply and its context alive until
  // deliverReply.
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), {}};
  // The worker writes the text before g_idle_add queues the object, and the main loop reads it
  // only afterwards, so no lock is needed. Since a job carries its own PendingReply, answers reach
  // the right message in whatever order the jobs end.
  shell->pool.post([shell, pending, request = std::move(request)] {
    pending->text = gHost->handleCall(*shell->state, request);
    g_idle_add(deliverReply, pending);
  });
  // TRUE tells WebKit that the message is taken care of, even though its reply comes later.
  return TRUE;
}

// Only the built-in interface is shown in the window; web links open in the user's browser.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves other decisions, such as those about a response, to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri != nullptr ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && target.rfind("quittel://app/", 0) == 0) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (target.rfind("https://", 0) == 0 || target.rfind("http://", 0) == 0 || target.rfind("mailto:", 0) == 0) {
    g_app_info_launch_default_for_uri(target.c_str(), nullptr, nullptr);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Ends a probe run: the script's result, or an error object in its place, goes to the probe file.
// Json quotes the error message, so quotation marks or line breaks in it still give valid JSON.
void onProbeDone(GObject* source, GAsyncResult* result, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  std::ofstream out(shell->probeFile, std::ios::binary);
  if (value != nullptr) {
    char* text = jsc_value_to_string(value);
    out << text;
    g_free(text);
    g_object_unref(value);
  } else {
    out << "{\"probeError\":" << Json(error != nullptr ? error->message : "unknown").dump() << "}";
    if (error != nullptr) g_error_free(error);
  }
  // The file is closed first so that the report is written out before the window goes. Destroying
  // the window emits "destroy", which is connected to gtk_main_quit and so ends the program.
  out.close();
  gtk_widget_destroy(shell->window);
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (event != WEBKIT_LOAD_FINISHED || shell->probeFile.empty() || shell->probed) return;
  shell->probed = true;
  // WebKit runs this text as the body of an async function, hence the bare await and return. It
  // looks every 50 ms, for at most 20 s, whether the interface has filled its root element, then
  // reports either way. Both commands have their own catch, so a failing one becomes a field of
  // the report; "refused" stays null if customer_save succeeds.
  static const char* kProbe = R"JS(
    const until = Date.now() + 20000;
    while (!(document.getElementById('root') && document.getElementById('root').childElementCount > 0) && Date.now() < until) {
      await new Promise((r) => setTimeout(r, 50));
    }
    const shell = globalThis.__QUITTEL_SHELL__;
    let info = null, error = null;
    try { info = await shell.invoke('app_info', {}); } catch (e) { error = String(e); }
    let refused = null;
    try { await shell.invoke('customer_save', { id: 'a' }); } catch (e) { refused = String(e); }
    return JSON.stringify({ title: document.title, shell: !!shell, info, error, refused,
                            text: document.body ? document.body.innerText.slice(0, 4000) : '' });
  )JS";
  std::string script = kProbe;
#ifdef QUITTEL_DEV_HOOKS
  // Test builds only: a probe script of the test's own (a function body) drives the page with the
  // full command bridge, so the shipped program must never run one.
  if (const char* file = std::getenv("QUITTEL_SHELL_PROBE_SCRIPT")) {
    std::ifstream in(file, std::ios::binary);
    std::string body(std::istreambuf_iterator<char>(in), {});
    // A file that could not be opened leaves the stream failed, neither good nor at its end, and
    // the built-in probe is kept.
    if (in.good() || in.eof()) script = std::move(body);
  }
#endif
  webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, onProbeDone,
                                                 shell);
}

// An icon that is missing or cannot be decoded is skipped; with none left the window keeps its
// default.
void setIcon(GtkWindow* window) {
  GList* icons = nullptr;
  for (const char* name : {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png"}) {
    auto asset = gHost->loadAsset(name);
    if (!asset) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(asset->body.data()), asset->body.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      // The loader owns the pixbuf, so the list needs a reference of its own to outlast the unref
      // of the loader below. GTK takes further references when the list is set, after which ours
      // are released together with the list.
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) icons = g_list_append(icons, g_object_ref(pixbuf));
    }
    g_object_unref(loader);
  }
  if (icons != nullptr) {
    gtk_window_set_icon_list(window, icons);
    g_list_free_full(icons, g_object_unref);
  }
}

int runDesktopShell(AppState& state, int argc, char** argv) {
  // The command line belongs to the program (a hand-over path after "--import", future switches);
  // GTK's own parser would stop at the first option it does not know, so it sees only the
  // program path. The display comes from the environment.
  char* programOnly[] = {argc > 0 ? argv[0] : const_cast<char*>("quittel"), nullptr};
  int gtkArgc = 1;
  char** gtkArgv = programOnly;
  GError* error = nullptr;
  if (!gtk_init_with_args(&gtkArgc, &gtkArgv, nullptr, nullptr, nullptr, &error)) {
    std::cerr << "Quittel konnte nicht gestartet werden: "
              << (error != nullptr ? error->message : "the display cannot be opened") << '\n';
    if (error != nullptr) g_error_free(error);
    return 1;
  }
  g_set_prgname("de.quittel.Quittel");
  g_set_application_name("Quittel");

  Shell shell;
  shell.state = &state;
  if (const char* probe = std::getenv("QUITTEL_SHELL_PROBE")) shell.probeFile = probe;

  WebKitWebContext* context = webkit_web_context_new();
  // The web process runs confined (bubblewrap) so that a fault in page content cannot reach the
  // user's files; it must be switched on before the first web process starts.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Pages of a custom scheme get neither right by default: "secure" makes WebKit treat them like
  // https pages, and "CORS enabled" lets requests to the scheme take part in cross-origin checks.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(context, kScheme, serveScheme, nullptr, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "quittel", nullptr);
  // The detail after "::" must equal the handler name registered above, or messages from the page
  // reach no callback.
  g_signal_connect(content, "script-message-with-reply-received::quittel", G_CALLBACK(onScriptMessage), &shell);

  // Context and content manager can be set only while the view is constructed, so both must be
  // fully prepared by now.
  shell.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(shell.view);
#ifdef QUITTEL_DEV_HOOKS
  webkit_settings_set_enable_developer_extras(settings, std::getenv("QUITTEL_DEVTOOLS") != nullptr);
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
  g_signal_connect(shell.view, "load-changed", G_CALLBACK(onLoadChanged), &shell);

  shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(shell.window, "main");
  gtk_window_set_title(GTK_WINDOW(shell.window), "Quittel");
  gtk_window_set_default_size(GTK_WINDOW(shell.window), 1280, 820);
  GdkGeometry geometry{};
  geometry.min_width = 960;
  geometry.min_height = 640;
  gtk_window_set_geometry_hints(GTK_WINDOW(shell.window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  setIcon(GTK_WINDOW(shell.window));
  gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
  // Reached both when the user closes the window and when a finished probe destroys it; either way
  // gtk_main returns.
  g_signal_connect(shell.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // Loading starts only after the scheme and the signal handlers are in place, so neither the
  // first request nor the finished load is missed.
  webkit_web_view_load_uri(shell.view, kStartUri);
  gtk_widget_show_all(shell.window);
  gtk_main();

  g_object_unref(content);
  g_object_unref(context);
  return 0;
}

}  // namespace
}  // namespace quittel::app

// The executable finds this function with dlsym under kDesktopMainSymbol, so it needs C linkage
// for an unmangled name and default visibility to be exported. Renaming it means changing that
// constant as well.
extern "C" __attribute__((visibility("default"))) int quittel_desktop_main(const quittel::app::DesktopHost* host,
                                                                          quittel::AppState* state, int argc,
                                                                          char** argv) {
  // The version is compared before a function pointer is used, since a table of another layout
  // could hold something else in their places. A host with version 2 and a module built for 1 end
  // here with exit code 1.
  if (host == nullptr || host->version != quittel::app::kDesktopHostVersion || state == nullptr) {
    std::cerr << "Quittel konnte nicht gestartet werden: das Programmfenster passt nicht zu diesem Programm. Bitte "
                 "Quittel neu installieren.\n";
    return 1;
  }
  // Only the pointer is kept. The table stays valid because the executable's frame that holds it
  // waits for this call to return.
  quittel::app::gHost = host;
  return quittel::app::runDesktopShell(*state, argc, argv);
}
