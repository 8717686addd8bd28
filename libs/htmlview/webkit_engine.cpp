// The browser engine on WebKitGTK: an offscreen web view whose navigation
// policy decisions, history changes, loads, prints and fetches are turned
// into the engine interface. Page dialogs are answered at once; new windows,
// downloads, window.print and permission requests are refused; a TLS error
// fails the load.
#include "libs/htmlview/webkit_engine.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "host/file_uri.h"

namespace {

// Each run of the loop dispatches at most this many pending events, so a steady stream of events
// cannot keep one run from returning.
constexpr int kIterationsPerRun = 100;
// The printer name GTK's file backend offers.
constexpr const char* kPrintToFile = "Print to File";
constexpr const char* kPdfMime = "application/pdf";

// GTK starts once per process; false when there is no display.
bool start_gtk() {
  // Only success is remembered, so a failed start is tried again on the next call.
  static bool started = false;
  if (started) return true;
  // Pages only ever print to files: no printer server is asked.
  g_setenv("GTK_PRINT_BACKENDS", "file", FALSE);
  started = gtk_init_check(nullptr, nullptr);
  return started;
}

// Every download is cancelled as soon as it starts.
gboolean refuse_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
  return TRUE;
}

// The default context's settings, once: TLS errors fail, downloads are
// cancelled.
void prepare_context() {
  // The default context is shared by every view in the process, so it is set up once.
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
  webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  g_signal_connect(context, "download-started", G_CALLBACK(refuse_download), nullptr);
}

bool has_pdf_extension(const std::string& uri) {
  size_t end = uri.find_first_of("?#");
  std::string path = uri.substr(0, end);
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A path with no dot, or whose last dot sits in an earlier segment ("/x.pdf/dir"), has no
  // extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return g_ascii_strcasecmp(path.c_str() + dot + 1, "pdf") == 0;
}

class WebKitEngine final : public HtmlEngine {
 public:
  ~WebKitEngine() override;
  bool create(EngineSink* sink, int width, int height) override;
  void navigate(const std::string& uri) override;
  void go_back() override;
  void go_forward() override;
  void refresh() override;
  int ready_state() const override;
  void run_script(const std::string& code) override;
  bool shows_html() const override;
  bool shows_pdf() const override;
  std::string title() const override;
  std::string uri() const override;
  bool start_print(const std::string& pdf_path, bool backgrounds) override;
  EngineTask print_state() const override { return print_; }
  bool start_fetch() override;
  EngineTask fetch_state() const override { return fetch_; }
  const std::string& document_bytes() const override { return bytes_; }
  bool iterate() override;

 private:
  // The callbacks are static. Each one that uses the engine gets it back through the user data
  // registered in connect_signals.
  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static void on_loading_notify(GObject*, GParamSpec*, gpointer self);
  static void on_history(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer,
                         gpointer self);
  static gboolean on_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_page_print(WebKitWebView*, WebKitPrintOperation*, gpointer);
  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
  static void on_print_finished(WebKitPrintOperation*, gpointer self);
  static void on_print_failed(WebKitPrintOperation*, GError*, gpointer self);
  static void on_data(GObject* resource, GAsyncResult* result, gpointer self);

  void connect_signals();
  // Covers the time between asking WebKit for a load and WebKit reporting that it is loading, so
  // ready_state never reads complete in that gap.
  void started_load() { pending_ = true; }

  EngineSink* sink_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitPrintOperation* print_op_ = nullptr;
  GCancellable* cancel_ = nullptr;
  // A load asked for that the view has not started yet.
  bool pending_ = false;
  EngineTask print_ = EngineTask::kIdle;
  EngineTask fetch_ = EngineTask::kIdle;
  std::string bytes_;
};

WebKitEngine::~WebKitEngine() {
  // The fetch is cancelled first, so an on_data still to come sees the cancellation and leaves the
  // freed engine alone.
  if (cancel_) {
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
  }
  if (print_op_) {
    g_signal_handlers_disconnect_by_data(print_op_, this);
    g_object_unref(print_op_);
  }
  if (view_) {
    // Handlers are disconnected before loading stops, so no signal that stopping raises reaches an
    // engine being destroyed.
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view_), this);
    webkit_web_view_stop_loading(view_);
  }
  // Destroying the offscreen window also destroys the web view it contains.
  if (window_) gtk_widget_destroy(window_);
}

bool WebKitEngine::create(EngineSink* sink, int width, int height) {
  if (!start_gtk()) return false;
  prepare_context();
  sink_ = sink;
  cancel_ = g_cancellable_new();
  window_ = gtk_offscreen_window_new();
  // A zero or negative size is raised to 1.
  gtk_window_set_default_size(GTK_WINDOW(window_), width > 0 ? width : 1, height > 0 ? height : 1);
  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  connect_signals();
  gtk_widget_show_all(window_);
  return true;
}

void WebKitEngine::connect_signals() {
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "notify::is-loading", G_CALLBACK(on_loading_notify), this);
  g_signal_connect(view_, "notify::uri", G_CALLBACK(on_loading_notify), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_dialog), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "print", G_CALLBACK(on_page_print), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission), this);
  // The back-forward list's changes keep the sink's back and forward commands up to date.
  g_signal_connect(webkit_web_view_get_back_forward_list(view_), "changed", G_CALLBACK(on_history),
                   this);
}

gboolean WebKitEngine::on_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self) {
  auto* engine = static_cast<WebKitEngine*>(self);
  // Pages never open new windows.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // A response is shown only when WebKit can display its type. Anything else would be a download,
  // and is ignored.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);  // a download: refused
    }
    return TRUE;
  }
  // Every navigation decision, including redirects and frames, is reported to the sink before it
  // is allowed. The sink's answer does not change the outcome.
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  engine->sink_->before_navigate(target ? target : "");
  webkit_policy_decision_use(decision);
  return TRUE;
}

void WebKitEngine::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* engine = static_cast<WebKitEngine*>(self);
  // A load that started or finished is no longer pending. Its progress after that is read from
  // webkit_web_view_is_loading.
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_FINISHED) engine->pending_ = false;
}

gboolean WebKitEngine::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                                      gpointer self) {
  static_cast<WebKitEngine*>(self)->pending_ = false;
  return TRUE;  // no error page: the view keeps what it showed
}

// Connected to both the is-loading and the uri notifications. Either one clears pending_.
void WebKitEngine::on_loading_notify(GObject*, GParamSpec*, gpointer self) {
  static_cast<WebKitEngine*>(self)->pending_ = false;
}

void WebKitEngine::on_history(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer,
                              gpointer self) {
  auto* engine = static_cast<WebKitEngine*>(self);
  engine->sink_->command_state(kCommandBack, webkit_web_view_can_go_back(engine->view_));
  engine->sink_->command_state(kCommandForward, webkit_web_view_can_go_forward(engine->view_));
}

gboolean WebKitEngine::on_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  // Confirmations are answered yes. Every other dialog is just closed, and returning TRUE keeps
  // WebKit from showing anything.
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM ||
      webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  }
  return TRUE;  // answered at once, nothing shown
}

// Returning no widget refuses the new view.
GtkWidget* WebKitEngine::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// TRUE swallows the page's own window.print.
gboolean WebKitEngine::on_page_print(WebKitWebView*, WebKitPrintOperation*, gpointer) {
  return TRUE;
}

gboolean WebKitEngine::on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

void WebKitEngine::navigate(const std::string& uri) {
  // pending_ is set before asking, so a wait that checks ready_state right away sees loading.
  started_load();
  webkit_web_view_load_uri(view_, uri.c_str());
}

void WebKitEngine::go_back() {
  started_load();
  webkit_web_view_go_back(view_);
}

void WebKitEngine::go_forward() {
  started_load();
  webkit_web_view_go_forward(view_);
}

void WebKitEngine::refresh() {
  started_load();
  webkit_web_view_reload(view_);
}

int WebKitEngine::ready_state() const {
  bool loading = pending_ || webkit_web_view_is_loading(view_);
  return loading ? kReadyLoading : kReadyComplete;
}

void WebKitEngine::run_script(const std::string& code) {
  // The script runs without waiting for it and its result is dropped.
  webkit_web_view_evaluate_javascript(view_, code.c_str(), static_cast<gssize>(code.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool WebKitEngine::shows_pdf() const {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view_);
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  const gchar* mime = response ? webkit_uri_response_get_mime_type(response) : nullptr;
  // The main resource's MIME type decides first. Without one, the shown URI's extension does.
  if (mime && g_strcmp0(mime, kPdfMime) == 0) return true;
  return has_pdf_extension(uri());
}

bool WebKitEngine::shows_html() const { return !uri().empty() && !shows_pdf(); }

std::string WebKitEngine::title() const {
  const gchar* text = webkit_web_view_get_title(view_);
  return text ? text : "";
}

std::string WebKitEngine::uri() const {
  const gchar* text = webkit_web_view_get_uri(view_);
  return text ? text : "";
}

bool WebKitEngine::start_print(const std::string& pdf_path, bool backgrounds) {
  std::string target;
  // Refused while another print runs, or when the path cannot be turned into a file URI.
  if (print_ == EngineTask::kRunning || !host_file_uri(pdf_path.c_str(), &target)) return false;
  // The previous operation's handlers are disconnected before it is released, so its late signals
  // cannot change this print's state.
  if (print_op_) {
    g_signal_handlers_disconnect_by_data(print_op_, this);
    g_object_unref(print_op_);
  }
  // The background choice is written to the view's settings, so it stays in force for later prints
  // until the next start_print.
  webkit_settings_set_print_backgrounds(webkit_web_view_get_settings(view_), backgrounds);
  print_op_ = webkit_print_operation_new(view_);
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, kPrintToFile);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, target.c_str());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  webkit_print_operation_set_print_settings(print_op_, settings);
  g_object_unref(settings);
  g_signal_connect(print_op_, "finished", G_CALLBACK(on_print_finished), this);
  g_signal_connect(print_op_, "failed", G_CALLBACK(on_print_failed), this);
  // Set before printing starts, so a failure reported during the call is not overwritten.
  print_ = EngineTask::kRunning;
  webkit_print_operation_print(print_op_);
  return true;
}

void WebKitEngine::on_print_finished(WebKitPrintOperation*, gpointer self) {
  auto* engine = static_cast<WebKitEngine*>(self);
  // "failed" comes before "finished" for a print that failed.
  if (engine->print_ == EngineTask::kRunning) engine->print_ = EngineTask::kDone;
}

void WebKitEngine::on_print_failed(WebKitPrintOperation*, GError*, gpointer self) {
  static_cast<WebKitEngine*>(self)->print_ = EngineTask::kFailed;
}

bool WebKitEngine::start_fetch() {
  // A fetch already running is not started again.
  if (fetch_ == EngineTask::kRunning) return false;
  bytes_.clear();
  std::string shown = uri();
  // File URIs are read at once from disk, and the state is done or failed before returning.
  if (g_str_has_prefix(shown.c_str(), "file:")) {
    GFile* file = g_file_new_for_uri(shown.c_str());
    gchar* data = nullptr;
    gsize size = 0;
    bool read = g_file_load_contents(file, nullptr, &data, &size, nullptr, nullptr);
    g_object_unref(file);
    if (read) bytes_.assign(data, size);
    g_free(data);
    fetch_ = read ? EngineTask::kDone : EngineTask::kFailed;
    return read;
  }
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view_);
  // With no main resource there is nothing to fetch, and fetch_ keeps its previous state.
  if (!resource) return false;
  fetch_ = EngineTask::kRunning;
  // Completes in on_data. The cancellable lets the destructor stop it.
  webkit_web_resource_get_data(resource, cancel_, on_data, this);
  return true;
}

void WebKitEngine::on_data(GObject* resource, GAsyncResult* result, gpointer self) {
  gsize size = 0;
  GError* error = nullptr;
  guchar* data =
      webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(resource), result, &size, &error);
  // A cancelled fetch means the destructor has run, so self must not be touched.
  bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (cancelled) {
    g_free(data);
    return;  // the engine is gone
  }
  auto* engine = static_cast<WebKitEngine*>(self);
  if (data) engine->bytes_.assign(reinterpret_cast<const char*>(data), size);
  // Any data, even an empty buffer, counts as done. A null buffer counts as failed.
  engine->fetch_ = data ? EngineTask::kDone : EngineTask::kFailed;
  g_free(data);
}

bool WebKitEngine::iterate() {
  bool ran = false;
  // The iteration does not block. It returns false once nothing is pending, which ends the run
  // early and reports whether any event was dispatched.
  for (int i = 0; i < kIterationsPerRun && g_main_context_iteration(nullptr, FALSE); ++i)
    ran = true;
  return ran;
}

}  // namespace

// The factory for real views; tests pass it to view_set_engine_factory to run without the scripted
// engine.
std::unique_ptr<HtmlEngine> make_webkit_engine() { return std::make_unique<WebKitEngine>(); }
