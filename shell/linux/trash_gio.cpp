/*
 * Moves one file to the Trash with a blocking GIO call and turns a GError into the launcher's own
 * error.
 */
#include "linux/trash_gio.hpp"

#include <gio/gio.h>

#include <string>

namespace korvi::shell {

base::Status GioTrash::move_to_trash(std::string_view path) {
    // GIO needs a terminating NUL, which a string_view may lack.
    const std::string p(path);
    GFile* file = g_file_new_for_path(p.c_str());
    GError* error = nullptr;
    const gboolean ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (ok) return {};
    std::string why = error && error->message ? error->message : "unknown failure";
    if (error) g_error_free(error);
    return base::Error::local("could not move the file to the Trash", why);
}

}  // namespace korvi::shell
