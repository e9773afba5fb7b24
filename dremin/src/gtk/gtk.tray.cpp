// Tray icons on Linux: each icon is a StatusNotifierItem on the session bus, on a connection of
// its own, so that its bus name stands for the icon alone: the tray host (the desktop's
// org.kde.StatusNotifierWatcher) is told that name, reads the icon's properties from the
// object /StatusNotifierItem and its menu from /MenuBar (com.canonical.dbusmenu), and sees the
// icon go when the connection closes (a hidden icon has none). Clicks come as the item's
// Activate, SecondaryActivate and ContextMenu calls; the host opens the menu itself.
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dremin/log.hpp"
#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

// Keeps one D-Bus tray item per icon and turns the host's calls into reports to the core.
// create_status_notifier_item fills an Item and calls connect_item; on_connected then offers the
// item and menu objects and asks the host to take them, and on_registered hands out the SniTray.
// From then on update replaces the Item's look, which the bus callbacks read at each call, and
// signals the host to ask again. The callbacks hold the Item weakly; SniTray owns it, and until
// the first outcome it owns itself. Answers that arrive late are matched against the current
// connection or attempt before they touch the Item.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kMenuPath = "/MenuBar";
// How long the tray host has to take an icon.
constexpr int kRegisterTimeoutMs = 10000;

// GIO checks calls against these declarations before a handler sees them: an undeclared method or
// a wrong argument type is refused on its own. The handlers therefore unpack their parameters
// without testing types, and replies have to match the "out" arguments. A signature changed here
// has to change in the matching g_variant_get or g_variant_new format too.
constexpr const char* kInterfacesXml = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
   <arg name="propertyNames" type="as" direction="in"/>
   <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
   <arg name="properties" type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
   <arg name="value" type="v" direction="out"/>
  </method>
  <method name="Event">
   <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
   <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg name="ids" type="ai" direction="in"/><arg name="updatesNeeded" type="ai" direction="out"/>
   <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
  </signal>
  <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
  <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
 </interface>
</node>)xml";

// Read once; kept for the whole run, as the objects registered with it refer to it.
GDBusNodeInfo* interfaces() {
  // The static local is parsed on the first call, and later calls return the same pointer, so it
  // must not be unreferenced by a caller.
  static GDBusNodeInfo* const parsed = g_dbus_node_info_new_for_xml(kInterfacesXml, nullptr);
  return parsed;
}

// Text as D-Bus carries it: valid UTF-8 (the core refuses NUL characters).
std::string valid_text(const std::string& text) {
  // g_variant_new_string requires valid UTF-8, so text from the application passes through here
  // first. The length is given explicitly, so validation covers the whole string.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) != FALSE) {
    return text;
  }
  // Bytes that are not UTF-8 are replaced by U+FFFD, so damaged text still shows instead of being
  // dropped.
  const GCharPtr valid{g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()))};
  return valid.get();
}

// The icon as IconPixmap carries it: one (width, height, ARGB32 in network byte order).
GVariant* pixmaps_of(const std::shared_ptr<const Icon>& icon) {
  // A missing icon, a zero side or a buffer of the wrong length gives an empty array, which is
  // still a valid value of the type. Callers pass nullptr on purpose to say "no pixmap".
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  // The length has to be exactly width * height * 4: a 2 by 1 icon needs 8 bytes. The loop below
  // reads four bytes at a time and relies on this. Widening to size_t first keeps the product from
  // being computed in a narrower type.
  if (icon && icon->width > 0 && icon->height > 0 &&
      icon->rgba.size() == std::size_t{icon->width} * icon->height * 4) {
    std::string argb(icon->rgba.size(), '\0');
    // Alpha moves from last to first and the colours shift by one: the RGBA bytes 10 20 30 255
    // become 255 10 20 30. Writing byte by byte gives network order whatever the machine's own
    // byte order is.
    for (std::size_t at = 0; at < icon->rgba.size(); at += 4) {
      argb[at] = static_cast<char>(icon->rgba[at + 3]);
      argb[at + 1] = static_cast<char>(icon->rgba[at]);
      argb[at + 2] = static_cast<char>(icon->rgba[at + 1]);
      argb[at + 3] = static_cast<char>(icon->rgba[at + 2]);
    }
    // The fixed array copies the bytes, so argb may go at the end of this block.
    g_variant_builder_add(
        &pixmaps, "(ii@ay)", static_cast<gint32>(icon->width), static_cast<gint32>(icon->height),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  }
  return g_variant_builder_end(&pixmaps);
}

// ---- the menu as com.canonical.dbusmenu lays it out: the root is item 0, every other item
// is its resource id ----

gint32 menu_id_of(const MenuItem& item) {
  // Id 0 is what the host asks for to get the whole menu, so the root answers to it whatever its
  // own rid is.
  return item.kind == MenuItemKind::Menu ? 0 : static_cast<gint32>(item.rid);
}

// Depth-first search from the root, which is itself a candidate. Returns null for an unknown id,
// for instance one the host kept from a menu since replaced. The pointer belongs to the menu and
// lasts only as long as that does.
const MenuItem* find_item(const MenuItem& root, gint32 id) {
  if (menu_id_of(root) == id) return &root;
  for (const auto& child : root.items) {
    if (const MenuItem* found = find_item(*child, id)) return found;
  }
  return nullptr;
}

// "_" marks a mnemonic in a dbusmenu label; a literal one is doubled.
std::string label_of(const MenuItem& item) {
  // "save_as" becomes "save__as", which the host shows with a single underscore. Going byte by
  // byte is sound because "_" never occurs inside a multi-byte UTF-8 character.
  std::string label;
  for (const char c : valid_text(item.text)) {
    label += c;
    if (c == '_') label += '_';
  }
  return label;
}

// Returns a floating a{sv}, to be consumed by the variant it is put into or sunk by the caller.
// GetLayout, GetGroupProperties and GetProperty all take their values from here, so the three
// agree about an item. The root and separators carry no label or enabled state; predefined items
// other than separators are sent like ordinary labelled ones.
GVariant* properties_of(const MenuItem& item) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  const auto add = [&](const char* name, GVariant* value) {
    g_variant_builder_add(&properties, "{sv}", name, value);
  };
  if (item.kind == MenuItemKind::Menu) {
    add("children-display", g_variant_new_string("submenu"));
  } else if (item.kind == MenuItemKind::Predefined &&
             item.predefined == PredefinedAction::Separator) {
    add("type", g_variant_new_string("separator"));
  } else {
    add("label", g_variant_new_string(label_of(item).c_str()));
    add("enabled", g_variant_new_boolean(item.enabled ? TRUE : FALSE));
    if (item.kind == MenuItemKind::Check) {
      add("toggle-type", g_variant_new_string("checkmark"));
      add("toggle-state", g_variant_new_int32(item.checked ? 1 : 0));
    }
    if (item.kind == MenuItemKind::Submenu) {
      add("children-display", g_variant_new_string("submenu"));
    }
  }
  return g_variant_builder_end(&properties);
}

// (ia{sv}av), `depth` levels of children deep (-1: all).
GVariant* layout_of(const MenuItem& item, gint32 depth) {
  // With depth 1 the item's direct children are listed, each with an empty child array, as they
  // are laid out with depth 0. A submenu cut off that way still has its children-display property,
  // which tells the host there is more to ask for. A negative depth is passed down unchanged and
  // so never runs out.
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (depth != 0) {
    for (const auto& child : item.items) {
      g_variant_builder_add(&children, "v", layout_of(*child, depth < 0 ? depth : depth - 1));
    }
  }
  return g_variant_new("(i@a{sv}@av)", menu_id_of(item), properties_of(item),
                       g_variant_builder_end(&children));
}

// ---- one icon on the bus ----

// The state of one icon that the bus's callbacks reach, each through a weak reference of its
// own (freed with the callback's registration), so that a call arriving as the icon goes finds
// nothing.
struct Item {
  // Not copied or moved: the destructor closes the connection and drops the registrations, so
  // exactly one object may hold those ids.
  Item() = default;
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  Item(Item&&) = delete;
  Item& operator=(Item&&) = delete;

  std::string address;
  TrayLook look;
  TrayEventReported reported;
  MenuActivated activated;
  std::string identifier;           // the item's Id
  GObjectPtr<GDBusConnection> bus;  // none while hidden
  GObjectPtr<GCancellable> connecting;
  guint item_object = 0;
  guint menu_object = 0;
  guint watcher_watch = 0;
  bool registered = false;  // the host has taken the icon on this connection
  guint32 revision = 1;
  // Until the host first answers: the call that made the icon, and the icon itself.
  TrayMade made;
  std::shared_ptr<Item> self_until_made;

  ~Item() { disconnect(); }

  // Undoes whatever has been set up so far, from a pending attempt to a registered icon, and may
  // be called again when nothing is left. The look, the identifier and the callbacks stay, so
  // connect_item can show the same icon again later.
  void disconnect() {
    // The cancelled attempt still ends in on_connected, which frees its data and, finding that
    // connecting is no longer its own cancellable, leaves the Item alone.
    if (connecting) g_cancellable_cancel(connecting.get());
    connecting.reset();
    if (bus) {
      // The watch and the objects belong to this connection, so they go while it is still held.
      // Dropping them also frees the weak reference each was given.
      if (watcher_watch != 0) g_bus_unwatch_name(watcher_watch);
      if (item_object != 0) g_dbus_connection_unregister_object(bus.get(), item_object);
      if (menu_object != 0) g_dbus_connection_unregister_object(bus.get(), menu_object);
      // The host sees the connection's name go, and the icon with it.
      g_dbus_connection_close(bus.get(), nullptr, nullptr, nullptr);
    }
    // The ids mean nothing on the next connection, and registered has to be false again, or
    // on_host_appeared would announce a new connection that on_connected is about to announce
    // itself.
    watcher_watch = item_object = menu_object = 0;
    registered = false;
    bus.reset();
  }

  // A menu that neither mouse button opens is not offered: the Menu property then names "/"
  // instead of kMenuPath.
  [[nodiscard]] bool menu_published() const {
    return look.menu && (look.menu_on_left_click || look.menu_on_right_click);
  }

  // Reports the outcome of creating the icon, once: a later call finds made empty and does
  // nothing.
  void settle(Result<std::unique_ptr<NativeTray>> outcome) {
    if (!made) return;
    // made is emptied before it is called, so whatever it does cannot settle a second time. Moving
    // self_until_made into a local breaks the Item's hold on itself yet keeps it alive until done
    // has returned, even if done throws the new tray away.
    auto done = std::exchange(made, nullptr);
    auto self = std::move(self_until_made);
    done(std::move(outcome));
  }

  // Before the first outcome the caller that made the icon can still be told, so the connection is
  // taken down and the error handed over. After that nobody is waiting for an answer, and the
  // failure goes to the log.
  void fail(const std::string& why) {
    if (made) {
      disconnect();
      settle(Error{why});
    } else {
      log(LogLevel::Warning, "tray icon: " + why);
    }
  }

  // Takes over a floating `arguments`, or null for a signal without any. Without a connection
  // nothing is sent, and nothing is lost by it: the look is already stored, and a host reads it
  // when the icon is next connected.
  void emit(const char* path, const char* interface, const char* signal,
            GVariant* arguments) const {
    if (!bus) {
      // No signal will consume the floating value here, so it is sunk and released to free it.
      if (arguments != nullptr) g_variant_unref(g_variant_ref_sink(arguments));
      return;
    }
    g_dbus_connection_emit_signal(bus.get(), nullptr, path, interface, signal, arguments, nullptr);
  }
};

using WeakItem = std::weak_ptr<Item>;

// Each user of the result needs one of its own. Object registrations and the name watch free
// theirs through free_weak; the registration call has no such hook, so on_registered frees it.
gpointer weak_data(const std::shared_ptr<Item>& item) {
  return new WeakItem(item);  // NOLINT(cppcoreguidelines-owning-memory): freed by free_weak
}
void free_weak(gpointer data) {
  delete static_cast<WeakItem*>(data);  // NOLINT(cppcoreguidelines-owning-memory)
}
// Empty once the Item is gone. Otherwise the caller's shared pointer keeps the Item alive for the
// length of the callback, even if the tray is destroyed by what it calls.
std::shared_ptr<Item> item_of(gpointer data) {
  return static_cast<WeakItem*>(data)->lock();
}

std::unique_ptr<NativeTray> make_native_tray(std::shared_ptr<Item> item);
void connect_item(const std::shared_ptr<Item>& item);

void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
  guarded([&] {
    // Taken over first, so that every return below frees it.
    const std::unique_ptr<WeakItem> weak{static_cast<WeakItem*>(data)};
    GError* raw_error = nullptr;
    const Owned<GVariant> answer{
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error)};
    const ErrorPtr error{raw_error};
    auto item = weak->lock();
    // The icon may have been hidden, or hidden and shown again on a new connection, while the call
    // was under way. An answer that came over another connection than the current one says nothing
    // about this one, so its errors are not reported either.
    if (!item || !item->bus || item->bus.get() != G_DBUS_CONNECTION(source)) return;
    if (error) {
      // Since the host is not started by the call, these two errors mean that nobody owns the
      // watcher's name. They get a message about the desktop instead of the bus's own wording.
      const bool no_host =
          g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) != FALSE ||
          g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) != FALSE;
      item->fail(no_host ? std::string{"no tray on this desktop: nothing on the session bus is "} +
                               kWatcher + " to show tray icons"
                         : std::string{"the tray host refused the icon: "} + error->message);
      return;
    }
    item->registered = true;
    // Only the first answer creates the tray. When a restarted host takes the icon again, made is
    // already empty and setting registered is all there is to do.
    if (item->made) item->settle(make_native_tray(item));
  });
}

void register_with_host(const std::shared_ptr<Item>& item) {
  // The host is asked, never started: a desktop without a tray has none to start.
  g_dbus_connection_call(
      item->bus.get(), kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem",
      g_variant_new("(s)", g_dbus_connection_get_unique_name(item->bus.get())), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kRegisterTimeoutMs, nullptr, on_registered, weak_data(item));
}

// A tray host that starts (again) after the icon was shown has to be told of it anew.
void on_host_appeared(GDBusConnection* /*bus*/, const gchar* /*name*/, const gchar* /*owner*/,
                      gpointer data) {
  guarded([&] {
    // The watch also reports a host that was running before the watch began. Until registered is
    // set that report is passed over, because on_connected makes the first request itself and a
    // second would announce the icon twice.
    if (auto item = item_of(data); item && item->bus && item->registered) register_with_host(item);
  });
}

void on_item_call(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                  const gchar* /*interface*/, const gchar* method, GVariant* parameters,
                  GDBusMethodInvocation* invocation, gpointer data) {
  guarded([&] {
    const auto item = item_of(data);
    // Answered before anything else: each call needs one answer, even when the icon is gone, and
    // the host should not wait for what the application does with the click. None of the item's
    // methods returns a value, hence the null.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Scroll has to be turned away before the unpacking below, as its parameters are (is) and not
    // (ii).
    if (!item || std::strcmp(method, "Scroll") == 0) return;
    gint32 x = 0;
    gint32 y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    // Activate matches neither name below, so it keeps the button that a new TrayEvent starts
    // with.
    TrayEvent event;
    event.position = std::pair<double, double>{x, y};
    if (std::strcmp(method, "ContextMenu") == 0) {
      event.button = TrayButton::Right;
    } else if (std::strcmp(method, "SecondaryActivate") == 0) {
      event.button = TrayButton::Middle;
    }
    const auto reported = item->reported;  // what it does may take the icon away
    reported(event);
  });
}

// Answers from the look as it is now, so after an update the host needs only the signal to fetch
// the new value. Each branch has to return the type declared for that property in kInterfacesXml.
GVariant* item_property(const Item& item, const gchar* name) {
  const TrayLook& look = item.look;
  if (std::strcmp(name, "Category") == 0) return g_variant_new_string("ApplicationStatus");
  if (std::strcmp(name, "Id") == 0) return g_variant_new_string(item.identifier.c_str());
  if (std::strcmp(name, "Title") == 0) {
    return g_variant_new_string(valid_text(look.title).c_str());
  }
  if (std::strcmp(name, "Status") == 0) return g_variant_new_string("Active");
  if (std::strcmp(name, "WindowId") == 0) return g_variant_new_int32(0);
  if (std::strcmp(name, "IconPixmap") == 0) return pixmaps_of(look.icon);
  if (std::strcmp(name, "AttentionIconPixmap") == 0 ||
      std::strcmp(name, "OverlayIconPixmap") == 0) {
    return pixmaps_of(nullptr);
  }
  if (std::strcmp(name, "ToolTip") == 0) {
    // The fields are an icon name, its pixels, a title and a text. The tooltip goes in as the
    // title; the others stay empty.
    return g_variant_new("(s@a(iiay)ss)", "", pixmaps_of(nullptr), valid_text(look.tooltip).c_str(),
                         "");
  }
  // Tells the host that a left click is to open the menu rather than call Activate.
  if (std::strcmp(name, "ItemIsMenu") == 0) {
    return g_variant_new_boolean(look.menu && look.menu_on_left_click ? TRUE : FALSE);
  }
  if (std::strcmp(name, "Menu") == 0) {
    return g_variant_new_object_path(item.menu_published() ? kMenuPath : "/");
  }
  return g_variant_new_string("");  // the icon names: the icon goes as pixels
}

GVariant* on_item_property(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                           const gchar* /*interface*/, const gchar* name, GError** error,
                           gpointer data) {
  return guarded([&]() -> GVariant* {
    const auto item = item_of(data);
    // A null return has to come with an error set, which GIO then sends as the reply.
    if (!item) {
      g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "the icon is gone");
      return nullptr;
    }
    return item_property(*item, name);
  });
}

// ---- com.canonical.dbusmenu's methods, each answering `invocation` from the menu `root` ----

void return_no_such(GDBusMethodInvocation* invocation, const char* what) {
  g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error", what);
}

GVariant* no_ids() {
  return g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
}

void answer_layout(const MenuItem& root, guint32 revision, GVariant* parameters,
                   GDBusMethodInvocation* invocation) {
  // Replies with the revision that goes with the layout, so the host can compare it with the one
  // in LayoutUpdated. The list of property names is skipped: every property of an item is sent,
  // whichever were asked for.
  gint32 parent = 0;
  gint32 depth = -1;
  g_variant_get(parameters, "(ii^a&s)", &parent, &depth, nullptr);
  const MenuItem* found = find_item(root, parent);
  if (found == nullptr) {
    return_no_such(invocation, "no such menu item");
    return;
  }
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(u@(ia{sv}av))", revision, layout_of(*found, depth)));
}

void answer_group_properties(const MenuItem& root, GVariant* parameters,
                             GDBusMethodInvocation* invocation) {
  GVariantIter* ids = nullptr;
  g_variant_get(parameters, "(ai^a&s)", &ids, nullptr);
  GVariantBuilder found;
  g_variant_builder_init(&found, G_VARIANT_TYPE("a(ia{sv})"));
  gint32 id = 0;
  // Ids that are not in the menu are left out of the reply, so it can be shorter than the request
  // and the host has to go by the id in each entry.
  while (g_variant_iter_next(ids, "i", &id) != FALSE) {
    if (const MenuItem* at = find_item(root, id)) {
      g_variant_builder_add(&found, "(i@a{sv})", id, properties_of(*at));
    }
  }
  g_variant_iter_free(ids);
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&found)));
}

// Builds the item's whole property set and looks up the one name in it. An unknown item and a
// property the item does not carry get the same error: "toggle-state" is found on a check item but
// not on a separator.
void answer_property(const MenuItem& root, GVariant* parameters,
                     GDBusMethodInvocation* invocation) {
  gint32 id = 0;
  const gchar* name = nullptr;
  g_variant_get(parameters, "(i&s)", &id, &name);
  const MenuItem* at = find_item(root, id);
  // properties_of gives a floating value; sinking it makes this a reference of its own, released
  // when the function returns.
  const Owned<GVariant> properties{at != nullptr ? g_variant_ref_sink(properties_of(*at))
                                                 : nullptr};
  GVariant* value = properties ? g_variant_lookup_value(properties.get(), name, nullptr) : nullptr;
  if (value == nullptr) {
    return_no_such(invocation, "no such property");
    return;
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

// Event and EventGroup: answered, and the items clicked returned.
std::vector<gint32> answer_events(const gchar* method, GVariant* parameters,
                                  GDBusMethodInvocation* invocation) {
  // Only collects the ids: running the actions is left to on_menu_call, after the reply is out.
  // Events other than "clicked", such as hovering or opening, are acknowledged and ignored.
  std::vector<gint32> clicked;
  gint32 id = 0;
  const gchar* event = nullptr;
  if (std::strcmp(method, "Event") == 0) {
    g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
    if (std::strcmp(event, "clicked") == 0) clicked.push_back(id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return clicked;
  }
  GVariantIter* events = nullptr;
  g_variant_get(parameters, "(a(isvu))", &events);
  // The event name is borrowed from the parameters, so it is compared at once and not kept.
  while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr) != FALSE) {
    if (std::strcmp(event, "clicked") == 0) clicked.push_back(id);
  }
  g_variant_iter_free(events);
  // The list of ids in error is sent empty, whatever ids the events named.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", no_ids()));
  return clicked;
}

void on_menu_call(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                  const gchar* /*interface*/, const gchar* method, GVariant* parameters,
                  GDBusMethodInvocation* invocation, gpointer data) {
  guarded([&] {
    const auto item = item_of(data);
    // Stands in when the icon is gone or has no menu, so the host gets a valid answer to every
    // method: GetLayout for item 0 then yields a root without children.
    MenuItem empty;
    empty.kind = MenuItemKind::Menu;
    const MenuItem& root = item && item->look.menu ? *item->look.menu : empty;
    if (std::strcmp(method, "GetLayout") == 0) {
      answer_layout(root, item ? item->revision : 0, parameters, invocation);
    } else if (std::strcmp(method, "GetGroupProperties") == 0) {
      answer_group_properties(root, parameters, invocation);
    } else if (std::strcmp(method, "GetProperty") == 0) {
      answer_property(root, parameters, invocation);
    } else if (std::strcmp(method, "Event") == 0 || std::strcmp(method, "EventGroup") == 0) {
      const std::vector<gint32> clicked = answer_events(method, parameters, invocation);
      // The host has its answer by now; with the icon gone there is nobody to pass the clicks to.
      if (!item) return;
      const auto activated = item->activated;  // what an item does may take the icon away
      for (const gint32 id : clicked) {
        // Id 0 is the menu's root, not an item that can be chosen.
        if (id > 0) activated(static_cast<std::uint32_t>(id));
      }
    } else if (std::strcmp(method, "AboutToShow") == 0) {
      // No update is needed before showing: changes to the menu have already been announced
      // through LayoutUpdated.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else {  // AboutToShowGroup
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(@ai@ai)", no_ids(), no_ids()));
    }
  });
}

GVariant* on_menu_property(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                           const gchar* /*interface*/, const gchar* name, GError** /*error*/,
                           gpointer /*data*/) {
  return guarded([&]() -> GVariant* {
    if (std::strcmp(name, "Version") == 0) return g_variant_new_uint32(3);
    if (std::strcmp(name, "TextDirection") == 0) return g_variant_new_string("ltr");
    if (std::strcmp(name, "Status") == 0) return g_variant_new_string("normal");
    return g_variant_new_strv(nullptr, 0);  // IconThemePath
  });
}

// The third entry, the property setter, is null because both interfaces declare their properties
// read-only.
const GDBusInterfaceVTable kItemVTable{on_item_call, on_item_property, nullptr, {}};
const GDBusInterfaceVTable kMenuVTable{on_menu_call, on_menu_property, nullptr, {}};

// One connection being made: for the icon, with the cancellable that stands for this attempt.
struct Connecting {
  // Weak, so an attempt under way does not keep alive an icon that has been given up.
  WeakItem item;
  // A reference of its own keeps the cancellable's address from being reused while the attempt
  // runs, so comparing pointers in on_connected reliably tells this attempt from a later one.
  GObjectPtr<GCancellable> cancellable;
};

void on_connected(GObject* /*source*/, GAsyncResult* result, gpointer data) {
  guarded([&] {
    const std::unique_ptr<Connecting> attempt{static_cast<Connecting*>(data)};
    GError* raw_error = nullptr;
    auto bus = adopt(g_dbus_connection_new_for_address_finish(result, &raw_error));
    const ErrorPtr error{raw_error};
    auto item = attempt->item.lock();
    // Gone, or hidden (and perhaps shown again, with an attempt of its own) meanwhile.
    if (!item || item->connecting.get() != attempt->cancellable.get()) return;
    // The attempt is over whichever way it went. If this stayed set after a failure, update would
    // take the icon for still connecting and not try again.
    item->connecting.reset();
    if (!bus) {
      item->fail(std::string{"cannot connect to the session bus: "} + error->message);
      return;
    }
    item->bus = std::move(bus);
    // Losing the bus must cost only the icon: with exit-on-close set, GIO ends the whole process
    // when the other side closes the connection.
    g_dbus_connection_set_exit_on_close(item->bus.get(), FALSE);
    GError* raw_register_error = nullptr;
    item->item_object = g_dbus_connection_register_object(
        item->bus.get(), kItemPath, g_dbus_node_info_lookup_interface(interfaces(), kItemInterface),
        &kItemVTable, weak_data(item), free_weak, &raw_register_error);
    // The menu is registered only after the item has succeeded, so the shared error pointer is set
    // at most once, as GError requires.
    if (item->item_object != 0) {
      item->menu_object = g_dbus_connection_register_object(
          item->bus.get(), kMenuPath,
          g_dbus_node_info_lookup_interface(interfaces(), kMenuInterface), &kMenuVTable,
          weak_data(item), free_weak, &raw_register_error);
    }
    const ErrorPtr register_error{raw_register_error};
    if (register_error) {
      item->fail(std::string{"cannot offer the icon on the session bus: "} +
                 register_error->message);
      return;
    }
    item->watcher_watch =
        g_bus_watch_name_on_connection(item->bus.get(), kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       on_host_appeared, nullptr, weak_data(item), free_weak);
    // Comes last, because a host may read the properties and the menu as soon as it knows the
    // name, so both objects have to be in place.
    register_with_host(item);
  });
}

void connect_item(const std::shared_ptr<Item>& item) {
  // Replaces the mark of any earlier attempt, and with that makes its result void. Returns at
  // once; the outcome arrives in on_connected.
  item->connecting = adopt(g_cancellable_new());
  auto* attempt = new Connecting{
      item, retain(item->connecting
                       .get())};  // NOLINT(cppcoreguidelines-owning-memory): freed by on_connected

  // Opens a private connection, where g_bus_get would return the one shared by the process. The
  // message bus flag makes GIO introduce itself to the bus, which is what gives the connection the
  // unique name register_with_host sends. Cancelled or failed, the call still ends in
  // on_connected, so `attempt` is freed there in every case.
  g_dbus_connection_new_for_address(
      item->address.c_str(),
      // A set of the enum's flags, not one of its values.
      // NOLINTNEXTLINE(clang-analyzer-optin.core.EnumCastOutOfRange)
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, item->connecting.get(), on_connected, attempt);
}

// The handle the core holds. It owns the Item, so destroying it runs the Item's destructor and
// takes the icon off the bus.
class SniTray final : public NativeTray {
 public:
  explicit SniTray(std::shared_ptr<Item> item) : item_(std::move(item)) {}

  Status update(const TrayLook& look) override {
    Item& item = *item_;
    // The new look is stored before any signal goes out, since the host answers a signal by
    // reading the properties back.
    const TrayLook before = std::exchange(item.look, look);
    const bool was_visible = before.visible;
    if (!look.visible) {
      item.disconnect();
      return Done{};
    }
    // Connects when the icon was hidden, or when it should be showing but has neither a connection
    // nor an attempt under way, so the next update after a failed connection tries again. While an
    // attempt is under way the code below runs, but emit sends nothing and the host later reads
    // the latest look.
    if (!was_visible || (!item.bus && !item.connecting)) {
      connect_item(item_);
      return Done{};
    }
    // The host reads again only what its signal says has changed.
    if (before.icon != look.icon) item.emit(kItemPath, kItemInterface, "NewIcon", nullptr);
    if (before.tooltip != look.tooltip) {
      item.emit(kItemPath, kItemInterface, "NewToolTip", nullptr);
    }
    if (before.title != look.title) item.emit(kItemPath, kItemInterface, "NewTitle", nullptr);
    if (look.menu) {
      // The model hands the menu over whole after every change of it.
      ++item.revision;
      item.emit(kMenuPath, kMenuInterface, "LayoutUpdated",
                g_variant_new("(ui)", item.revision, 0));
    }
    return Done{};
  }

  Status show_menu() override {
    return Error{"the desktop's tray opens a tray icon's menu itself; an application cannot"};
  }

 private:
  std::shared_ptr<Item> item_;
};

// Defined after SniTray, which it needs complete; on_registered above knows only the declaration.
std::unique_ptr<NativeTray> make_native_tray(std::shared_ptr<Item> item) {
  return std::make_unique<SniTray>(std::move(item));
}

}  // namespace

void create_status_notifier_item(GDBusConnection* session_bus, const std::string& identifier,
                                 const TrayLook& look, TrayEventReported reported,
                                 MenuActivated activated, TrayMade done) {
  // The shared connection only shows that there is a session bus; the icon itself uses the address
  // found below. `done` may be called before this function returns, here as well as for a missing
  // address or a hidden icon.
  if (session_bus == nullptr) {
    done(Error{"tray icons need the session bus, and this run has none"});
    return;
  }
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  // g_strdup makes both cases yield a string that GCharPtr frees, as the environment's own copy
  // must not be freed.
  GCharPtr found{address != nullptr
                     ? g_strdup(address)
                     : g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)};
  if (!found) {
    done(Error{"tray icons need the session bus's address, and this run has none"});
    return;
  }
  static unsigned made = 0;
  auto item = std::make_shared<Item>();
  item->address = found.get();
  item->look = look;
  item->reported = std::move(reported);
  item->activated = std::move(activated);
  // Numbers the icons of this run so that each has an Id of its own: the identifier "app" gives
  // "app-1", then "app-2". The number stays with the icon when it is hidden and shown again.
  item->identifier = identifier + "-" + std::to_string(++made);
  item->made = std::move(done);
  // The bus callbacks hold only weak references and no tray exists yet, so without this the Item
  // would be gone when the function returns. The cycle is broken in settle.
  item->self_until_made = item;
  if (!look.visible) {
    // Hidden from the start: nothing to tell a host until it is shown.
    item->settle(make_native_tray(item));
    return;
  }
  connect_item(item);
}

}  // namespace dremin::gtk
