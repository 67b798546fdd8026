#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstring>
#include <iostream>

#include "shell/event_hub.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/main_loop.hpp"
#include "shell/scripted_dialogs.hpp"
#include "shell/shell_app_handle.hpp"

namespace velk {

namespace {

using nlohmann::json;

// The page is a form with one progress bar, and it is painted on the CPU:
// a new percentage then repaints the bar's few thousand pixels. Composited
// through GL, every frame of the view is drawn again, and where no GPU
// driver serves GL (virtual machines, remote desktops, Xvfb) Mesa draws it
// in software on every core: about 130 ms of CPU a frame at 800x800, some
// 3.5 cores at the frame rate that a conversion's progress keeps, taken
// from the conversion's own threads.
constexpr WebKitHardwareAccelerationPolicy kPageAcceleration =
    WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;

// One page call's answer: resolves or rejects the page's promise on the main
// loop, whichever thread answers. A call that is dropped without an answer is
// rejected, so that no promise of the page hangs for ever.
class WebReply : public PageReply {
 public:
  WebReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~WebReply() override { reject("Internal error: the command ended without an answer"); }

  void resolve_json(std::string json_text) override { deliver(true, std::move(json_text)); }
  void reject(std::string text) override { deliver(false, std::move(text)); }

 private:
  void deliver(bool ok, std::string text) {
    if (answered_.exchange(true)) return;
    run_on_main_loop([reply = reply_, context = context_, ok, text = std::move(text)] {
      if (ok) {
        // The answer travels as its JSON text, parsed by the page: the
        // reply's own value transport keeps no key order in objects, and
        // the order of a record's keys is part of the answer.
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(reply, text.c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

// Everything the running window holds, alive from run() until the window is
// closed.
struct Window {
  Window(const AppContext& app_context, CoreState& state)
      : context(app_context),
        app(app_context.identifier, state),
        page_prefix(app_context.origin + "/") {}

  const AppContext& context;
  ShellAppHandle app;
  std::string page_prefix;  // the origin with its "/": what our own page's URIs start with
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  EventListeners listeners;
  std::unique_ptr<NativeDialogs> dialogs;
  std::unique_ptr<KeyValueStores> stores;
  std::unique_ptr<PageBridge> bridge;
  std::unique_ptr<EventHub> events;
  std::string failure;  // a start-up failure found while the loop runs

  bool on_our_origin(const char* uri) const { return uri && std::string_view(uri).starts_with(page_prefix); }
};

// ----- the page's files -------------------------------------------------------

void finish_with(WebKitURISchemeRequest* request, int status, const char* reason,
                 std::string body, std::string_view type) {
  auto* bytes = new std::string(std::move(body));
  GBytes* data = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); },
                                            bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  std::string content_type(type);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // The page's own fetch() sees only headers, so the type goes there as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* window = static_cast<const Window*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedAsset* asset = nullptr;
  if (std::string_view(uri ? uri : "").starts_with(std::string(kPageOrigin) + "/"))
    asset = find_asset(window->context.assets, path ? path : "");
  if (!asset) return finish_with(request, 404, "Not Found", "", "text/plain; charset=utf-8");
  auto bytes = decompress_asset(*asset);
  if (!bytes) return finish_with(request, 500, "Internal Error", bytes.error(), "text/plain; charset=utf-8");
  finish_with(request, 200, "OK", std::move(*bytes), content_type_for(asset->path));
}

// ----- keeping the window on its own page -------------------------------------

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer data) {
  const auto* window = static_cast<const Window*>(data);
  const char* uri = nullptr;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    uri = webkit_uri_request_get_uri(
        webkit_response_policy_decision_get_request(WEBKIT_RESPONSE_POLICY_DECISION(decision)));
  }
  // New windows are never opened; every frame and navigation stays on our origin.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && window->on_our_origin(uri))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Content-blocker rules: nothing loads but our own origin (and inline data).
std::string network_block_rules(const Window& window) {
  json rules = json::array();
  rules.push_back({{"trigger", {{"url-filter", ".*"}}}, {"action", {{"type", "block"}}}});
  std::vector<std::string> allowed = {"^velk://localhost/", "^data:", "^blob:"};
  if (window.context.dev_server) {
    allowed.push_back("^http://127\\.0\\.0\\.1:1420/");
    allowed.push_back("^ws://127\\.0\\.0\\.1:1420/");
  }
  for (const std::string& pattern : allowed)
    rules.push_back({{"trigger", {{"url-filter", pattern}}},
                     {"action", {{"type", "ignore-previous-rules"}}}});
  return rules.dump();
}

void fail_start(Window& window, std::string text) {
  window.failure = std::move(text);
  gtk_main_quit();
}

void on_filter_saved(GObject* store, GAsyncResult* result, gpointer data) {
  auto* window = static_cast<Window*>(data);
  GError* error = nullptr;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  g_object_unref(store);
  if (!filter) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return fail_start(*window, "Cannot install the page's network block: " + text);
  }
  webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(window->view),
                                         filter);
  webkit_user_content_filter_unref(filter);
  webkit_web_view_load_uri(window->view, window->context.window.url.c_str());
}

// Loads the page once the network block is in place.
void load_page(Window& window) {
  auto cache = window.app.app_cache_dir();
  if (!cache) return fail_start(window, cache.error());
  std::string folder = (*cache / "content-filters").string();
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.c_str());
  std::string rules = network_block_rules(window);
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  webkit_user_content_filter_store_save(store, "velk-network-block", source, nullptr,
                                        on_filter_saved, &window);
  g_bytes_unref(source);
}

// ----- calls from the page ----------------------------------------------------

gboolean on_page_message(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* message_reply, gpointer data) {
  auto* window = static_cast<Window*>(data);
  auto reply = std::make_shared<WebReply>(message_reply, jsc_value_get_context(value));
  // The message carries no sender: answer only while the view shows our page.
  if (!window->on_our_origin(webkit_web_view_get_uri(window->view))) {
    reply->reject("Calls are answered only for the application's own page");
    return TRUE;
  }
  // The page's value as JSON text (none when the page's engine could not
  // write it), parsed within the depth bound of JSON from outside.
  char* text = jsc_value_to_json(value, 0);
  if (text != nullptr)
    window->bridge->handle_text(text, reply);
  else
    window->bridge->handle(json(), reply);
  g_free(text);
  return TRUE;
}

void run_in_page(Window& window, const std::string& script) {
  webkit_web_view_evaluate_javascript(window.view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// ----- WebDriver --------------------------------------------------------------

WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Window*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* window = static_cast<Window*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, window->context.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), window);
}

// ----- building the window ----------------------------------------------------

WebKitWebView* create_view(Window& window, bool automation) {
  WebKitWebContext* web_context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(web_context, std::string(kPageScheme).c_str(),
                                         serve_asset, &window, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "velk");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "velk");
  if (automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started),
                     &window);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "velk",
                                                                         nullptr);
  g_signal_connect(content, "script-message-with-reply-received::velk",
                   G_CALLBACK(on_page_message), &window);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, window.context.dev_server);
  // The page's console lines are the program's diagnostics too.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_hardware_acceleration_policy(settings, kPageAcceleration);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", content, "settings",
                                            settings, "is-controlled-by-automation",
                                            automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web_context);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), &window);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_window), &window);
  return view;
}

GtkWidget* create_window(const WindowConfig& config) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_widget_set_name(widget, config.label.c_str());
  gtk_window_set_role(window, config.label.c_str());
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_position(window, config.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(config.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE,
                                             8, 32, 32, 32 * 4, nullptr, nullptr);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
  g_signal_connect(widget, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  return widget;
}

}  // namespace

ShellOptions parse_shell_options(int argc, char** argv) {
  ShellOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--automation")
      options.automation = true;
    else if (std::string_view(arg).starts_with("--dialog-answers="))
      options.dialog_answers = std::string(arg.substr(std::strlen("--dialog-answers=")));
    else if (std::string_view(arg).starts_with("--dialog-record="))
      options.dialog_record = std::string(arg.substr(std::strlen("--dialog-record=")));
  }
  return options;
}

ShellBuilder::ShellBuilder(int argc, char** argv)
    : argc_(argc), argv_(argv), options_(parse_shell_options(argc, argv)) {}

ShellBuilder& ShellBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

ShellBuilder& ShellBuilder::dialogs() {
  dialogs_ = true;
  return *this;
}

ShellBuilder& ShellBuilder::store(StoreFactory factory) {
  store_ = std::move(factory);
  return *this;
}

ShellBuilder& ShellBuilder::router(Router router) {
  router_ = std::move(router);
  return *this;
}

Result<void> ShellBuilder::run(const AppContext& context, CoreState& state) {
  if (!dialogs_ || !store_ || !router_ || !setup_)
    return fail("the shell was started without its setup hook, dialogs, store or router");
  if (!gtk_init_check(&argc_, &argv_)) return fail("Cannot open the display");

  Window window(context, state);
  window.view = create_view(window, options_.automation);
  window.window = create_window(context.window);
  gtk_container_add(GTK_CONTAINER(window.window), GTK_WIDGET(window.view));

  if (options_.automation && (!options_.dialog_answers.empty() || !options_.dialog_record.empty()))
    window.dialogs = std::make_unique<ScriptedDialogs>(options_.dialog_answers,
                                                       options_.dialog_record);
  else
    window.dialogs = std::make_unique<GtkDialogs>(GTK_WINDOW(window.window));
  window.stores = store_(window.app);
  window.events = std::make_unique<EventHub>(
      window.listeners, [&window](const std::string& script) { run_in_page(window, script); });
  window.app.set_emitter([&window](const std::string& event, const json& payload) {
    window.events->emit(event, payload);
  });
  Router& router = router_;
  window.bridge = std::make_unique<PageBridge>(
      [&window, &router](const std::string& name, const json& args, PageReplyPtr reply) {
        Routing routing = router(window.app, name, args, [reply](CommandAnswer answer) {
          if (answer.ok)
            reply->resolve_json(std::move(answer.text));
          else
            reply->reject(std::move(answer.text));
        });
        if (routing == Routing::unknown) reply->reject(unknown_command_text(name));
      },
      *window.dialogs, *window.stores, window.listeners);

  gtk_widget_show_all(window.window);
  // The setup step runs before the page exists, so no page call can be
  // served before it has finished.
  if (auto setup = setup_(window.app); !setup.ok()) return setup;
  load_page(window);
  gtk_main();
  if (!window.failure.empty()) return fail(window.failure);
  return {};
}

}  // namespace velk
