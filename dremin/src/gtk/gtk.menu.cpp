// Menus on GTK: a window's menu bar is a GtkMenuBar at the top of the box that holds its web
// view, with a GtkAccelGroup for the items' accelerators; a popup is a GtkMenu shown at a
// rectangle of the web view. Both are made anew from the core's menu each time it changes, and
// each item reports its resource id when activated.
#include <array>
#include <cctype>
#include <cstdio>

#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

constexpr const char* kMenuBarKey = "dremin-menu-bar";
constexpr const char* kAccelGroupKey = "dremin-menu-accelerators";
constexpr const char* kPopupKey = "dremin-popup-menu";

struct Activation {
  std::shared_ptr<MenuActivated> activated;
  std::uint32_t rid;
};

void on_activate(GtkMenuItem* /*item*/, gpointer data) {
  guarded([&] {
    const auto& activation = *static_cast<Activation*>(data);
    (*activation.activated)(activation.rid);
  });
}

guint keyval_of(const std::string& key) {
  if (key.size() == 1) {
    return gdk_unicode_to_keyval(
        static_cast<guint32>(std::tolower(static_cast<unsigned char>(key[0]))));
  }
  if (key[0] == 'F' && key.size() <= 3 && std::isdigit(static_cast<unsigned char>(key[1])) != 0) {
    return GDK_KEY_F1 + static_cast<guint>(std::stoi(key.substr(1)) - 1);
  }
  static constexpr std::array<std::pair<std::string_view, guint>, 19> kNamed{{
      {"Enter", GDK_KEY_Return},   {"Escape", GDK_KEY_Escape},       {"Tab", GDK_KEY_Tab},
      {"Space", GDK_KEY_space},    {"Backspace", GDK_KEY_BackSpace}, {"Delete", GDK_KEY_Delete},
      {"Insert", GDK_KEY_Insert},  {"Home", GDK_KEY_Home},           {"End", GDK_KEY_End},
      {"PageUp", GDK_KEY_Page_Up}, {"PageDown", GDK_KEY_Page_Down},  {"Up", GDK_KEY_Up},
      {"Down", GDK_KEY_Down},      {"Left", GDK_KEY_Left},           {"Right", GDK_KEY_Right},
      {"Plus", GDK_KEY_plus},      {"Minus", GDK_KEY_minus},         {"Comma", GDK_KEY_comma},
      {"Period", GDK_KEY_period},
  }};
  for (const auto& [name, keyval] : kNamed) {
    if (name == key) return keyval;
  }
  return 0;
}

GdkModifierType modifiers_of(const Accelerator& accelerator) {
  unsigned modifiers = 0;
  if (accelerator.control) modifiers |= GDK_CONTROL_MASK;
  if (accelerator.shift) modifiers |= GDK_SHIFT_MASK;
  if (accelerator.alt) modifiers |= GDK_MOD1_MASK;
  if (accelerator.super) modifiers |= GDK_SUPER_MASK;
  // A set of the enum's flags, not one of its values.
  // NOLINTNEXTLINE(clang-analyzer-optin.core.EnumCastOutOfRange)
  return static_cast<GdkModifierType>(modifiers);
}

GtkWidget* make_menu(const MenuItem& menu, const std::shared_ptr<MenuActivated>& activated,
                     GtkAccelGroup* accelerators);

// The side of a menu item's icon, in logical pixels: that of GTK's menu icons.
constexpr int kIconSide = 16;

// `icon` at the size menu icons have; none when its pixels do not fill it.
GObjectPtr<GdkPixbuf> pixbuf_of(const Icon& icon) {
  const std::size_t size = std::size_t{icon.width} * icon.height * 4;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < size) return nullptr;
  const Owned<GBytes> bytes{g_bytes_new(icon.rgba.data(), size)};
  const auto full = adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  if (!full) return nullptr;
  if (icon.width == kIconSide && icon.height == kIconSide) return retain(full.get());
  return adopt(gdk_pixbuf_scale_simple(full.get(), kIconSide, kIconSide, GDK_INTERP_BILINEAR));
}

// The item's content: its icon and, beside it, its text with the accelerator's label that GTK
// keeps up to date from the item's accelerators.
void show_icon_and_text(GtkWidget* widget, const MenuItem& item, GdkPixbuf* icon) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(icon), FALSE, FALSE, 0);
  GtkWidget* label = gtk_accel_label_new(item.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), widget);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(widget), box);
}

GtkWidget* make_item(const MenuItem& item, const std::shared_ptr<MenuActivated>& activated,
                     GtkAccelGroup* accelerators) {
  if (item.kind == MenuItemKind::Predefined && item.predefined == PredefinedAction::Separator) {
    return gtk_separator_menu_item_new();
  }
  const GObjectPtr<GdkPixbuf> icon = item.icon ? pixbuf_of(*item.icon) : nullptr;
  GtkWidget* widget = nullptr;
  if (item.kind == MenuItemKind::Check) {
    widget =
        icon ? gtk_check_menu_item_new() : gtk_check_menu_item_new_with_label(item.text.c_str());
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked ? TRUE : FALSE);
  } else {
    widget = icon ? gtk_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
  }
  if (icon) show_icon_and_text(widget, item, icon.get());
  gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
  if (item.kind == MenuItemKind::Submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), make_menu(item, activated, accelerators));
    return widget;
  }
  if (item.accelerator && accelerators != nullptr) {
    if (const guint keyval = keyval_of(item.accelerator->key); keyval != 0) {
      gtk_widget_add_accelerator(widget, "activate", accelerators, keyval,
                                 modifiers_of(*item.accelerator), GTK_ACCEL_VISIBLE);
    }
  }
  connect(GTK_MENU_ITEM(widget), "activate", on_activate,
          std::make_unique<Activation>(Activation{activated, item.rid}));
  return widget;
}

void fill(GtkMenuShell* shell, const MenuItem& menu,
          const std::shared_ptr<MenuActivated>& activated, GtkAccelGroup* accelerators) {
  for (const auto& item : menu.items) {
    gtk_menu_shell_append(shell, make_item(*item, activated, accelerators));
  }
}

GtkWidget* make_menu(const MenuItem& menu, const std::shared_ptr<MenuActivated>& activated,
                     GtkAccelGroup* accelerators) {
  GtkWidget* widget = gtk_menu_new();
  if (accelerators != nullptr) gtk_menu_set_accel_group(GTK_MENU(widget), accelerators);
  fill(GTK_MENU_SHELL(widget), menu, activated, accelerators);
  return widget;
}

// Keeps `widget` (a menu bar or a popup) on `owner` until it is replaced or `owner` goes; the
// reference held makes it safe to destroy then, even when GTK destroyed it with its parent.
void keep(GObject* owner, const char* key, GtkWidget* widget) {
  g_object_set_data_full(owner, key, widget != nullptr ? g_object_ref(widget) : nullptr,
                         [](gpointer held) {
                           gtk_widget_destroy(GTK_WIDGET(held));
                           g_object_unref(held);
                         });
}

}  // namespace

void show_menu_bar(GtkWindow* window, const std::shared_ptr<const MenuItem>& menu,
                   MenuActivated activated) {
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
  // The bar goes first, then the accelerators its items hold: a rebuilt bar takes their place.
  keep(G_OBJECT(window), kMenuBarKey, nullptr);
  if (auto* old =
          static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(window), kAccelGroupKey))) {
    gtk_window_remove_accel_group(window, old);
  }
  g_object_set_data(G_OBJECT(window), kAccelGroupKey, nullptr);
  if (!menu || !GTK_IS_BOX(box)) return;

  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(window, accelerators);
  g_object_set_data_full(G_OBJECT(window), kAccelGroupKey, accelerators, g_object_unref);
  GtkWidget* bar = gtk_menu_bar_new();
  fill(GTK_MENU_SHELL(bar), *menu, std::make_shared<MenuActivated>(std::move(activated)),
       accelerators);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box), bar, 0);
  gtk_widget_show_all(bar);
  keep(G_OBJECT(window), kMenuBarKey, bar);
}

Status popup_menu_in(WebKitWebView* webview, const std::shared_ptr<const MenuItem>& menu,
                     std::optional<std::pair<double, double>> at, MenuActivated activated) {
  GtkWidget* view = GTK_WIDGET(webview);
  GdkWindow* surface = gtk_widget_get_window(view);
  if (surface == nullptr || gtk_widget_get_mapped(view) == FALSE) {
    return Error{"the window is not shown, so a menu cannot pop up in it"};
  }
  GtkWidget* popup =
      make_menu(*menu, std::make_shared<MenuActivated>(std::move(activated)), nullptr);
  gtk_menu_attach_to_widget(GTK_MENU(popup), view, nullptr);
  // The previous popup, long closed, goes now; this one when the next comes or the view goes.
  keep(G_OBJECT(view), kPopupKey, popup);
  gtk_widget_show_all(popup);

  // A popup asked for by a page comes with no input event of its own: one made for the pointer
  // lets GTK grab it for the menu.
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
  GdkEvent* trigger = gtk_get_current_event();
  if (trigger == nullptr) {
    trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(surface));
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = GDK_BUTTON_SECONDARY;
    gdk_event_set_device(trigger, seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr);
  }
  if (at) {
    GtkAllocation area;
    gtk_widget_get_allocation(view, &area);
    const GdkRectangle rect{area.x + static_cast<int>(at->first),
                            area.y + static_cast<int>(at->second), 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(popup), gtk_widget_get_window(gtk_widget_get_toplevel(view)),
                           &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(popup), trigger);
  }
  gdk_event_free(trigger);
  return Done{};
}

void run_editing(WebKitWebView* webview, EditingCommand command) {
  static constexpr std::array<const char*, 6> kCommands{
      WEBKIT_EDITING_COMMAND_COPY,       WEBKIT_EDITING_COMMAND_CUT,  WEBKIT_EDITING_COMMAND_PASTE,
      WEBKIT_EDITING_COMMAND_SELECT_ALL, WEBKIT_EDITING_COMMAND_UNDO, WEBKIT_EDITING_COMMAND_REDO,
  };
  webkit_web_view_execute_editing_command(webview, kCommands.at(static_cast<std::size_t>(command)));
}

void show_about_box(GtkWindow* window, const std::string& name, const std::string& text) {
  gtk_show_about_dialog(window, "program-name", name.c_str(), "comments", text.c_str(), nullptr);
}

}  // namespace dremin::gtk
