// What is dropped on a window. The web view never navigates to a dropped link or file: with
// dragDropEnabled the shell takes every drop itself before the engine sees it (a dropped link
// or text is refused with one line on stderr); without it the web view is no drop target and a
// drop does nothing.
#include <memory>
#include <string>

#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

struct DropSite {
  std::string label;
};

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint /*x*/, gint /*y*/,
                        guint time, gpointer /*data*/) {
  return guarded([&]() -> gboolean {
    g_signal_stop_emission_by_name(widget, "drag-motion");
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  });
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* /*context*/, guint /*time*/,
                   gpointer /*data*/) {
  g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint /*x*/, gint /*y*/,
                      guint time, gpointer /*data*/) {
  return guarded([&]() -> gboolean {
    g_signal_stop_emission_by_name(widget, "drag-drop");
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
  });
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint /*x*/, gint /*y*/,
                           GtkSelectionData* selection, guint /*info*/, guint time, gpointer data) {
  guarded([&] {
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    const auto* site = static_cast<const DropSite*>(data);
    gchar** uris = selection != nullptr ? gtk_selection_data_get_uris(selection) : nullptr;
    bool files_only = uris != nullptr && uris[0] != nullptr;
    for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
      files_only = files_only && g_str_has_prefix(*uri, "file:") != FALSE;
    }
    g_strfreev(uris);
    if (!files_only) {
      report_refused("a drop of a link or text on the window " + site->label +
                     " (a window never navigates to what is dropped on it)");
    }
    gtk_drag_finish(context, FALSE, FALSE, time);
  });
}

}  // namespace

void guard_drops(WebKitWebView* webview, const WindowConfig& config) {
  GtkWidget* widget = GTK_WIDGET(webview);
  if (!config.dragDropEnabled) {
    gtk_drag_dest_unset(widget);
    return;
  }
  connect(widget, "drag-motion", on_drag_motion, nullptr);
  connect(widget, "drag-leave", on_drag_leave, nullptr);
  connect(widget, "drag-drop", on_drag_drop, nullptr);
  connect(widget, "drag-data-received", on_drag_data_received,
          std::make_unique<DropSite>(DropSite{config.label}));
}

}  // namespace dremin::gtk
