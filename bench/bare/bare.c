/* The yardstick of the benchmark: the least a program on GTK 3 + WebKitGTK 4.1 needs to show
 * Ravo's built front end and answer its greeting.
 *
 * - The dist/ files are read into memory at start and served through a custom scheme,
 *   bare://localhost/, registered secure and CORS-enabled (the page's module script carries
 *   `crossorigin`), and nothing else.
 * - The page's `window.__DREMIN_INTERNALS__.invoke(cmd, args)` is a three-line injected script
 *   over a plain script message handler with reply; `greet` answers with the same text as Ravo.
 * - Web view settings are WebKit's defaults unless an option below asks otherwise, so that the
 *   benchmark can show the effect of each setting Dremin chooses on a program without Dremin.
 *
 * Usage: bare <dist-dir> [--hw=default|never|always|on-demand]
 *                        [--cache=default|viewer|document-browser|web-browser]
 *                        [--ipc=fetch|world]
 * --ipc=fetch carries the calls the way Dremin's bridge first did instead (a POST of the JSON
 * arguments to bare-ipc://localhost/<command>, the Origin header checked, a JSON reply), so the
 * cost of that transport can be told apart from the cost of Dremin's own code.
 * --ipc=world puts the message handler in a script world of its own, as Dremin does, and
 * nothing more: the page's invoke sends "<id>\n<JSON of {cmd, args}>" as an event on the
 * document to a relay in that world, which posts it and sends the reply "<id>,<value>" (or
 * "<id>;<error>") back the same way. It shows what that hop costs without Dremin's code.
 * When a WebDriver server starts it (WEBKIT_INSPECTOR_SERVER is set), the program lets the
 * automation session drive its one web view, under the application name "Bare WebKit".
 */
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

/* Registered with the web context in main; the same text has to appear in every address the page
   is loaded from. */
#define SCHEME "bare"
#define ORIGIN SCHEME "://localhost"

/* One entry of the in-memory table: load_files fills in `bytes` once, before the main loop runs,
   and on_scheme_request then only reads it. */
struct served_file {
  const char* path; /* as requested, after the origin */
  const char* content_type;
  GBytes* bytes;
};

/* An address that matches none of these paths exactly is answered with a not-found error, so a new
   front-end file needs its own entry here. */
static struct served_file files[] = {
    {RAVO_SERVED_DOCUMENT, "text/html", NULL},
    {RAVO_SERVED_SCRIPT, "text/javascript", NULL},
    {RAVO_SERVED_STYLE, "text/css", NULL},
};

/* The handler's postMessage already returns a promise for the reply, so invoke passes it straight
   on. The property is defined without `writable` and its object is frozen, so page code cannot
   swap invoke for something else. */
static const char bridge_script[] =
    "Object.defineProperty(window, '__DREMIN_INTERNALS__', {value: Object.freeze({"
    "invoke: (cmd, args = {}) => window.webkit.messageHandlers.bare.postMessage({cmd, args})"
    "})});";

/* Success and failure both arrive as JSON text, and the HTTP status decides between them: a 200
   resolves with the parsed value, while the 400 for an unknown command throws it, so the caller's
   promise rejects with that string. */
static const char fetch_bridge_script[] =
    "Object.defineProperty(window, '__DREMIN_INTERNALS__', {value: Object.freeze({"
    "invoke: (cmd, args = {}) => fetch('bare-ipc://localhost/' + encodeURIComponent(cmd),"
    " {method: 'POST', body: JSON.stringify(args), cache: 'no-store'}).then((r) => r.text()"
    ".then((t) => { const v = JSON.parse(t); if (r.ok) return v; throw v; }))"
    "})});";

/* Each call gets the next number as its id, and its resolve and reject functions wait under that
   id until the answer event. The first comma or semicolon ends the id, which holds digits only, so
   punctuation in the text does no harm: "7,Chào Lan, ..." gives at = 1, id 7 and resolve, while
   "7;Command x not found" picks index 1, reject. An answer whose id is no longer pending is
   ignored. */
static const char world_bridge_script[] =
    "(() => { const pending = new Map(); let next = 0;"
    "document.addEventListener('bare-answer', (e) => { const d = e.detail;"
    " const at = d.search(/[,;]/); const id = +d.slice(0, at); const p = pending.get(id);"
    " if (!p) return; pending.delete(id); p[d[at] === ',' ? 0 : 1](d.slice(at + 1)); });"
    "Object.defineProperty(window, '__DREMIN_INTERNALS__', {value: Object.freeze({"
    "invoke: (cmd, args = {}) => new Promise((resolve, reject) => { const id = ++next;"
    " pending.set(id, [resolve, reject]); document.dispatchEvent(new CustomEvent('bare-call',"
    " {detail: id + '\\n' + JSON.stringify({cmd, args})})); })"
    "})}); })();";

/* Script worlds share the document but not their JavaScript globals, so events on the document
   link the two sides and `detail` carries plain strings. The native reply already starts with the
   id and is forwarded untouched; only when postMessage itself rejects does the relay build
   "<id>;<error>" on its own, so the page's promise still settles. */
static const char world_relay_script[] =
    "document.addEventListener('bare-call', (e) => { const d = e.detail;"
    " const id = d.slice(0, d.indexOf('\\n'));"
    " window.webkit.messageHandlers.bare.postMessage(d).then((r) =>"
    " document.dispatchEvent(new CustomEvent('bare-answer', {detail: r})),"
    " (error) => document.dispatchEvent(new CustomEvent('bare-answer',"
    " {detail: id + ';' + String(error)}))); });";

/* The message handler and the relay script must be registered under this same name, or the relay
   would not find `messageHandlers.bare`. */
#define WORLD "bare-world"

/* Set in main before the main loop starts; on_create_web_view hands it to the automation session. */
static WebKitWebView* the_webview;
/* Stays NULL unless --ipc=fetch is given. Scheme requests bring no JavaScript value whose context
   could be borrowed, unlike the script messages. */
static JSCContext* json_context; /* parses and writes JSON for --ipc=fetch */

/* Ends the program with status 1 at the first file that cannot be read, so once this returns each
   entry has its bytes. */
static void load_files(const char* dist) {
  for (size_t i = 0; i < G_N_ELEMENTS(files); ++i) {
    char* path = g_build_filename(dist, files[i].path, NULL);
    char* data = NULL;
    gsize size = 0;
    GError* error = NULL;
    if (!g_file_get_contents(path, &data, &size, &error)) {
      fprintf(stderr, "bare: %s\n", error->message);
      exit(1);
    }
    /* The GBytes takes over `data`, which must therefore not be freed here. */
    files[i].bytes = g_bytes_new_take(data, size);
    g_free(path);
  }
}

static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  /* The bare origin, with or without its slash, stands for the document. */
  if (path == NULL || strcmp(path, "/") == 0 || path[0] == '\0') {
    path = RAVO_SERVED_DOCUMENT;
  }
  for (size_t i = 0; i < G_N_ELEMENTS(files); ++i) {
    if (strcmp(path, files[i].path) == 0) {
      GInputStream* stream = g_memory_input_stream_new_from_bytes(files[i].bytes);
      /* The request keeps its own reference to the stream, so ours can be dropped at once. The
         stream shares the loaded bytes instead of copying them. */
      webkit_uri_scheme_request_finish(request, stream, (gint64)g_bytes_get_size(files[i].bytes),
                                       files[i].content_type);
      g_object_unref(stream);
      return;
    }
  }
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

/* Copies `json`, so the caller may free its string as soon as this returns. */
static void finish_json(WebKitURISchemeRequest* request, guint status, const char* json) {
  GBytes* bytes = g_bytes_new(json, strlen(json));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, (gint64)g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_status(response, status, NULL);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  /* The response takes ownership of these headers, which is why they are not released below with
     the other objects. */
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  /* The page's origin uses the bare scheme and this reply comes from bare-ipc, so the fetch is
     cross-origin; without this header the engine would keep the reply from the script. */
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", ORIGIN);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

static void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : NULL;
  /* A missing Origin is refused just like a different one, before any of the body is read. */
  if (origin == NULL || strcmp(origin, ORIGIN) != 0) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "refused");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GByteArray* body = g_byte_array_new();
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream != NULL) {
    guint8 chunk[65536];
    gssize got;
    /* The read gives 0 at the end and -1 on an error; either one ends the loop with what has
       arrived so far. */
    while ((got = g_input_stream_read(stream, chunk, sizeof chunk, NULL, NULL)) > 0) {
      g_byte_array_append(body, chunk, (guint)got);
    }
    g_object_unref(stream);
  }
  /* The JSON parser takes a C string, so the collected bytes need a closing NUL. With no body at
     all this leaves an empty string instead of a null pointer. */
  g_byte_array_append(body, (const guint8*)"", 1);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path == NULL || strcmp(path, "/greet") != 0) {
    finish_json(request, 400, "\"Command not found\"");
  } else {
    JSCValue* args = jsc_value_new_from_json(json_context, (const char*)body->data);
    JSCValue* name = jsc_value_object_get_property(args, "name");
    /* A missing or non-string name greets with an empty one. The g_strdup lets both branches be
       released by the same g_free. */
    char* name_text = jsc_value_is_string(name) ? jsc_value_to_string(name) : g_strdup("");
    char* text = g_strconcat("Chào ", name_text, "! Lời chào này do phần C++ viết.", NULL);
    JSCValue* answer = jsc_value_new_string(json_context, text);
    /* Turns the greeting into a quoted and escaped JSON string, as the page runs JSON.parse on the
       reply; indent 0 adds no line breaks. */
    char* json = jsc_value_to_json(answer, 0);
    finish_json(request, 200, json);
    g_free(json);
    g_object_unref(answer);
    g_free(text);
    g_free(name_text);
    g_object_unref(name);
    g_object_unref(args);
  }
  g_byte_array_unref(body);
}

/* Default transport: the message is the {cmd, args} object itself, so its properties are read
   directly, without a JSON step. The reply is given before the function returns. */
static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  (void)manager;
  (void)data;
  JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
  char* cmd_text = jsc_value_to_string(cmd);
  if (strcmp(cmd_text, "greet") != 0) {
    char* text = g_strdup_printf("Command %s not found", cmd_text);
    /* An error message rejects the promise that postMessage returned to the page. */
    webkit_script_message_reply_return_error_message(reply, text);
    g_free(text);
  } else {
    JSCValue* args = jsc_value_object_get_property(message, "args");
    JSCValue* name = jsc_value_object_get_property(args, "name");
    char* name_text = jsc_value_is_string(name) ? jsc_value_to_string(name) : g_strdup("");
    char* text = g_strconcat("Chào ", name_text, "! Lời chào này do phần C++ viết.", NULL);
    /* The answer is made in the message's own context, so this path needs no json_context. */
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), text);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    g_free(text);
    g_free(name_text);
    g_object_unref(name);
    g_object_unref(args);
  }
  g_free(cmd_text);
  g_object_unref(cmd);
  return TRUE;
}

/* --ipc=world: the message is "<id>\n<JSON of {cmd, args}>", the reply "<id>,<greeting>". */
static gboolean on_world_message(WebKitUserContentManager* manager, JSCValue* message,
                                 WebKitScriptMessageReply* reply, gpointer data) {
  (void)manager;
  (void)data;
  char* text = jsc_value_to_string(message);
  /* Splits the text in place at the first newline: "3\n{\"cmd\":\"greet\",...}" leaves `text` as
     "3" and the JSON starting at newline + 1. The id comes first and has no newline, so the first
     one is always the separator. */
  char* newline = strchr(text, '\n');
  if (newline == NULL) {
    g_free(text);
    return TRUE;
  }
  *newline = '\0';
  JSCContext* context = jsc_value_get_context(message);
  JSCValue* call = jsc_value_new_from_json(context, newline + 1);
  JSCValue* cmd = jsc_value_object_get_property(call, "cmd");
  char* cmd_text = jsc_value_to_string(cmd);
  char* answer_text = NULL;
  if (strcmp(cmd_text, "greet") != 0) {
    /* Sent as an ordinary value, not through the reply's error call: the page needs the id to find
       its pending promise, and the semicolon makes it reject. */
    answer_text = g_strdup_printf("%s;Command %s not found", text, cmd_text);
  } else {
    JSCValue* args = jsc_value_object_get_property(call, "args");
    JSCValue* name = jsc_value_object_get_property(args, "name");
    char* name_text = jsc_value_is_string(name) ? jsc_value_to_string(name) : g_strdup("");
    /* For id 3 and the name Lan this begins "3,Chào Lan!"; the comma makes the page resolve with
       all that follows it. */
    answer_text = g_strconcat(text, ",Chào ", name_text, "! Lời chào này do phần C++ viết.", NULL);
    g_free(name_text);
    g_object_unref(name);
    g_object_unref(args);
  }
  JSCValue* answer = jsc_value_new_string(context, answer_text);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_free(answer_text);
  g_free(cmd_text);
  g_object_unref(cmd);
  g_object_unref(call);
  /* Released late because `text` serves as the id in both answers and its buffer also holds the
     JSON. */
  g_free(text);
  return TRUE;
}

/* Answers the session's request for a view with the existing one, so the driver controls the
   window the program shows and no second view is made. */
static WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer data) {
  (void)session;
  (void)data;
  return the_webview;
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                  gpointer data) {
  (void)context;
  (void)data;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Bare WebKit");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}

/* Destroying the window emits its "destroy" signal, which is connected to gtk_main_quit, so
   closing the page from script also ends the program. */
static void on_close(WebKitWebView* webview, gpointer data) {
  (void)data;
  gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(webview)));
}

/* Returns a pointer into argv or a literal, so the result must not be freed. The first match wins,
   and an option that is absent or has no "=" counts as "default". */
static const char* option_value(int argc, char** argv, const char* name) {
  const size_t length = strlen(name);
  /* Starts at 2 because argv[1] is the dist directory. */
  for (int i = 2; i < argc; ++i) {
    /* For "--hw=never" the length is 4: the first four characters match, index 4 holds "=", and
       the value starts at index 5. Checking for "=" keeps a longer option with the same beginning
       from matching. */
    if (strncmp(argv[i], name, length) == 0 && argv[i][length] == '=') {
      return argv[i] + length + 1;
    }
  }
  return "default";
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: bare <dist-dir> [--hw=...] [--cache=...] [--ipc=fetch|world]\n");
    return 2;
  }
  gtk_init(NULL, NULL);
  load_files(argv[1]);

  WebKitWebContext* context = webkit_web_context_get_default();
  const char* cache = option_value(argc, argv, "--cache");
  /* "default" and unrecognised values match no branch and leave WebKit's own cache model in place. */
  if (strcmp(cache, "viewer") == 0) {
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  } else if (strcmp(cache, "document-browser") == 0) {
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  } else if (strcmp(cache, "web-browser") == 0) {
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
  }
  /* Schemes have to be known to the context before the first load, which comes near the end of
     main. */
  webkit_web_context_register_uri_scheme(context, SCHEME, on_scheme_request, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);
  const gboolean automation = g_getenv("WEBKIT_INSPECTOR_SERVER") != NULL;
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
  }

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  const gboolean ipc_fetch = strcmp(option_value(argc, argv, "--ipc"), "fetch") == 0;
  const gboolean ipc_world = strcmp(option_value(argc, argv, "--ipc"), "world") == 0;
  if (ipc_fetch) {
    /* Created before the scheme is registered, so on_ipc_request finds it ready at its first call. */
    json_context = jsc_context_new();
    webkit_web_context_register_uri_scheme(context, "bare-ipc", on_ipc_request, NULL, NULL);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare-ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare-ipc");
  } else if (ipc_world) {
    /* Registering the handler in the named world keeps it out of the page's own scripts, which
       reach it only through the relay. No web view exists yet, so no message can arrive before the
       signal is connected. */
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bare", WORLD);
    g_signal_connect(manager, "script-message-with-reply-received::bare",
                     G_CALLBACK(on_world_message), NULL);
    WebKitUserScript* relay = webkit_user_script_new_for_world(
        world_relay_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, WORLD, NULL, NULL);
    webkit_user_content_manager_add_script(manager, relay);
    webkit_user_script_unref(relay);
  } else {
    /* A NULL world name means the page's own world, where bridge_script calls the handler
       directly. */
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bare", NULL);
    g_signal_connect(manager, "script-message-with-reply-received::bare", G_CALLBACK(on_message),
                     NULL);
  }
  /* This one goes into the page's world in each mode, as the page must see `invoke`. Injection at
     document start puts it there before the page's own scripts run. */
  WebKitUserScript* script =
      webkit_user_script_new(ipc_fetch   ? fetch_bridge_script
                             : ipc_world ? world_bridge_script
                                         : bridge_script,
                             WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);

  /* Both properties can be set only at construction, which is why the manager and the automation
     flag are prepared first and g_object_new is used. */
  the_webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager,
                                             "is-controlled-by-automation", automation, NULL));
  /* The view holds its own reference to the manager. */
  g_object_unref(manager);
  WebKitSettings* settings = webkit_web_view_get_settings(the_webview);
  const char* hw = option_value(argc, argv, "--hw");
  /* As with the cache model, any other value leaves the policy as WebKit set it. */
  if (strcmp(hw, "never") == 0) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  } else if (strcmp(hw, "always") == 0) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  } else if (strcmp(hw, "on-demand") == 0) {
    /* This policy is marked deprecated; the macros silence the compiler's warning for this one
       call only. */
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  /* Reads the values back from WebKit, so a run can confirm which settings are in force, including
     defaults that no option touched. */
  if (g_getenv("BARE_REPORT_SETTINGS") != NULL) {
    fprintf(stderr, "bare: hardware acceleration policy %d, cache model %d\n",
            (int)webkit_settings_get_hardware_acceleration_policy(settings),
            (int)webkit_web_context_get_cache_model(context));
  }
  g_signal_connect(the_webview, "close", G_CALLBACK(on_close), NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Talvenor ravo");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(the_webview));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  /* Loading starts only now that schemes, scripts, message handlers and settings are all in place. */
  webkit_web_view_load_uri(the_webview, ORIGIN "/index.html");
  gtk_widget_show_all(window);
  /* Blocks until the window is destroyed. */
  gtk_main();
  return 0;
}
