#include "prefs/prefs_store.hpp"

#include "context/app_context.hpp"
#include "base/atomic_file.hpp"
#include "base/log.hpp"
#include "prefs/prefs_reader.hpp"
#include "prefs/prefs_texts.hpp"
#include "prefs/prefs_validate.hpp"

namespace korvi::prefs {

namespace {
// The largest "prefs.json" copied aside; the key-value store refuses larger files anyway.
constexpr std::size_t max_kept_bytes = 64u * 1024u * 1024u;
}  // namespace

void emit_prefs_changed(context::AppContext& app, const Prefs& p) {
    // Written in the record's declared order, as get_prefs answers it.
    app.platform().web.emit("", prefs_changed_event, prefs_json_text(p));
}

Prefs PrefsStore::snapshot() const {
    std::shared_lock lock(mutex_);
    return prefs_;
}

void PrefsStore::replace(Prefs p) {
    {
        std::unique_lock lock(mutex_);
        std::swap(prefs_, p);
    }
    // `p` now holds the previous record and is released outside the lock.
}

base::Result<store::KvStore> open_prefs_store(context::AppContext& app) {
    auto dir = app.data_dir();
    if (!dir) return base::Error::local(texts::settings_open, dir.error().message);
    auto store = store::KvStore::open(*dir, prefs_file);
    if (!store) return base::Error::local(texts::settings_open, store.error().detail);
    return store;
}

void load_prefs(context::AppContext& app) {
    PrefsStore& store = app.prefs();
    auto lock = store.lock_changes();
    auto chosen = [&]() -> Prefs {
        auto kv = open_prefs_store(app);
        if (!kv) return default_prefs();
        auto stored = kv->get(prefs_key);
        if (!stored) return default_prefs();
        // From here on the stored record is lost if anything fails, so the file is kept aside before
        // the first save replaces it.
        auto read = read_prefs(*stored);
        if (!read) {
            store.set_damaged_on_disk(true);
            return default_prefs();
        }
        Prefs p = std::move(*read);
        if (p.gravlox && (!p.gravlox->is_object() || json_text_len(*p.gravlox) > max_profile_bytes)) {
            p.gravlox.reset();
            store.set_damaged_on_disk(true);
        }
        auto valid = validate_prefs(std::move(p));
        if (!valid) {
            store.set_damaged_on_disk(true);
            return default_prefs();
        }
        return std::move(*valid);
    }();
    store.replace(std::move(chosen));
}

Prefs prefs_snapshot(context::AppContext& app) { return app.prefs().snapshot(); }

base::Result<Prefs> write_prefs(context::AppContext& app, Prefs p) {
    auto valid = validate_prefs(std::move(p));
    if (!valid) return valid.error();

    auto dir = app.data_dir();
    if (!dir) return base::Error::local(texts::settings_open, dir.error().message);
    auto file_lock = store::KvStore::lock_file(*dir, prefs_file);
    auto kv = store::KvStore::open(*dir, prefs_file);
    if (!kv) return base::Error::local(texts::settings_open, kv.error().detail);

    PrefsStore& store = app.prefs();
    if (store.damaged_on_disk() && !kv->damaged()) {
        // The record that could not be used at start-up is still in the file; keep a copy first.
        // (A file that is not JSON at all is kept by the store itself.)
        std::error_code ec;
        if (std::filesystem::exists(kv->path(), ec)) {
            auto bytes = base::read_file_limited(kv->path(), max_kept_bytes, texts::settings_save);
            if (!bytes) return bytes.error();
            auto kept = kv->path();
            kept += ".damaged";
            auto st = base::write_file_atomic(kept, *bytes, texts::settings_save);
            if (!st) return st.error();
            base::log_warn("prefs", "kept the unusable preferences as " + kept.filename().string());
        }
    }

    kv->set(prefs_key, prefs_store_json(*valid));
    auto saved = kv->save(texts::settings_save);
    if (!saved) return base::Error::local(texts::settings_save, saved.error().detail);
    store.set_damaged_on_disk(false);
    store.replace(*valid);
    return valid;
}

base::Result<Prefs> save_prefs(context::AppContext& app, Prefs p) {
    auto lock = app.prefs().lock_changes();
    auto saved = write_prefs(app, std::move(p));
    if (saved) emit_prefs_changed(app, *saved);
    return saved;
}

base::Result<Prefs> update_prefs(context::AppContext& app, const std::function<void(Prefs&)>& change) {
    auto lock = app.prefs().lock_changes();
    Prefs p = app.prefs().snapshot();
    change(p);
    auto saved = write_prefs(app, std::move(p));
    if (saved) emit_prefs_changed(app, *saved);
    return saved;
}

}  // namespace korvi::prefs
