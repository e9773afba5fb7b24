#include <windows.h>

#include <commctrl.h>

#include <string>
#include <string_view>
#include <vector>

#include "dremin/main_thread.hpp"
#include "dremin/url.hpp"
#include "win32/win32.com.hpp"
#include "win32/win32.policy.hpp"
#include "win32/win32.text.hpp"
#include "win32/win32.webview_host.hpp"

namespace dremin::win32 {
namespace {

using webview2::ICoreWebView2ScriptDialogOpeningEventArgs;
using webview2::ScriptDialogKind;

DialogKind kind_of(ScriptDialogKind kind) {
  switch (kind) {
    case webview2::kScriptDialogAlert:
      return DialogKind::Alert;
    case webview2::kScriptDialogConfirm:
      return DialogKind::Confirm;
    case webview2::kScriptDialogPrompt:
      return DialogKind::Prompt;
    case webview2::kScriptDialogBeforeUnload:
      return DialogKind::BeforeUnload;
  }
  return DialogKind::Alert;
}

// What the user answered.
struct Answer {
  // False by default, so a dialog that could not be shown reads as cancelled.
  bool accepted = false;
  std::wstring text;  // a prompt's
  bool prevent = false;
};

// ---- the prompt: a dialog of its own, as the system's message dialogs have no text entry ----

constexpr WORD kTextId = 100;
constexpr WORD kEntryId = 101;
constexpr WORD kPreventId = 102;

// Both pointers borrow from the call that runs the prompt, which outlives the modal dialog.
struct PromptState {
  const std::wstring* default_text;
  Answer* answer;
};

// A dialog template in memory: the header, then each control, each DWORD-aligned.
class DialogTemplate {
 public:
  // `controls` must equal the number of add_control calls that follow, because the system reads
  // that many items after the header. The order of the words is fixed by the template format, and
  // the font's size and name are expected only because DS_SETFONT is set.
  DialogTemplate(const std::wstring& title, short width, short height, WORD controls) {
    add_dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT);
    add_dword(0);
    words_.push_back(controls);
    add_box(0, 0, width, height);
    words_.push_back(0);  // no menu
    words_.push_back(0);  // the standard dialog class
    add_string(title);
    words_.push_back(9);  // the font's size in points, then its name
    add_string(L"Segoe UI");
  }

  void add_control(WORD atom, DWORD style, short x, short y, short width, short height, WORD id,
                   const std::wstring& text) {
    // An item must start on a DWORD boundary, which is an even count of words. The header takes 22
    // words plus the title's length: a three-letter title gives 25, so one zero word is added and
    // the first control starts at word 26.
    if (words_.size() % 2 != 0) {
      words_.push_back(0);
    }
    add_dword(style | WS_CHILD | WS_VISIBLE);
    add_dword(0);
    add_box(x, y, width, height);
    words_.push_back(id);
    // 0xFFFF says that the class follows as a number rather than as a string.
    words_.push_back(0xFFFF);
    words_.push_back(atom);
    add_string(text);
    words_.push_back(0);  // no creation data
  }

  // Points into the vector, so another add_control may leave it dangling; call it once the layout
  // is complete.
  [[nodiscard]] const DLGTEMPLATE* get() const {
    return reinterpret_cast<const DLGTEMPLATE*>(words_.data());
  }

 private:
  void add_dword(DWORD value) {
    // The low word goes first, as a DWORD lies in little-endian memory.
    words_.push_back(LOWORD(value));
    words_.push_back(HIWORD(value));
  }
  void add_box(short x, short y, short width, short height) {
    for (const short value : {x, y, width, height}) {
      words_.push_back(static_cast<WORD>(value));
    }
  }
  void add_string(std::wstring_view text) {
    words_.insert(words_.end(), text.begin(), text.end());
    words_.push_back(0);
  }

  std::vector<WORD> words_;
};

// Numbers of the system's predefined control classes, for add_control's `atom`.
constexpr WORD kButton = 0x0080;
constexpr WORD kEdit = 0x0081;
constexpr WORD kStatic = 0x0082;

INT_PTR CALLBACK prompt_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    // Only this first message carries the state's address, so it is kept in the dialog's own slot
    // for the later WM_COMMAND.
    SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    // The state handed to DialogBoxIndirectParamW, as the dialog's creation data.
    const auto* state =
        reinterpret_cast<const PromptState*>(lparam);  // NOLINT(performance-no-int-to-ptr)
    SetDlgItemTextW(dialog, kEntryId, state->default_text->c_str());
    SetFocus(GetDlgItem(dialog, kEntryId));
    return FALSE;  // the focus is set
  }
  if (message != WM_COMMAND) {
    return FALSE;
  }
  const WORD id = LOWORD(wparam);
  // Controls send their notifications as WM_COMMAND too, such as each change in the entry; only
  // the two buttons end the dialog. Escape and the caption's close button arrive as IDCANCEL.
  if (id != IDOK && id != IDCANCEL) {
    return FALSE;
  }
  auto* state = reinterpret_cast<PromptState*>(  // NOLINT(performance-no-int-to-ptr)
      GetWindowLongPtrW(dialog, DWLP_USER));
  if (id == IDOK) {
    const HWND entry = GetDlgItem(dialog, kEntryId);
    // One more character than the text, for the terminator that GetWindowTextW writes. Its return
    // value leaves the terminator out, so "abc" uses a buffer of 4 and is cut back to 3.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(entry)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(entry, text.data(), static_cast<int>(text.size()))));
    state->answer->text = std::move(text);
    state->answer->accepted = true;
  }
  // Read for Cancel as well as OK, so a user who dismisses the prompt can still stop later ones.
  state->answer->prevent = IsDlgButtonChecked(dialog, kPreventId) == BST_CHECKED;
  EndDialog(dialog, id);
  return TRUE;
}

Answer ask_prompt(const PageDialogs& gate, const std::wstring& message,
                  const std::wstring& default_text, bool offer_prevent) {
  constexpr short kWidth = 280;
  const short height = offer_prevent ? 124 : 108;
  DialogTemplate layout(gate.app_name, kWidth, height, offer_prevent ? 5 : 4);
  layout.add_control(kStatic, SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, 8, 8, kWidth - 16, 40,
                     kTextId, message);
  layout.add_control(kEdit, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 8, 52, kWidth - 16, 14,
                     kEntryId, L"");
  if (offer_prevent) {
    layout.add_control(kButton, BS_AUTOCHECKBOX | WS_TABSTOP, 8, 72, kWidth - 16, 12, kPreventId,
                       widen(kPreventDialogsLabel));
  }
  const auto buttons = static_cast<short>(height - 22);
  layout.add_control(kButton, BS_DEFPUSHBUTTON | WS_TABSTOP, kWidth - 112, buttons, 50, 14, IDOK,
                     L"OK");
  layout.add_control(kButton, BS_PUSHBUTTON | WS_TABSTOP, kWidth - 58, buttons, 50, 14, IDCANCEL,
                     L"Cancel");
  Answer answer;
  PromptState state{&default_text, &answer};
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr), layout.get(), gate.owner, prompt_procedure,
                          reinterpret_cast<LPARAM>(&state));
  return answer;
}

// ---- alert and confirm: the system's task dialog ----

Answer ask_message(const PageDialogs& gate, ScriptDialogKind kind, const std::wstring& message,
                   bool offer_prevent) {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = gate.owner;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = kind == webview2::kScriptDialogAlert
                               ? TDCBF_OK_BUTTON
                               : TDCBF_OK_BUTTON | TDCBF_CANCEL_BUTTON;
  config.pszWindowTitle = gate.app_name.c_str();
  config.pszContent = message.c_str();
  const std::wstring prevent_label = widen(kPreventDialogsLabel);
  config.pszVerificationText = offer_prevent ? prevent_label.c_str() : nullptr;
  int button = IDCANCEL;
  BOOL prevent = FALSE;
  if (FAILED(TaskDialogIndirect(&config, &button, nullptr, &prevent))) {
    return {};
  }
  return Answer{.accepted = button == IDOK, .text = {}, .prevent = prevent != FALSE};
}

// Outside the runtime's event: shows the dialog and answers the page.
void show(PageDialogs& gate, ICoreWebView2ScriptDialogOpeningEventArgs* args, ScriptDialogKind kind,
          bool offer_prevent) {
  CoString message;
  args->get_Message(message.put());
  Answer answer;
  if (kind == webview2::kScriptDialogPrompt) {
    CoString default_text;
    args->get_DefaultText(default_text.put());
    answer = ask_prompt(gate, std::wstring{message.view()}, std::wstring{default_text.view()},
                        offer_prevent);
  } else {
    answer = ask_message(gate, kind, std::wstring{message.view()}, offer_prevent);
  }
  if (answer.accepted) {
    if (kind == webview2::kScriptDialogPrompt) {
      args->put_ResultText(answer.text.c_str());
    }
    args->Accept();
  }
  gate.gate.answered(answer.prevent, DialogGate::Clock::now());
}

HRESULT on_dialog_opening(const std::shared_ptr<PageDialogs>& gate,
                          ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  ScriptDialogKind kind = webview2::kScriptDialogAlert;
  CoString uri;
  args->get_Kind(&kind);
  if (kind == webview2::kScriptDialogBeforeUnload) {
    args->Accept();  // the page is left
    return S_OK;
  }
  args->get_Uri(uri.put());
  const auto url = Url::parse(narrow(uri.view()));
  const bool from_application = url && url.value().origin() == kWebview2Origin;
  const auto decision =
      gate->gate.decide(kind_of(kind), from_application, DialogGate::Clock::now());
  if (!decision.show) {
    report_refused(decision.refusal);  // not accepted: a confirm answers false, a prompt null
    return S_OK;
  }
  ComRef<webview2::ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.put())) || !deferral) {
    report_refused(dialog_kind_name(kind_of(kind)) + " dialog (it cannot be held open)");
    return S_OK;
  }
  // A modal loop must not run inside the runtime's event: the dialog is shown from the queue,
  // and the page waits for the deferral.
  dispatch([gate, kind, held = ComRef<ICoreWebView2ScriptDialogOpeningEventArgs>::retain(args),
            deferral, offer_prevent = decision.offer_prevent] {
    show(*gate, held.get(), kind, offer_prevent);
    deferral->Complete();
  });
  return S_OK;
}

}  // namespace

void guard_script_dialogs(webview2::ICoreWebView2* webview,
                          webview2::ICoreWebView2Settings* settings,
                          const std::shared_ptr<PageDialogs>& gate) {
  settings->put_AreDefaultScriptDialogsEnabled(FALSE);
  EventRegistrationToken token{};
  webview->add_ScriptDialogOpening(
      make_handler<webview2::ICoreWebView2ScriptDialogOpeningEventHandler>(
          [gate](webview2::ICoreWebView2* /*sender*/,
                 ICoreWebView2ScriptDialogOpeningEventArgs* args) {
            return on_dialog_opening(gate, args);
          })
          .get(),
      &token);
}

}  // namespace dremin::win32
