#include "platform/single_instance.h"

#include <gio/gio.h>

#include <memory>

namespace tessarind::platform {

namespace {

struct Guard {
    SingleInstanceConfig config;
    std::function<void(std::vector<std::string>, std::string)> on_forward;
    GDBusNodeInfo* node = nullptr;
};

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                    const gchar* method_name, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer user_data) {
    auto* guard = static_cast<Guard*>(user_data);
    if (guard->config.method != method_name) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   "unknown method");
        return;
    }
    std::vector<std::string> argv;
    GVariantIter* iter = nullptr;
    const gchar* cwd = nullptr;
    g_variant_get(parameters, "(as&s)", &iter, &cwd);
    const gchar* arg = nullptr;
    while (g_variant_iter_loop(iter, "&s", &arg)) argv.emplace_back(arg);
    g_variant_iter_free(iter);
    std::string dir = cwd ? cwd : "";
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (guard->on_forward) guard->on_forward(std::move(argv), std::move(dir));
}

const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {nullptr}};

std::string valid_utf8(const std::string& s) {
    if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s;
    gchar* fixed = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
    std::string out = fixed;
    g_free(fixed);
    return out;
}

}  // namespace

InstanceRole claim_single_instance(const SingleInstanceConfig& config,
                                   const std::vector<std::string>& argv,
                                   std::function<void(std::vector<std::string>, std::string)> on_forward,
                                   std::string& error) {
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
        error = err ? err->message : "no session bus";
        g_clear_error(&err);
        return InstanceRole::Unguarded;
    }

    // The object is exported before the name is requested, so a launch that sees the name owned
    // always finds the method there.
    auto* guard = new Guard{config, std::move(on_forward), nullptr};  // lives for the process
    std::string xml = "<node><interface name='" + config.interface_name + "'><method name='" +
                      config.method +
                      "'><arg type='as' name='argv' direction='in'/>"
                      "<arg type='s' name='cwd' direction='in'/></method></interface></node>";
    guard->node = g_dbus_node_info_new_for_xml(xml.c_str(), &err);
    guint registration = 0;
    if (guard->node) {
        registration = g_dbus_connection_register_object(bus, config.object_path.c_str(),
                                                         guard->node->interfaces[0], &vtable, guard,
                                                         nullptr, &err);
    }
    if (registration == 0) {
        error = err ? err->message : "cannot export the single-instance object";
        g_clear_error(&err);
        return InstanceRole::Unguarded;
    }

    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", config.bus_name.c_str(), 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
    if (!reply) {
        error = err ? err->message : "RequestName failed";
        g_clear_error(&err);
        return InstanceRole::Unguarded;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result == 1 /* PRIMARY_OWNER */ || result == 4 /* ALREADY_OWNER */) return InstanceRole::Primary;

    g_dbus_connection_unregister_object(bus, registration);

    // Another instance owns the name: hand it our arguments and working directory. No reply is
    // awaited, so a busy first instance cannot hold this launch up.
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
    for (const auto& a : argv) g_variant_builder_add(&args, "s", valid_utf8(a).c_str());
    gchar* cwd = g_get_current_dir();
    std::string dir = valid_utf8(cwd ? cwd : "");
    g_free(cwd);
    GDBusMessage* message = g_dbus_message_new_method_call(
        config.bus_name.c_str(), config.object_path.c_str(), config.interface_name.c_str(),
        config.method.c_str());
    g_dbus_message_set_body(message, g_variant_new("(ass)", &args, dir.c_str()));
    g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    g_dbus_connection_send_message(bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(message);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return InstanceRole::Forwarded;
}

}  // namespace tessarind::platform
