// Which addresses the opener's open_url may hand to the system's default handler.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/opener_scope.hpp"
#include "dremin/permission_tables.hpp"
#include "fixture/page_permissions.hpp"  // generated from main_window.json

namespace {

using nlohmann::json;

// Reads the generated tables once, on the first call, and hands out the same scope afterwards. If
// the initializer throws, the static stays unset and the next call tries again.
const dremin::Scope& opener_scope() {
  static const dremin::Scope scope = [] {
    // The pointer is read after this statement has ended, so the record must outlive the value
    // that make_page_permissions returns here.
    const dremin::ScopeRecord* found =
        find_global_scope(fixture::make_page_permissions(), "opener");
    // Throws instead of using ASSERT_NE, since a fatal gtest assertion returns without a value and
    // so cannot stand in a function that returns one.
    if (found == nullptr) throw std::runtime_error("the fixture grants no opener scope");
    return dremin::read_scope(*found);
  }();
  return scope;
}

struct UrlCase {
  std::string url;
  std::optional<std::string> program;
  std::optional<std::string> opened;  // the address handed on, or nothing when refused
};

TEST(OpenerUrlScope, DefaultUrlsTable) {
  const std::vector<UrlCase> cases = {
      {"mailto:ravo@example.com", {}, "mailto:ravo@example.com"},
      {"tel:+84123456789", {}, "tel:+84123456789"},
      {"http://example.com", {}, "http://example.com"},
      {"https://example.com/a/b?c=d#e", {}, "https://example.com/a/b?c=d#e"},
      // schemes are case-insensitive: judged and opened in their canonical lower case
      {"HTTPS://example.com/X", {}, "https://example.com/X"},
      {"MailTo:a@b", {}, "mailto:a@b"},
      // outside the scope
      {"file:///etc/passwd", {}, {}},
      {"javascript:alert(1)", {}, {}},
      {"data:text/html,<script>alert(1)</script>", {}, {}},
      {"ftp://example.com/file", {}, {}},
      {"https:example.com", {}, {}},
      {" https://example.com", {}, {}},
      {"https://example.com\n--new-window", {}, {}},
      {"", {}, {}},
      {"example.com", {}, {}},
      // the default entries name no program, so naming one is refused
      {"https://example.com", "firefox", {}},
      {"http://example.com", "", {}},
  };
  for (const auto& test : cases) {
    // No command grant is passed, so the global scope alone decides.
    auto decision =
        dremin::opener::check_url_scope(opener_scope(), std::nullopt, test.url, test.program);
    if (test.opened) {
      ASSERT_TRUE(decision) << test.url << ": " << decision.error().message;
      // Success carries the address to open, so the caller must use this value and not the text it
      // passed in.
      EXPECT_EQ(*decision, *test.opened);
    } else {
      ASSERT_FALSE(decision) << test.url;
      // The refusal quotes the address as it was given, not its canonical form. An empty program
      // name still counts as named, so that message ends in " with " and nothing after it.
      EXPECT_EQ(decision.error().message, "Not allowed to open url " + test.url +
                                              (test.program ? " with " + *test.program : ""));
    }
  }
}

// The global scope and the command's own grant are judged together: an allow entry in either is
// enough, and a deny entry in either wins. The bare "*" entry would let both blocked hosts through
// if allow entries were looked at first.
TEST(OpenerUrlScope, DenyBeforeAllowAndProgramConditions) {
  const dremin::Scope global{{{{"url", "*"}},
                              {{"url", "https://*"}, {"app", "firefox"}},
                              {{"url", "tel:*"}, {"app", true}}},
                             {{{"url", "https://blocked.example/*"}}}};
  // Its allow entry for ftp adds nothing here, since "*" already covers that address when no
  // program is named; its deny entry is what changes a result.
  const dremin::PermissionGrant command{{{{"url", "ftp://files.example/*"}}},
                                        {{{"url", "https://also-blocked.example/*"}}}};
  const struct {
    std::string url;
    std::optional<std::string> program;
    bool allowed;
  } cases[] = {
      {"anything:at-all", {}, true},
      {"https://blocked.example/page", {}, false},
      {"HTTPS://blocked.example/page", {}, false},  // case of the scheme cannot dodge a deny entry
      {"https://also-blocked.example/x", {}, false},
      {"https://example.com", "firefox", true},
      {"https://example.com", "chromium", false},
      {"http://example.com", "firefox", false},
      {"tel:1", "any-dialer", true},
      {"ftp://files.example/a", {}, true},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(dremin::opener::check_url_scope(global, command, test.url, test.program).ok(),
              test.allowed)
        << test.url << " with " << test.program.value_or("(none)");
  }
}

TEST(OpenerUrlScope, TextAHandlerCouldTakeAsAnOptionIsNeverOpened) {
  // Even a scope that allows everything, with any program: a handler started with the text as
  // its argument would read a leading "-" as one of its options.
  const dremin::Scope anything{{{{"url", "*"}, {"app", true}}}, {}};
  for (const std::string url :
       {"-x", "--help", "--new-window=https://example.com/", "-https://example.com/", "-"}) {
    // Each text is tried with and without a program, as the two could be let through by different
    // scope rules.
    for (const std::optional<std::string>& program :
         {std::optional<std::string>{}, std::optional<std::string>{"firefox"}}) {
      const auto result = dremin::opener::check_url_scope(anything, std::nullopt, url, program);
      ASSERT_FALSE(result.ok()) << url;
      // The expected text comes from url_refusal, so this checks that the ordinary refusal is
      // given without fixing its wording a second time.
      EXPECT_EQ(result.error().message, dremin::opener::url_refusal(url, program));
    }
  }
  // A "-" anywhere else is ordinary.
  EXPECT_TRUE(dremin::opener::check_url_scope(anything, std::nullopt, "https://a-b.example/-x",
                                              std::nullopt)
                  .ok());
}

TEST(OpenerUrlScope, HiddenCharactersAndMailAttachmentsAreNeverOpened) {
  // Even a scope that allows everything: what the user or the handler would read differently
  // from the address, and a mail program's request to attach a local file.
  const dremin::Scope anything{{{{"url", "*"}}}, {}};
  struct Case {
    const char* url;
    bool opened;
  };
  // Only the field names of a mailto query count, compared without regard to case and after
  // percent-decoding: "%61ttach" is "attach" and is refused, while "attach" as a value of subject
  // or body passes, as does an attach field under https. Hidden characters are refused in raw form
  // only, so "%E2%80%A8" passes where a raw U+2028 does not. "\xff" and the cut-off "\xe2\x80" are
  // not valid UTF-8.
  const Case cases[] = {
      {"mailto:a@example.com?attach=/home/lan/.ssh/id_ed25519", false},
      {"mailto:a@example.com?subject=x&attachment=%2Fetc%2Fpasswd", false},
      {"MAILTO:a@example.com?Attach=~/.bashrc", false},
      {"mailto:a@example.com?%61ttach=/etc/passwd", false},
      {"mailto:a@example.com?subject=hi&body=attach%3Dno", true},
      {"mailto:a@example.com?subject=attach", true},
      {"https://example.com/?attach=1", true},
      {"mailto:a@example.com\u2028?body=x", false},
      {"mailto:a@example.com\u2029", false},
      {"https://example.com/\u0085x", false},
      {"https://example.com/\u00a0x", false},
      {"https://example.com/a\u200bb", false},
      {"https://example.com/\u202e/gpj.exe", false},
      {"https://example.com/\ufeff", false},
      {"https://example.com/\u3000", false},
      {"https://example.com/\xff", false},
      {"https://example.com/\xe2\x80", false},
      {"https://example.com/%E2%80%A8", true},
      {"https://vi.example/Vi\u1ec7t_Nam", true},
  };
  for (const Case& test : cases) {
    const auto result = dremin::opener::check_url_scope(anything, std::nullopt, test.url, {});
    EXPECT_EQ(result.ok(), test.opened) << test.url;
  }
}

TEST(OpenerPathScope, OnlyPathEntriesApply) {
  // The default scope holds URL entries only: no path may be opened.
  const auto none =
      dremin::opener::check_path_scope(opener_scope(), std::nullopt, "/tmp/a.txt", std::nullopt);
  // Has to be fatal, because the next line reads the error, which is there only after a refusal.
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Not allowed to open path /tmp/a.txt");
  // The url entry "*" is here to show that it gives no right to a path: /home/lan/Downloads/a.pdf
  // stays refused although "*" would match its text. The file under private is refused by the deny
  // entry.
  const dremin::Scope scope{{{{"path", "/home/*/Documents/*"}}, {{"url", "*"}}},
                            {{{"path", "/home/*/Documents/private/*"}}}};
  // The evince row fails although its path is allowed, because the path entry has no "app" and so
  // covers the default handler only.
  const struct {
    const char* path;
    std::optional<std::string> program;
    bool allowed;
  } cases[] = {
      {"/home/lan/Documents/a.pdf", {}, true},
      {"/home/lan/Documents/private/b.pdf", {}, false},
      {"/home/lan/Downloads/a.pdf", {}, false},
      {"/home/lan/Documents/a.pdf", "evince", false},
  };
  for (const auto& test : cases) {
    const auto decision =
        dremin::opener::check_path_scope(scope, std::nullopt, test.path, test.program);
    EXPECT_EQ(decision.ok(), test.allowed) << test.path;
    if (!decision) {
      EXPECT_EQ(decision.error().message, std::string{"Not allowed to open path "} + test.path +
                                              (test.program ? " with " + *test.program : ""));
    }
  }
}

}  // namespace
