// What is dropped on a window. The web view never navigates to a dropped link or file: with
// dragDropEnabled the shell takes every drop itself before the engine sees it; without it the
// web view is no drop target and a drop does nothing.
//
// A drag of local files tells the window's page listeners through the event facility, as data:
//   "dremin://drag-enter" {position}         when the drag comes over the web view,
//   "dremin://drag-over"  {position}         as it moves there (the newest, once per turn),
//   "dremin://drag-drop"  {paths, position}  when the files are dropped,
//   "dremin://drag-leave" null               when it leaves without a drop.
// `paths` are the local paths of the files, told only when the user drops them: a drag that
// merely crosses the window gives the page nothing of what it carries. `position` is {x, y} in
// the web view's logical pixels. A drag of anything else (links, text, files of another host, paths
// that are not UTF-8) tells the page nothing, and its drop is refused with one line on stderr.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/event_bus.hpp"
#include "dremin/page.hpp"
#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

constexpr std::string_view kDragEnter = kDragEnterEvent;
// The core sends at most one of these per turn of the loop, the newest position.
constexpr std::string_view kDragOver = kDragOverEvent;
constexpr std::string_view kDragDrop = kDragDropEvent;
constexpr std::string_view kDragLeave = kDragLeaveEvent;

// The drag over one web view, from its first motion to its drop or leave.
struct DropSite {
  std::string label;
  GdkDragContext* drag = nullptr;  // the drag under way (not owned: compared only), or null
  bool peeking = false;            // its data was asked for to learn what it carries
  bool dropping = false;           // its data was asked for because it was dropped
  std::optional<std::vector<std::string>> paths;  // the files it carries, once known
  gint x = 0;                                     // where it was last seen
  gint y = 0;

  void forget() {
    drag = nullptr;
    peeking = false;
    dropping = false;
    paths.reset();
  }
};

struct SiteRef {
  std::shared_ptr<DropSite> site;
};

nlohmann::json position_of(const DropSite& site) {
  return {{"x", site.x}, {"y", site.y}};
}

void tell_page(const DropSite& site, std::string_view event, const nlohmann::json& payload) {
  // Fails only when the window is gone, and then nobody listens.
  static_cast<void>(emit(site.label, event, payload));
}

// The local paths of the dropped URIs, when every one names a file of this host by a UTF-8
// path; otherwise none.
std::optional<std::vector<std::string>> local_paths(GtkSelectionData* selection) {
  gchar** uris = selection != nullptr ? gtk_selection_data_get_uris(selection) : nullptr;
  const std::span<gchar*> listed{uris, uris != nullptr ? g_strv_length(uris) : 0U};
  std::vector<std::string> paths;
  bool all_local = !listed.empty();
  for (gchar* uri : listed) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(uri, &host, nullptr);
    const bool local = path != nullptr && (host == nullptr || g_strcmp0(host, "localhost") == 0);
    if (local && g_utf8_validate(path, -1, nullptr) != FALSE) {
      paths.emplace_back(path);
    } else {
      all_local = false;
    }
    g_free(host);
    g_free(path);
  }
  g_strfreev(uris);
  if (!all_local) {
    return std::nullopt;
  }
  return paths;
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
  return guarded([&]() -> gboolean {
    g_signal_stop_emission_by_name(widget, "drag-motion");
    auto& site = *static_cast<SiteRef*>(data)->site;
    site.x = x;
    site.y = y;
    if (site.drag != context) {
      // A drag comes over the web view: what it carries is asked for before the page is told.
      site.forget();
      site.drag = context;
      site.peeking = true;
      gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    } else if (site.paths && !site.peeking) {
      tell_page(site, kDragOver, {{"position", position_of(site)}});
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  });
}

gboolean tell_left(gpointer data) {
  guarded([&] {
    const std::unique_ptr<SiteRef> ref{static_cast<SiteRef*>(data)};
    DropSite& site = *ref->site;
    // The engine's toolkit leaves the web view just before a drop too: that is no leave.
    if (site.drag == nullptr || site.dropping) {
      return;
    }
    if (site.paths) {
      tell_page(site, kDragLeave, nullptr);
    }
    site.forget();
  });
  return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* /*context*/, guint /*time*/, gpointer data) {
  guarded([&] {
    g_signal_stop_emission_by_name(widget, "drag-leave");
    const auto& site = static_cast<SiteRef*>(data)->site;
    g_idle_add(tell_left, new SiteRef{site});  // NOLINT(cppcoreguidelines-owning-memory)
  });
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                      gpointer data) {
  return guarded([&]() -> gboolean {
    g_signal_stop_emission_by_name(widget, "drag-drop");
    auto& site = *static_cast<SiteRef*>(data)->site;
    if (site.drag != context) {
      site.forget();
      site.drag = context;
    }
    site.x = x;
    site.y = y;
    site.dropping = true;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
  });
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint /*x*/, gint /*y*/,
                           GtkSelectionData* selection, guint /*info*/, guint time, gpointer data) {
  guarded([&] {
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    auto& site = *static_cast<SiteRef*>(data)->site;
    if (site.drag != context) {
      return;  // an answer for a drag that has left meanwhile
    }
    if (site.dropping) {
      const auto paths = local_paths(selection);
      if (paths) {
        tell_page(site, kDragDrop, {{"paths", *paths}, {"position", position_of(site)}});
      } else {
        report_refused("a drop of a link or text on the window " + site.label +
                       " (a window never navigates to what is dropped on it)");
      }
      gtk_drag_finish(context, paths ? TRUE : FALSE, FALSE, time);
      site.forget();
      return;
    }
    if (site.peeking) {
      site.peeking = false;
      site.paths = local_paths(selection);
      if (site.paths) {
        tell_page(site, kDragEnter, {{"position", position_of(site)}});
      }
    }
  });
}

}  // namespace

void guard_drops(WebKitWebView* webview, const WindowConfig& config) {
  GtkWidget* widget = GTK_WIDGET(webview);
  if (!config.dragDropEnabled) {
    gtk_drag_dest_unset(widget);
    return;
  }
  const auto site = std::make_shared<DropSite>();
  site->label = config.label;
  connect(widget, "drag-motion", on_drag_motion, std::make_unique<SiteRef>(SiteRef{site}));
  connect(widget, "drag-leave", on_drag_leave, std::make_unique<SiteRef>(SiteRef{site}));
  connect(widget, "drag-drop", on_drag_drop, std::make_unique<SiteRef>(SiteRef{site}));
  connect(widget, "drag-data-received", on_drag_data_received,
          std::make_unique<SiteRef>(SiteRef{site}));
}

}  // namespace dremin::gtk
