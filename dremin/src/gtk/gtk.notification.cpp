// Desktop notifications on Linux: GNotification, sent by the GtkApplication that this run
// registered on the session bus. GLib hands it to the notification portal inside a sandbox,
// to org.gtk.Notifications where that name has an owner, and to
// org.freedesktop.Notifications otherwise.
#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {

Status GtkBackend::send_notification(const Notification& notification) {
  GtkApplication* application = application_.get();
  if (application == nullptr) {
    return Error{"notifications need the session bus, and this run has none"};
  }
  if (g_application_get_application_id(G_APPLICATION(application)) == nullptr) {
    return Error{"notifications need an application identifier that is a valid D-Bus name"};
  }
  auto sent = adopt(g_notification_new(notification.title.c_str()));
  if (!notification.body.empty()) {
    g_notification_set_body(sent.get(), notification.body.c_str());
  }
  if (!notification.icon.empty()) {
    ErrorPtr error;
    GError* raw_error = nullptr;
    auto icon = adopt(g_icon_new_for_string(notification.icon.c_str(), &raw_error));
    error.reset(raw_error);
    if (!icon) {
      return Error{"the icon " + notification.icon + " cannot be used: " + error->message};
    }
    g_notification_set_icon(sent.get(), icon.get());
  }
  g_application_send_notification(G_APPLICATION(application), nullptr, sent.get());
  return Done{};
}

}  // namespace dremin::gtk
