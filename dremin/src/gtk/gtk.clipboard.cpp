// The clipboard on Linux: GTK's CLIPBOARD selection. Reads ask the owner for its contents and
// answer when it has sent them, without a nested main loop.
#include <memory>
#include <optional>
#include <string>

#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

// Looked up again on each call, so a missing display becomes an ordinary error for the caller. The
// returned object belongs to GTK, so nothing here adopts or unrefs it.
Result<GtkClipboard*> clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return Error{"there is no display, and so no clipboard"};
  return gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
}

// Null text means the clipboard held nothing readable as text. That is an empty optional, not an
// error.
void on_text(GtkClipboard* /*clipboard*/, const gchar* text, gpointer data) {
  guarded([&] {
    // Takes back the callback that read_clipboard_text gave up with a bare new, so it is freed on
    // leaving the lambda.
    const std::unique_ptr<ClipboardTextRead> done{static_cast<ClipboardTextRead*>(data)};
    (*done)(text == nullptr ? std::optional<std::string>{} : std::optional<std::string>{text});
  });
}

void on_image(GtkClipboard* /*clipboard*/, GdkPixbuf* pixbuf, gpointer data) {
  guarded([&] {
    const std::unique_ptr<ClipboardImageRead> done{static_cast<ClipboardImageRead*>(data)};
    (*done)(pixbuf == nullptr ? std::optional<Image>{}
                              : std::optional<Image>{image_of_pixbuf(pixbuf)});
  });
}

}  // namespace

void GtkBackend::read_clipboard_text(ClipboardTextRead done) {
  auto board = clipboard();
  if (!board) {
    // With no display the answer comes before this method returns, so callers must be ready for
    // that.
    done(board.error());
    return;
  }
  gtk_clipboard_request_text(*board, on_text, new ClipboardTextRead(std::move(done)));  // NOLINT
}

Status GtkBackend::write_clipboard_text(const std::string& text) {
  auto board = clipboard();
  if (!board) return board.error();
  // GTK copies the text, so the caller's string may go afterwards.
  gtk_clipboard_set_text(*board, text.data(), static_cast<gint>(text.size()));
  return Done{};
}

void GtkBackend::read_clipboard_image(ClipboardImageRead done) {
  auto board = clipboard();
  if (!board) {
    done(board.error());
    return;
  }
  gtk_clipboard_request_image(*board, on_image, new ClipboardImageRead(std::move(done)));  // NOLINT
}

Status GtkBackend::write_clipboard_image(const Image& image) {
  auto board = clipboard();
  if (!board) return board.error();
  // Copies the pixels: the clipboard may keep the pixbuf long after the image is gone.
  auto bytes = adopt(g_bytes_new(image.rgba.data(), image.rgba.size()));
  // Rows are packed RGBA without padding: a width of 10 gives a stride of 40 bytes.
  auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width * 4)));
  gtk_clipboard_set_image(*board, pixbuf.get());
  return Done{};
}

}  // namespace dremin::gtk
