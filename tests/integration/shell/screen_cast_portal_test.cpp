// The screen-capture probe against a desktop portal on the test runner's private session bus: the
// launcher offers screen sharing only when the web engine can capture and a portal answers with
// something it can share.

#if KORVI_HAVE_SCREEN_CAST_PORTAL

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "fakes/test_support.hpp"
#include "linux/screen_cast_portal.hpp"

namespace {

using korvi::shell::ScreenCastPortal;

constexpr const char* portal_xml = R"(<node>
  <interface name="org.freedesktop.portal.ScreenCast">
    <property name="AvailableSourceTypes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

// A stand-in for the desktop portal with a ScreenCast interface offering `sources`.
class FakePortal {
public:
    FakePortal(GDBusConnection* bus, guint32 sources) : bus_(bus), sources_(sources) {
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(portal_xml, nullptr);
        static const GDBusInterfaceVTable vtable = {nullptr, &FakePortal::get_property, nullptr, {}};
        object_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", info->interfaces[0],
                                                    &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (r) {
            guint32 code = 0;
            g_variant_get(r, "(u)", &code);
            owned_ = code == 1;
            g_variant_unref(r);
        }
    }
    ~FakePortal() {
        GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReleaseName",
                                                  g_variant_new("(s)", "org.freedesktop.portal.Desktop"), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (r) g_variant_unref(r);
        g_dbus_connection_unregister_object(bus_, object_);
    }
    bool owned() const { return owned_; }

private:
    static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                  GError**, gpointer self) {
        auto* p = static_cast<FakePortal*>(self);
        return g_variant_new_uint32(std::string_view(name) == "version" ? 4u : p->sources_);
    }

    GDBusConnection* bus_;
    guint32 sources_;
    guint object_ = 0;
    bool owned_ = false;
};

// Runs the probe to its answer on this thread's main context; whether capture is then available.
std::optional<bool> probe(bool engine) {
    ScreenCastPortal portal(engine);
    portal.probe();
    korvi::testing::wait_for([&] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return portal.probed();
    });
    if (!portal.probed()) return std::nullopt;
    return portal.available();
}

TEST(ScreenCastPortal, SharingNeedsTheEngineAndAPortalWithSomethingToShare) {
    // Only the test runner's private session bus: never a developer's own desktop portal.
    if (!std::getenv("KORVI_TEST_SESSION")) GTEST_SKIP() << "needs the test runner's private session bus";
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);

    EXPECT_EQ(probe(true), false) << "no portal on the bus";
    {
        FakePortal screens(bus, 1u);  // monitors
        ASSERT_TRUE(screens.owned());
        EXPECT_EQ(probe(true), true);
        EXPECT_EQ(probe(false), false) << "the engine cannot capture";
    }
    {
        FakePortal nothing(bus, 0u);
        ASSERT_TRUE(nothing.owned());
        EXPECT_EQ(probe(true), false);
    }
    g_object_unref(bus);
}

}  // namespace

#endif
