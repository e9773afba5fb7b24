// Dremin's own declarations of the WebView2 Runtime's COM interfaces: only those the backend
// calls or implements, each with every slot up to the last one used, in vtable order. Slots
// the backend never calls keep their place with the parameter types reduced to what the
// calling convention needs. Every method returns HRESULT and uses the stdcall convention; a
// BOOL is a 4-byte int; enums are 32-bit; RECT and EventRegistrationToken pass by value.
//
// The declarations carry no data members and no virtual destructor, so each interface's
// vtable holds exactly its methods after IUnknown's three. The slot numbers are checked by
// the hosting tests (tests/windows/webview2_host), which read each method's vtable index.
#pragma once

#include <objidl.h>
#include <unknwn.h>
#include <windows.h>

#include <eventtoken.h>

namespace dremin::webview2 {

// ---- enums (32-bit) ----
enum WebResourceContext : int { kWebResourceContextAll = 0 };
// The numbers are the runtime's own, written through get_ProcessFailedKind, so they must not be
// renumbered. The fixed int type lets a variable hold a kind that has no name here, so code that
// branches on it needs a path for other values.
enum ProcessFailedKind : int {
  kBrowserProcessExited = 0,
  kRenderProcessExited = 1,
  kRenderProcessUnresponsive = 2,
  kFrameRenderProcessExited = 3,
};
// The reason given to MoveFocus when the host itself hands the keyboard focus to the page, as
// opposed to tabbing into it forwards or backwards.
enum MoveFocusReason : int { kMoveFocusProgrammatic = 0 };
// The system kinds are those of keys pressed with Alt held, as with WM_SYSKEYDOWN: Alt+F4 arrives
// as 2, while Ctrl+R arrives as 0. A handler that wants presses of both sorts has to accept 0 and
// 2, and one that ignores 1 and 3 acts once per stroke instead of again on release.
enum KeyEventKind : int {
  kKeyDown = 0,
  kKeyUp = 1,
  kSystemKeyDown = 2,
  kSystemKeyUp = 3,
};
// The kind decides which of the dialog's arguments matter: the default text and the result text
// belong to a prompt, while alert, confirm and beforeunload need no more than the choice whether
// to call Accept.
enum ScriptDialogKind : int {
  kScriptDialogAlert = 0,
  kScriptDialogConfirm = 1,
  kScriptDialogPrompt = 2,
  kScriptDialogBeforeUnload = 3,
};

// The handler types below name these interfaces only as pointers, so incomplete types are enough.
// Without them the declarations could not be put in order, since the controller takes a handler
// whose own Invoke takes the controller.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2Deferral;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2DownloadStartingEventArgs;
struct ICoreWebView2DownloadOperation;
struct ICoreWebView2ScriptDialogOpeningEventArgs;
struct ICoreWebView2FrameCreatedEventArgs;
struct ICoreWebView2Frame;
struct ICoreWebView2AcceleratorKeyPressedEventArgs;

// A handler the host implements: IUnknown and one Invoke (slot 3) with these parameters.
template <typename... Args>
struct Handler : IUnknown {
  using Signature = Handler;
  // The interfaces derived from this template inherit Signature, which names their exact
  // Handler<Args...>, so generic code can recover the parameter list from the interface type
  // alone. The runtime calls through slot 3, so a virtual method added before Invoke would receive
  // the call in its place.
  virtual HRESULT STDMETHODCALLTYPE Invoke(Args... args) = 0;
};

// The HRESULT comes first and has to be checked before the pointer is used. The pointer is lent
// for the length of the call: an implementation that keeps the environment must AddRef it before
// Invoke returns.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler
    : Handler<HRESULT, ICoreWebView2Environment*> {};
// This is where the outcome of CreateCoreWebView2Controller arrives. As with the environment, the
// controller has to be AddRef'd to outlive the call.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler
    : Handler<HRESULT, ICoreWebView2Controller*> {};
// The string is the id of the added script, the value RemoveScriptToExecuteOnDocumentCreated
// takes. It belongs to the runtime, so it must be copied to be kept after Invoke.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler
    : Handler<HRESULT, LPCWSTR> {};
// The string is the script's result as JSON, so a script that yields the text ok gives "ok" with
// its quotes. The parameter list equals that of the handler above, yet the two must be separate
// types because each has its own IID.
struct ICoreWebView2ExecuteScriptCompletedHandler : Handler<HRESULT, LPCWSTR> {};
// Event handlers take the sender and then the arguments, with no HRESULT in front as the completed
// handlers have. Swapping the two forms still compiles but shifts the parameters that Invoke
// reads.
struct ICoreWebView2WebMessageReceivedEventHandler
    : Handler<ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*> {};
struct ICoreWebView2WebResourceRequestedEventHandler
    : Handler<ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*> {};
struct ICoreWebView2NavigationStartingEventHandler
    : Handler<ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*> {};
struct ICoreWebView2NewWindowRequestedEventHandler
    : Handler<ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*> {};
struct ICoreWebView2ProcessFailedEventHandler
    : Handler<ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*> {};
// The event carries no data of its own, so its arguments stay a plain IUnknown.
struct ICoreWebView2WindowCloseRequestedEventHandler : Handler<ICoreWebView2*, IUnknown*> {};
struct ICoreWebView2DownloadStartingEventHandler
    : Handler<ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*> {};
struct ICoreWebView2ScriptDialogOpeningEventHandler
    : Handler<ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs*> {};
struct ICoreWebView2FrameCreatedEventHandler
    : Handler<ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs*> {};
// The sender is the frame, which lets the host answer on that frame's own channel. The arguments
// are the same type as for a message from the top-level page, so one reader can serve both.
struct ICoreWebView2FrameWebMessageReceivedEventHandler
    : Handler<ICoreWebView2Frame*, ICoreWebView2WebMessageReceivedEventArgs*> {};
struct ICoreWebView2FrameDestroyedEventHandler : Handler<ICoreWebView2Frame*, IUnknown*> {};
// Its sender is the controller, not the web view.
struct ICoreWebView2AcceleratorKeyPressedEventHandler
    : Handler<ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs*> {};

// Slots 3-7.
struct ICoreWebView2Environment : IUnknown {
  // The call only starts the work. A success code means the request was taken; the controller, or
  // the reason there is none, comes later through the handler's Invoke.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // The headers are one string with a line break between entries, such as "Content-Type:
  // text/html\r\nCache-Control: no-store". The new response comes back with a reference the caller
  // must release, and it takes effect once it is given to put_Response.
  virtual HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) = 0;
  // As with the other LPWSTR results in these interfaces, the string is allocated for the caller,
  // who frees it with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;
  // The handler is reduced to IUnknown*, which has the same size as the real pointer type. To use
  // such an event, a Handler type with the right parameters and its IID has to be declared first,
  // because the runtime will call slot 3 of whatever it is given.
  virtual HRESULT STDMETHODCALLTYPE
  add_NewBrowserVersionAvailable(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

// Slots 3-25.
struct ICoreWebView2Controller : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
  // This takes a 4-byte BOOL. Declaring it with C++ bool would change the parameter's width and no
  // longer match what the runtime reads.
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // The getter above fills a RECT through a pointer while this one takes the 16-byte structure
  // itself. Changing it to a pointer would compile at many call sites after a small edit but break
  // the calling convention.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;
  // The add methods write a token that the matching remove method takes back by value, so the host
  // has to store it for as long as it may want to unregister.
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown* handler,
                                                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
  // Sets both values in one call, so the page is not laid out once for the new bounds and again
  // for the new zoom.
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown* handler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown* handler,
                                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown* handler,
                                                  EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
  // The handler gets keys pressed while the focus is inside the web view, which the host window's
  // own message loop does not see. Its slot is 19, counting from get_IsVisible at 3.
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) = 0;
  // Takes no arguments: it tells the runtime that the parent window has moved, so popups such as
  // drop-down lists can be placed correctly. The host calls it from its move handling.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Shuts the web view down. Releasing the pointers is a separate step, and calls on the web view
  // after Close can be expected to fail.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // The only way here from a controller to its web view. It is slot 25, so in a 64-bit process the
  // call reads the table at byte 25 * 8 = 200; one method missing above would make it call
  // whatever sits at 192.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;
};

// COREWEBVIEW2_COLOR, passed by value.
struct WebviewColor {
  // Alpha comes first in memory, followed by red, green and blue. A Win32 COLORREF has red in its
  // lowest byte and no alpha, so it must be converted field by field and not copied as a whole.
  BYTE A;
  BYTE R;
  BYTE G;
  BYTE B;
};

// Slots 26-27.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  // These continue the base interface's table, so 26 is the first slot after get_CoreWebView2.
  // They are reached by asking the controller for ICoreWebView2Controller2; casting the base
  // pointer would read past the table of an older runtime.
  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(WebviewColor* color) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(WebviewColor color) = 0;
};

// Slots 3-20.
struct ICoreWebView2Settings : IUnknown {
  // The getters and setters alternate, so the setter of the n-th pair, counted from 0, is slot 4 +
  // 2n: web messages (n = 1) have 6 and the built-in error page (n = 8) has 20. Dropping a getter
  // that looks needless would move all the slots after it.
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) = 0;
  // Changed settings apply from the next navigation on, so they belong before the first Navigate;
  // a page that is already loaded keeps the old ones.
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) = 0;
  // With this off, the page's postMessage no longer reaches add_WebMessageReceived, so a host that
  // talks to its page must leave it on.
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;
  // While the default dialogs are on, the runtime shows its own and does not raise
  // ScriptDialogOpening. A host that draws the dialogs itself sets this to FALSE and registers
  // that event.
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0;
};

// Slots 21-22; only in the chain that leads to ICoreWebView2Settings3.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  // The pair is declared to keep Settings3 at slots 23-24. A derived interface must not repeat a
  // method of its base with the same parameters, since C++ would then override the base slot and
  // add none, pulling later slots down.
  virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) = 0;
};

// Slots 23-24. A runtime that does not know it answers E_NOINTERFACE.
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) = 0;
  // Turns off the browser's own shortcuts, such as F5 and Ctrl+R for reload. Text editing keys
  // such as Ctrl+C keep working.
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) = 0;
};

// Slots 3-60.
struct ICoreWebView2 : IUnknown {
  // Returns the live settings object and not a copy, so changes go through its setters with
  // nothing to hand back. The caller releases the reference.
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Returns once the navigation has been requested, not when the page has loaded.
  // NavigationStarting is raised for it as well, so a handler that filters addresses also sees the
  // host's own calls.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  // The markup is passed as one string and has no address of its own, so relative links in it have
  // nothing to resolve against.
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
  // Slot 7. Its handler can stop the navigation through put_Cancel on the arguments.
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown* handler,
                                                       EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(IUnknown* handler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown* handler,
                                                       EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(IUnknown* handler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(IUnknown* handler,
                                                                EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(IUnknown* handler,
                                                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
  // Raised only while the default script dialogs are turned off in the settings. The page's script
  // waits until the handler returns or its deferral completes.
  virtual HRESULT STDMETHODCALLTYPE
  add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                          EventRegistrationToken* token) = 0;  // 21
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(IUnknown* handler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
  // After a browser process exit the web view is dead and has to be created again, while a lost
  // renderer can be recovered with Reload, so the handler should read the kind before it acts.
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(
      ICoreWebView2ProcessFailedEventHandler* handler, EventRegistrationToken* token) = 0;  // 25
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
  // The script runs in documents created after it was added, ahead of their own scripts, and in
  // child frames too. It does not reach the current document, so it has to be added before
  // Navigate, ideally after the handler has reported success.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;  // 27
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  // Runs the script in the top-level document only; ICoreWebView2Frame2 has its own ExecuteScript
  // for a child frame.
  virtual HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;  // 29
  // The image format is an enum in the runtime. An int has the same size, so the place in the
  // table and the parameter layout stay right without declaring it.
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(int format, IStream* stream,
                                                   IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;  // 31
  // The text must be valid JSON and reaches the page already parsed, while the string form below
  // delivers it as it is. For the text {"a":1} the page gets an object here and a seven-character
  // string there.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;  // 33
  // Slot 34. It has to be registered before the page loads, or messages posted by its first
  // scripts find no listener.
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR parameters,
                                                               IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR event,
                                                                     IUnknown** receiver) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  // Slot 44. If no handler marks the request as handled, the runtime opens a window of its own.
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(IUnknown* handler,
                                                             EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  // The VARIANT is passed by pointer, so its size plays no part in the call.
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;  // 51
  virtual HRESULT STDMETHODCALLTYPE
  add_ContainsFullScreenElementChanged(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) = 0;
  // Registering the handler is not enough: it runs only for requests that match a filter added
  // with AddWebResourceRequestedFilter.
  virtual HRESULT STDMETHODCALLTYPE
  add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                           EventRegistrationToken* token) = 0;  // 55
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;  // 57
  virtual HRESULT STDMETHODCALLTYPE
  RemoveWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;
  // Raised when script in the page asks to close the window. The runtime leaves the window alone,
  // so closing it is up to the host.
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
      ICoreWebView2WindowCloseRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_WindowCloseRequested(EventRegistrationToken token) = 0;  // 60
};

// Slots 61-67; only in the chain that leads to ICoreWebView2_4.
struct ICoreWebView2_2 : ICoreWebView2 {
  // Slot 61, straight after remove_WindowCloseRequested at 60. These methods have to stay even if
  // nothing calls them, because add_FrameCreated is found at 73 only as 61 + 7 + 5.
  virtual HRESULT STDMETHODCALLTYPE
  add_WebResourceResponseReceived(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_WebResourceResponseReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(IUnknown* request) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(IUnknown* handler,
                                                         EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CookieManager(IUnknown** manager) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) = 0;
};

// Slots 68-72.
struct ICoreWebView2_3 : ICoreWebView2_2 {
  virtual HRESULT STDMETHODCALLTYPE TrySuspend(IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* value) = 0;
  // The access kind is an enum in the runtime, kept here as an int of the same size.
  virtual HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR host, LPCWSTR folder,
                                                                      int access) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR host) = 0;
};

// Slots 73-76: frames and downloads. A runtime that does not know them answers E_NOINTERFACE.
struct ICoreWebView2_4 : ICoreWebView2_3 {
  // Frames that already exist are not reported afterwards, so the handler has to be in place
  // before the page that contains them is loaded.
  virtual HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler* handler,
                                                     EventRegistrationToken* token) = 0;  // 73
  virtual HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken token) = 0;
  // Slot 75. The handler runs before the file is written and can cancel the download, choose
  // another path or hide the runtime's own download display.
  virtual HRESULT STDMETHODCALLTYPE
  add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                       EventRegistrationToken* token) = 0;  // 75
  virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) = 0;
};

// Slots 3-10. The runtime reads what the host set once the event, or its deferral, completes.
struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
  // Gives a reference the caller releases. The operation is where the address is read; the path
  // and the decision are on these arguments.
  virtual HRESULT STDMETHODCALLTYPE
  get_DownloadOperation(ICoreWebView2DownloadOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) = 0;
  // Needs a full path including the file name. The getter above gives the path the runtime has
  // picked, which can serve as the suggestion in a save dialog.
  virtual HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  // TRUE hides the default download display but does not stop the download; stopping it takes
  // put_Cancel.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  // Needed when the choice is made after the handler has returned, for example in a save dialog.
  // The arguments must then be kept with AddRef until Complete is called.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

// Slots 3-9: the backend reads the address only.
struct ICoreWebView2DownloadOperation : IUnknown {
  // Three add and remove pairs fill slots 3 to 8, which is what puts get_Uri at 9.
  virtual HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(IUnknown* handler,
                                                             EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(IUnknown* handler,
                                                                EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_EstimatedEndTimeChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_StateChanged(IUnknown* handler,
                                                     EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 9
};

// Slots 3-10. Not calling Accept answers the dialog as cancelled.
struct ICoreWebView2ScriptDialogOpeningEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Kind(ScriptDialogKind* kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) = 0;
  // Stands for OK, or for leaving the page in the beforeunload case. For a prompt, put_ResultText
  // has to come first so that the answer is there when the dialog ends.
  virtual HRESULT STDMETHODCALLTYPE Accept() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR text) = 0;
  // Lets the host show its own dialog without blocking inside the event. The script stays
  // suspended until Complete, so a path that forgets it leaves the page hanging.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

// Slots 3-5.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  // The address of the document that posted the message. A host that serves several origins checks
  // it before it acts on the content.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
  // Fails when the page posted something other than a string, so its result must be checked before
  // the text is used. get_WebMessageAsJson works for both: the string hi comes back as "hi" in
  // quotes.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;
};

// Slots 3-4: what a page handed over with its message, in order.
struct ICoreWebView2ObjectCollectionView : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) = 0;
  // The valid indexes run from 0 to count - 1. The objects can be of different kinds, so the
  // caller asks each one for the interface it expects, such as ICoreWebView2File, and skips those
  // that refuse.
  virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) = 0;
};

// Slot 6: the objects of postMessageWithAdditionalObjects. A runtime that does not know it
// answers E_NOINTERFACE.
struct ICoreWebView2WebMessageReceivedEventArgs2 : ICoreWebView2WebMessageReceivedEventArgs {
  // The base arguments end at slot 5, so this is 6. The host gets here with QueryInterface on the
  // arguments it was handed, and can still read the text of the message when that fails.
  virtual HRESULT STDMETHODCALLTYPE
  get_AdditionalObjects(ICoreWebView2ObjectCollectionView** objects) = 0;
};

// Slot 3: a DOM File the page handed over, by its full path.
struct ICoreWebView2File : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* path) = 0;
};

// Slot 3.
struct ICoreWebView2FrameCreatedEventArgs : IUnknown {
  // The reference has to be kept if the host wants to reach the frame later; the arguments
  // themselves are of no use after the event.
  virtual HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** frame) = 0;
};

// Slots 3-10: a child frame of the top-level document, for as long as it lives.
struct ICoreWebView2Frame : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NameChanged(IUnknown* handler,
                                                    EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NameChanged(EventRegistrationToken token) = 0;
  // An array of origins with its length before it. It is one slot, 6, which together with
  // RemoveHostObjectFromScript puts add_Destroyed at 8.
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScriptWithOrigins(LPCWSTR name, VARIANT* object,
                                                                     UINT32 count,
                                                                     LPCWSTR* origins) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  // The place to drop what the host holds for this frame. Calls made to a destroyed frame fail, so
  // a list of frames that ignores this event would keep dead entries.
  virtual HRESULT STDMETHODCALLTYPE add_Destroyed(ICoreWebView2FrameDestroyedEventHandler* handler,
                                                  EventRegistrationToken* token) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE remove_Destroyed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsDestroyed(BOOL* destroyed) = 0;
};

// Slots 11-23: the frame's own message channel.
struct ICoreWebView2Frame2 : ICoreWebView2Frame {
  // Slot 11, the first after IsDestroyed at 10. The four pairs here fill 11 to 18 and so put
  // ExecuteScript at 19.
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(IUnknown* handler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown* handler,
                                                       EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(IUnknown* handler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(IUnknown* handler,
                                                         EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;  // 19
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;  // 21
  // A message posted inside a frame is raised here and not on the web view, so the host has to
  // register on each frame it wants to hear, from the FrameCreated handler.
  virtual HRESULT STDMETHODCALLTYPE
  add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
                         EventRegistrationToken* token) = 0;  // 22
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
};

// Slots 3-7.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  // Setting a response answers the request from the host; leaving it unset lets the request go on
  // to the network.
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  // To answer later, take the deferral before the handler returns, keep the arguments, call
  // put_Response and only then Complete. Completing first would send the request on without the
  // response.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(WebResourceContext* context) = 0;
};

// Slots 3-9.
struct ICoreWebView2WebResourceRequest : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;
  // The request's body. It can be null, as for a plain GET, so the pointer has to be checked as
  // well as the result.
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Headers(IUnknown** headers) = 0;
};

// Slots 3-9. The backend only hands it from the environment to the event's arguments.
struct ICoreWebView2WebResourceResponse : IUnknown {
  // The host gets this object ready made from CreateWebResourceResponse with its stream, status
  // and headers, so these slots mainly describe its table.
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Headers(IUnknown** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int status) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) = 0;
};

// Slot 3. The runtime holds an event's outcome back until Complete, called once.
struct ICoreWebView2Deferral : IUnknown {
  // Ends the wait begun by GetDeferral. Releasing the deferral is a separate duty, and an error
  // path has to complete it too.
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// Slots 3-9.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) = 0;
  // A redirect raises the event again under the same navigation id, so one Navigate can reach the
  // handler more than once, and a filter on addresses sees the target as well.
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(IUnknown** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  // TRUE stops the navigation. It has to be set before the handler returns, as these arguments
  // offer no deferral.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};

// Slots 3-10.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  // Here the setter comes before the getter, and so it is with Handled below, unlike the other
  // arguments. Putting them in the usual order would swap slots 4 and 5, and 6 and 7, with no
  // compile error.
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) = 0;
  // TRUE without a new window set means no window opens, and the page's window.open gets null.
  // That is the way to send a link to the user's browser instead.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) = 0;
  // Typed as IUnknown**, unlike the GetDeferral of the other arguments, so a caller would have to
  // query the result for ICoreWebView2Deferral before it could call Complete.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(IUnknown** features) = 0;
};

// COREWEBVIEW2_PHYSICAL_KEY_STATUS, 24 bytes.
struct PhysicalKeyStatus {
  // The runtime fills the whole structure through a pointer, so the order and the size of the
  // fields must match its own. The flags are 4-byte BOOLs; with bool the structure would shrink
  // from 24 to 12 bytes and the write would run past its end.
  UINT32 RepeatCount;
  UINT32 ScanCode;
  BOOL IsExtendedKey;
  BOOL IsMenuKeyDown;
  // TRUE when the key was already down before this event, which tells an auto-repeat from the
  // first press.
  BOOL WasKeyDown;
  BOOL IsKeyReleased;
};

// Slots 3-8.
struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(KeyEventKind* kind) = 0;
  // A virtual key code such as VK_F5, without modifiers. Whether Ctrl or Shift is held has to be
  // read separately, for example with GetKeyState.
  virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(PhysicalKeyStatus* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  // TRUE keeps the key from the page and from the browser's own shortcut, so it should be set only
  // for keys the host acts on.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// Slot 3.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  // Only the first method is declared, since a table may be cut off after the last slot used.
  // Objects of this type are made by the runtime, so the shorter declaration leaves nothing
  // unfilled.
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) = 0;
};

// No data members and no extra vtable: each interface is one pointer to its table.
static_assert(sizeof(ICoreWebView2) == sizeof(void*));
// A data member or a second base with virtual methods would make the object larger than one
// pointer and stop the build. The check does not notice a missing or misplaced method, as the
// table's length does not show in the object's size.
static_assert(sizeof(ICoreWebView2Controller) == sizeof(void*));
static_assert(sizeof(ICoreWebView2Environment) == sizeof(void*));
static_assert(sizeof(ICoreWebView2Settings) == sizeof(void*));
// Checked at the end of the inheritance chain, which also covers Settings2 in between.
static_assert(sizeof(ICoreWebView2Settings3) == sizeof(void*));
static_assert(sizeof(ICoreWebView2_4) == sizeof(void*));
static_assert(sizeof(ICoreWebView2DownloadStartingEventArgs) == sizeof(void*));
static_assert(sizeof(ICoreWebView2ScriptDialogOpeningEventArgs) == sizeof(void*));
static_assert(sizeof(ICoreWebView2Frame2) == sizeof(void*));
static_assert(sizeof(ICoreWebView2WebMessageReceivedEventArgs2) == sizeof(void*));
// WebviewColor is four bytes with no padding, so it is passed like a 32-bit integer.
static_assert(sizeof(ScriptDialogKind) == 4 && sizeof(WebviewColor) == 4);
// Six fields of 4 bytes make 24. KeyEventKind is written through a pointer by the runtime, so a
// smaller enum would let it overwrite the memory beside it.
static_assert(sizeof(KeyEventKind) == 4 && sizeof(PhysicalKeyStatus) == 24);
static_assert(sizeof(ICoreWebView2AcceleratorKeyPressedEventArgs) == sizeof(void*));
// Stands for the handler types built on Handler: the template and the empty derived type add
// nothing to the object.
static_assert(sizeof(ICoreWebView2WebMessageReceivedEventHandler) == sizeof(void*));
// These types come from the system headers and are passed by value above, so the parameter layout
// depends on their sizes: four 4-byte edges make 16, and the token is one 64-bit value.
static_assert(sizeof(RECT) == 16 && sizeof(EventRegistrationToken) == 8 && sizeof(BOOL) == 4);

// The runtime DLL's entry point (looked up by name): flag (always 1), runtime type (0: the
// installed runtime), user data folder, environment options (may be null), completed handler.
using CreateEnvironmentEntry = HRESULT(STDMETHODCALLTYPE*)(
    BOOL, int, PCWSTR, IUnknown*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
// A narrow string because GetProcAddress takes one. The lookup has no type check, so the pointer
// is only as right as the CreateEnvironmentEntry signature it is cast to, and it must be tested
// for null before the call.
inline constexpr char kCreateEnvironmentEntry[] = "CreateWebViewEnvironmentWithOptionsInternal";
// A wide string for use in file paths: it is the last part of the path webview2_runtime_dll
// returns.
inline constexpr wchar_t kRuntimeDllName[] = L"EmbeddedBrowserWebView.dll";

}  // namespace dremin::webview2

// clang-format off
#define DREMIN_WEBVIEW2_IID(type, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  __CRT_UUID_DECL(dremin::webview2::type, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)
// These declarations give __uuidof its value for a type. They specialise a global template, so
// they stand outside the namespace and name the type in full. ICoreWebView2Settings2,
// ICoreWebView2_2 and ICoreWebView2_3 have no entry, as they serve only as bases; querying for one
// of them would need its IID added here. A wrong digit compiles and shows only as E_NOINTERFACE at
// run time.
DREMIN_WEBVIEW2_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 0x4E8A3389, 0xC9D8, 0x4BD2, 0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D)
DREMIN_WEBVIEW2_IID(ICoreWebView2Environment, 0xB96D755E, 0x0319, 0x4E92, 0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC)
DREMIN_WEBVIEW2_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 0x6C4819F3, 0xC9B7, 0x4260, 0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C)
DREMIN_WEBVIEW2_IID(ICoreWebView2Controller, 0x4D00C0D1, 0x9434, 0x4EB6, 0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F)
DREMIN_WEBVIEW2_IID(ICoreWebView2Controller2, 0xC979903E, 0xD4CA, 0x4228, 0x92, 0xEB, 0x47, 0xEE, 0x3F, 0xA9, 0x6E, 0xAB)
DREMIN_WEBVIEW2_IID(ICoreWebView2, 0x76ECEACB, 0x0462, 0x4D94, 0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E)
DREMIN_WEBVIEW2_IID(ICoreWebView2Settings, 0xE562E4F0, 0xD7FA, 0x43AC, 0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00)
DREMIN_WEBVIEW2_IID(ICoreWebView2Settings3, 0xFDB5AB74, 0xAF33, 0x4854, 0x84, 0xF0, 0x0A, 0x63, 0x1D, 0xEB, 0x5E, 0xBA)
DREMIN_WEBVIEW2_IID(ICoreWebView2WebMessageReceivedEventHandler, 0x57213F19, 0x00E6, 0x49FA, 0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2)
DREMIN_WEBVIEW2_IID(ICoreWebView2WebMessageReceivedEventArgs, 0x0F99A40C, 0xE962, 0x4207, 0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49)
DREMIN_WEBVIEW2_IID(ICoreWebView2ExecuteScriptCompletedHandler, 0x49511172, 0xCC67, 0x4BCA, 0x99, 0x23, 0x13, 0x71, 0x12, 0xF4, 0xC4, 0xCC)
DREMIN_WEBVIEW2_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 0xB99369F3, 0x9B11, 0x47B5, 0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17)
DREMIN_WEBVIEW2_IID(ICoreWebView2WebResourceRequestedEventHandler, 0xAB00B74C, 0x15F1, 0x4646, 0x80, 0xE8, 0xE7, 0x63, 0x41, 0xD2, 0x5D, 0x71)
DREMIN_WEBVIEW2_IID(ICoreWebView2WebResourceRequestedEventArgs, 0x453E667F, 0x12C7, 0x49D4, 0xBE, 0x6D, 0xDD, 0xBE, 0x79, 0x56, 0xF5, 0x7A)
DREMIN_WEBVIEW2_IID(ICoreWebView2WebResourceRequest, 0x97055CD4, 0x512C, 0x4264, 0x8B, 0x5F, 0xE3, 0xF4, 0x46, 0xCE, 0xA6, 0xA5)
DREMIN_WEBVIEW2_IID(ICoreWebView2WebResourceResponse, 0xAAFCC94F, 0xFA27, 0x48FD, 0x97, 0xDF, 0x83, 0x0E, 0xF7, 0x5A, 0xAE, 0xC9)
DREMIN_WEBVIEW2_IID(ICoreWebView2Deferral, 0xC10E7F7B, 0xB585, 0x46F0, 0xA6, 0x23, 0x8B, 0xEF, 0xBF, 0x3E, 0x4E, 0xE0)
DREMIN_WEBVIEW2_IID(ICoreWebView2NavigationStartingEventHandler, 0x9ADBE429, 0xF36D, 0x432B, 0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3)
DREMIN_WEBVIEW2_IID(ICoreWebView2NavigationStartingEventArgs, 0x5B495469, 0xE119, 0x438A, 0x9B, 0x18, 0x76, 0x04, 0xF2, 0x5F, 0x2E, 0x49)
DREMIN_WEBVIEW2_IID(ICoreWebView2NewWindowRequestedEventHandler, 0xD4C185FE, 0xC81C, 0x4989, 0x97, 0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51)
DREMIN_WEBVIEW2_IID(ICoreWebView2NewWindowRequestedEventArgs, 0x34ACB11C, 0xFC37, 0x4418, 0x91, 0x32, 0xF9, 0xC2, 0x1D, 0x1E, 0xAF, 0xB9)
DREMIN_WEBVIEW2_IID(ICoreWebView2ProcessFailedEventHandler, 0x79E0AEA4, 0x990B, 0x42D9, 0xAA, 0x1D, 0x0F, 0xCC, 0x2E, 0x5B, 0xC7, 0xF1)
DREMIN_WEBVIEW2_IID(ICoreWebView2ProcessFailedEventArgs, 0x8155A9A4, 0x1474, 0x4A86, 0x8C, 0xAE, 0x15, 0x1B, 0x0F, 0xA6, 0xB8, 0xCA)
DREMIN_WEBVIEW2_IID(ICoreWebView2WindowCloseRequestedEventHandler, 0x5C19E9E0, 0x092F, 0x486B, 0xAF, 0xFA, 0xCA, 0x82, 0x31, 0x91, 0x30, 0x39)
DREMIN_WEBVIEW2_IID(ICoreWebView2_4, 0x20D02D59, 0x6DF2, 0x42DC, 0xBD, 0x06, 0xF9, 0x8A, 0x69, 0x4B, 0x13, 0x02)
DREMIN_WEBVIEW2_IID(ICoreWebView2DownloadStartingEventHandler, 0xEFEDC989, 0xC396, 0x41CA, 0x83, 0xF7, 0x07, 0xF8, 0x45, 0xA5, 0x57, 0x24)
DREMIN_WEBVIEW2_IID(ICoreWebView2DownloadStartingEventArgs, 0xE99BBE21, 0x43E9, 0x4544, 0xA7, 0x32, 0x28, 0x27, 0x64, 0xEA, 0xFA, 0x60)
DREMIN_WEBVIEW2_IID(ICoreWebView2DownloadOperation, 0x3D6B6CF2, 0xAFE1, 0x44C7, 0xA9, 0x95, 0xC6, 0x51, 0x17, 0x71, 0x43, 0x36)
DREMIN_WEBVIEW2_IID(ICoreWebView2ScriptDialogOpeningEventHandler, 0xEF381BF9, 0xAFA8, 0x4E37, 0x91, 0xC4, 0x8A, 0xC4, 0x85, 0x24, 0xBD, 0xFB)
DREMIN_WEBVIEW2_IID(ICoreWebView2ScriptDialogOpeningEventArgs, 0x7390BB70, 0xABE0, 0x4843, 0x95, 0x29, 0xF1, 0x43, 0xB3, 0x1B, 0x03, 0xD6)
DREMIN_WEBVIEW2_IID(ICoreWebView2FrameCreatedEventHandler, 0x38059770, 0x9BAA, 0x11EB, 0xA8, 0xB3, 0x02, 0x42, 0xAC, 0x13, 0x00, 0x03)
DREMIN_WEBVIEW2_IID(ICoreWebView2FrameCreatedEventArgs, 0x4D6E7B5E, 0x9BAA, 0x11EB, 0xA8, 0xB3, 0x02, 0x42, 0xAC, 0x13, 0x00, 0x03)
DREMIN_WEBVIEW2_IID(ICoreWebView2Frame, 0xF1131A5E, 0x9BA9, 0x11EB, 0xA8, 0xB3, 0x02, 0x42, 0xAC, 0x13, 0x00, 0x03)
DREMIN_WEBVIEW2_IID(ICoreWebView2Frame2, 0x7A6A5834, 0xD185, 0x4DBF, 0xB6, 0x3F, 0x4A, 0x9B, 0xC4, 0x31, 0x07, 0xD4)
DREMIN_WEBVIEW2_IID(ICoreWebView2FrameWebMessageReceivedEventHandler, 0xE371E005, 0x6D1D, 0x4517, 0x93, 0x4B, 0xA8, 0xF1, 0x62, 0x9C, 0x62, 0xA5)
DREMIN_WEBVIEW2_IID(ICoreWebView2FrameDestroyedEventHandler, 0x59DD7B4C, 0x9BAA, 0x11EB, 0xA8, 0xB3, 0x02, 0x42, 0xAC, 0x13, 0x00, 0x03)
DREMIN_WEBVIEW2_IID(ICoreWebView2WebMessageReceivedEventArgs2, 0x06FC7AB7, 0xC90C, 0x4297, 0x93, 0x89, 0x33, 0xCA, 0x01, 0xCF, 0x6D, 0x5E)
DREMIN_WEBVIEW2_IID(ICoreWebView2ObjectCollectionView, 0x0F36FD87, 0x4F69, 0x4415, 0x98, 0xDA, 0x88, 0x8F, 0x89, 0xFB, 0x9A, 0x33)
DREMIN_WEBVIEW2_IID(ICoreWebView2File, 0xF2C19559, 0x6BC1, 0x4583, 0xA7, 0x57, 0x90, 0x02, 0x1B, 0xE9, 0xAF, 0xEC)
DREMIN_WEBVIEW2_IID(ICoreWebView2AcceleratorKeyPressedEventHandler, 0xB29C7E28, 0xFA79, 0x41A8, 0x8E, 0x44, 0x65, 0x81, 0x1C, 0x76, 0xDC, 0xB2)
DREMIN_WEBVIEW2_IID(ICoreWebView2AcceleratorKeyPressedEventArgs, 0x9F760F8A, 0xFB79, 0x42BE, 0x99, 0x90, 0x7B, 0x56, 0x90, 0x0F, 0xA9, 0xC7)
#undef DREMIN_WEBVIEW2_IID
// clang-format on
