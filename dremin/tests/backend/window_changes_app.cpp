// A Dremin application whose page changes its window through the window facility (size
// limits, the maximize function, focus, the background colour) and reports what came of it.
// Native code answers the page's "probe" with what the X server holds for the window: whether
// its hints take input focus, the window manager functions of its Motif hints, and whether a
// pixel of its transparent page shows the colour asked for (looked at again as the page
// paints, for up to 30 s). The page's "report" is printed as "window changes: <JSON>".
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dremin/app.hpp"
#include "dremin/runtime.hpp"
#include "dremin_test/changes_page/asset_bundle.hpp"
#include "dremin_test/changes_page/page_permissions.hpp"
#include "test_app.hpp"

namespace {

using nlohmann::json;

GtkWindow* the_window() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (gtk_widget_get_mapped(GTK_WIDGET(item->data)) != FALSE) {
      found = GTK_WINDOW(item->data);
    }
  }
  g_list_free(toplevels);
  return found;
}

// The 32-bit values of the window's property `name`, as the X server holds them (GDK hands
// them over as longs).
std::vector<long> property_of(GdkWindow* window, const char* name) {
  GdkAtom type = GDK_NONE;
  int format = 0;
  int length = 0;
  guchar* data = nullptr;
  std::vector<long> values;
  if (gdk_property_get(window, gdk_atom_intern(name, FALSE), GDK_NONE, 0, 32 * 4, FALSE, &type,
                       &format, &length, &data) != FALSE &&
      format == 32) {
    const auto* longs = reinterpret_cast<const long*>(data);
    values.assign(longs, longs + (static_cast<std::size_t>(length) / sizeof(long)));
  }
  g_free(data);
  return values;
}

// The colour of the pixel in the middle of the window's client area.
json middle_pixel(GdkWindow* window) {
  const int width = gdk_window_get_width(window);
  const int height = gdk_window_get_height(window);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, width / 2, height / 2, 1, 1);
  if (shot == nullptr) return nullptr;
  const guchar* pixel = gdk_pixbuf_read_pixels(shot);
  json colour = {pixel[0], pixel[1], pixel[2]};
  g_object_unref(shot);
  return colour;
}

struct Probe {
  std::shared_ptr<dremin::ReplyChannel> reply;
  json colour;
  std::chrono::steady_clock::time_point deadline;
};

gboolean answer_probe(gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  GtkWindow* window = the_window();
  GdkWindow* gdk_window = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  const json pixel = gdk_window != nullptr ? middle_pixel(gdk_window) : json();
  if (pixel != probe->colour && std::chrono::steady_clock::now() < probe->deadline) {
    return G_SOURCE_CONTINUE;  // not painted yet
  }
  json answer = {{"pixel", pixel}};
  if (gdk_window != nullptr) {
    const std::vector<long> hints = property_of(gdk_window, "WM_HINTS");
    answer["takesInput"] =
        hints.size() >= 2 && (hints[0] & 1) != 0 /* InputHint */ ? json(hints[1] != 0) : json();
    const std::vector<long> motif = property_of(gdk_window, "_MOTIF_WM_HINTS");
    answer["motifFunctions"] = motif.size() >= 2 && (motif[0] & 1) != 0 ? json(motif[1]) : json();
  }
  probe->reply->send(dremin::CommandReply::success(answer));
  delete probe;
  return G_SOURCE_REMOVE;
}

bool handle(dremin::CommandRequest request) {
  const auto* args = std::get_if<json>(&request.payload);
  if (args == nullptr) {
    request.reply.release();
    return false;
  }
  if (request.command == "report") {
    std::printf("window changes: %s\n", args->value("report", json()).dump().c_str());
    std::fflush(stdout);
    request.reply.send(dremin::CommandReply::success(nullptr));
    return true;
  }
  if (request.command == "probe") {
    auto* probe = new Probe{std::make_shared<dremin::ReplyChannel>(std::move(request.reply)),
                            args->value("colour", json()),
                            std::chrono::steady_clock::now() + std::chrono::seconds(30)};
    g_timeout_add(50, answer_probe, probe);
    return true;
  }
  request.reply.release();
  return false;
}

}  // namespace

int main() {
  auto context = test_app::one_window("vn.example.dremin-window-changes", "window changes");
  context.config.windows[0].width = 400;
  context.config.windows[0].height = 300;
  context.permissions = dremin_test::changes_page::make_page_permissions();
  context.assets = dremin_test::changes_page::make_asset_bundle();
  auto builder = dremin::Builder::with_defaults();
  builder.invoke_handler(handle);
  test_app::run(std::move(builder), std::move(context));
}
