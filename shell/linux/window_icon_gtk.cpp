/*
 * Decodes each embedded PNG into a pixbuf and hands GTK the list of those that succeeded as the
 * default window icons; an image that fails is logged and left out, so one bad size does not cost
 * the others.
 */
#include "linux/window_icon_gtk.hpp"

#include <gtk/gtk.h>

#include <string>

#include "app/app_icon.hpp"
#include "base/log.hpp"

namespace korvi::shell {

namespace {

// The image of one embedded PNG, or null (the reason goes to the log).
GdkPixbuf* decode(const app::EmbeddedIcon& icon) {
    GError* err = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &err);
    GdkPixbuf* image = nullptr;
    if (loader && gdk_pixbuf_loader_write(loader, icon.png.data(), icon.png.size(), &err) &&
        gdk_pixbuf_loader_close(loader, &err)) {
        image = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader owns the image it returns, so this reference keeps it alive past the loader's
        // unref below.
        if (image) g_object_ref(image);
    } else if (loader) {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    if (!image)
        base::log_warn("shell", std::string("the icon ") + std::string(icon.name) +
                                    " could not be decoded: " + (err ? err->message : "no image"));
    if (err) g_error_free(err);
    if (loader) g_object_unref(loader);
    return image;
}

}  // namespace

bool install_window_icon() {
    GList* images = nullptr;
    for (const auto& icon : app::embedded_icons())
        if (GdkPixbuf* image = decode(icon)) images = g_list_append(images, image);
    if (!images) return false;
    gtk_window_set_default_icon_list(images);
    // GTK has taken its own references by now.
    g_list_free_full(images, g_object_unref);
    return true;
}

}  // namespace korvi::shell
