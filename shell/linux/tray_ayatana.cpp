/*
 * Keeps one AppIndicator and the GTK menu attached to it. The indicator is made on the first show,
 * and later calls to show or set_menu build a complete new menu and swap it in. Clicks come back
 * through Impl::on_item, which passes the item's id to the handlers set on the tray.
 */
#include "linux/tray_ayatana.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "config/app_config.hpp"
#include "base/log.hpp"

namespace korvi::shell {

struct AyatanaTray::Impl {
    AyatanaTray* self = nullptr;
    std::string icon;
    std::string icon_theme_path;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;

    static void on_item(GtkMenuItem*, gpointer data) {
        auto* pair = static_cast<std::pair<Impl*, std::string*>*>(data);
        Impl* impl = pair->first;
        // An exception must not unwind through GTK's C frames, so it ends here.
        try {
            if (impl->self->on_item) impl->self->on_item(*pair->second);
            else if (*pair->second == "open" && impl->self->on_activate) impl->self->on_activate();
        } catch (...) {
            base::log_error("tray", "a menu handler threw");
        }
    }

    void build(const std::vector<platform::TrayItem>& items) {
        GtkWidget* m = gtk_menu_new();
        GtkWidget* open_item = nullptr;
        for (const auto& it : items) {
            GtkWidget* w = nullptr;
            // An empty label means a separator, which gets no handler.
            if (it.label.empty()) {
                w = gtk_separator_menu_item_new();
            } else {
                if (it.checkable) {
                    w = gtk_check_menu_item_new_with_label(it.label.c_str());
                    // Set before the signal is connected: changing the check mark emits
                    // "activate", which would otherwise report a click nobody made.
                    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), it.checked ? TRUE : FALSE);
                } else {
                    w = gtk_menu_item_new_with_label(it.label.c_str());
                }
                gtk_widget_set_sensitive(w, it.enabled ? TRUE : FALSE);
                auto* data = new std::pair<Impl*, std::string*>(this, new std::string(it.id));
                // The pair and its id string belong to the signal connection, whose destroy
                // function frees both when the menu item goes away.
                g_signal_connect_data(w, "activate", G_CALLBACK(&Impl::on_item), data,
                                      [](gpointer d, GClosure*) {
                                          auto* p = static_cast<std::pair<Impl*, std::string*>*>(d);
                                          delete p->second;
                                          delete p;
                                      },
                                      GConnectFlags(0));
                if (it.id == "open") open_item = w;
            }
            gtk_widget_show(w);
            gtk_menu_shell_append(GTK_MENU_SHELL(m), w);
        }
        // The indicator gets the new menu before the old one is destroyed, so it is not left
        // pointing at a dead widget.
        app_indicator_set_menu(indicator, GTK_MENU(m));
        app_indicator_set_secondary_activate_target(indicator, open_item);
        if (menu) {
            gtk_widget_destroy(menu);
            g_object_unref(menu);
        }
        // Takes a reference of our own, released at the next rebuild or in the destructor.
        menu = GTK_WIDGET(g_object_ref_sink(m));
    }
};

AyatanaTray::AyatanaTray(std::string icon_name, std::string icon_theme_path) : impl_(std::make_unique<Impl>()) {
    impl_->self = this;
    impl_->icon = std::move(icon_name);
    impl_->icon_theme_path = std::move(icon_theme_path);
}

AyatanaTray::~AyatanaTray() {
    if (impl_->indicator) g_object_unref(impl_->indicator);
    if (impl_->menu) {
        gtk_widget_destroy(impl_->menu);
        g_object_unref(impl_->menu);
    }
}

base::Status AyatanaTray::show(const std::vector<platform::TrayItem>& menu, std::string tooltip) {
    if (!impl_->indicator) {
        std::string id(config::app_identifier);
        impl_->indicator =
            impl_->icon_theme_path.empty()
                ? app_indicator_new(id.c_str(), impl_->icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
                : app_indicator_new_with_path(id.c_str(), impl_->icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                              impl_->icon_theme_path.c_str());
        if (!impl_->indicator) return base::Error::local("the tray icon could not be made");
    }
    // The menu is attached before the status turns active, because an indicator without a menu is
    // not shown.
    impl_->build(menu);
    app_indicator_set_title(impl_->indicator, tooltip.c_str());
    app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
    return {};
}

void AyatanaTray::set_menu(const std::vector<platform::TrayItem>& menu) {
    // Before the first show there is nothing to update, and the call is dropped; show brings its
    // own menu.
    if (impl_->indicator) impl_->build(menu);
}

void AyatanaTray::set_tooltip(const std::string& tooltip) {
    if (impl_->indicator) app_indicator_set_title(impl_->indicator, tooltip.c_str());
}

}  // namespace korvi::shell
