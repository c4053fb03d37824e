/*
 * Lets one process own a name on the session bus and receive the launches of later ones. claim()
 * exports an object with one method and requests the name; the winner keeps its Bus and
 * on_method_call passes incoming arguments to on_forward, while a loser sends its own through
 * forward(). GLib holds a raw pointer to the Bus, which is heap-allocated so that moving its
 * unique_ptr leaves the address unchanged.
 */
#include "platform/single_instance.h"

#include <gio/gio.h>

#include <utility>

#include "platform/owned.h"

namespace tessarind::platform {

struct SingleInstance::Bus {
    std::string method;
    std::function<void(std::vector<std::string>, std::string)> on_forward;
    GObjectPtr<GDBusConnection> connection;
    Owned<GDBusNodeInfo, g_dbus_node_info_unref> node;
    // Zero means that no object is exported.
    guint registration = 0;

    // The body runs before the members are destroyed, so connection is still valid here. The
    // registration points at this Bus and has to be removed before the memory goes.
    ~Bus() {
        if (registration) g_dbus_connection_unregister_object(connection.get(), registration);
    }
};

namespace {

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method_name,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user_data) {
    const auto& bus = *static_cast<const SingleInstance::Bus*>(user_data);
    if (bus.method != method_name) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   "unknown method");
        return;
    }
    std::vector<std::string> argv;
    g_autoptr(GVariantIter) iter = nullptr;
    const gchar* cwd = nullptr;
    // "as" allocates an iterator, which g_autoptr frees; "&s" only borrows the text inside
    // parameters.
    g_variant_get(parameters, "(as&s)", &iter, &cwd);
    const gchar* arg = nullptr;
    while (g_variant_iter_loop(iter, "&s", &arg)) argv.emplace_back(arg);
    // cwd points into parameters, which the invocation holds. The reply below gives the invocation
    // up, so the text is copied first.
    std::string dir = cwd ? cwd : "";
    // Replying before on_forward keeps a slow handler from delaying the answer.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (bus.on_forward) bus.on_forward(std::move(argv), std::move(dir));
}

// The property getter and setter stay null because the exported interface declares no properties.
const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {nullptr}};

// D-Bus strings must be valid UTF-8, while Linux arguments and paths may hold other bytes. Invalid
// bytes are replaced, so the owner receives altered text for those.
std::string valid_utf8(const std::string& s) {
    if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s;
    g_autofree gchar* fixed = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
    return fixed;
}

// Hands our arguments and working directory to the owner. No reply is awaited, so a busy first
// instance cannot hold this launch up.
void forward(GDBusConnection* bus, const SingleInstanceConfig& config, const std::vector<std::string>& argv) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
    for (const auto& a : argv) g_variant_builder_add(&args, "s", valid_utf8(a).c_str());
    g_autofree gchar* cwd = g_get_current_dir();
    std::string dir = valid_utf8(cwd ? cwd : "");
    GObjectPtr<GDBusMessage> message(g_dbus_message_new_method_call(
        config.bus_name.c_str(), config.object_path.c_str(), config.interface_name.c_str(), config.method.c_str()));
    // "(ass)" reads as an array of strings followed by one string. g_variant_new consumes the
    // builder, and the message takes over the floating result.
    g_dbus_message_set_body(message.get(), g_variant_new("(ass)", &args, dir.c_str()));
    g_dbus_message_set_flags(message.get(), G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    g_dbus_connection_send_message(bus, message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    // Sending only queues the message; the flush waits until it is written out, so a launch that
    // exits right afterwards does not lose it.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

}  // namespace

SingleInstance::SingleInstance(SingleInstanceConfig config,
                               std::function<void(std::vector<std::string>, std::string)> on_forward)
    : config_(std::move(config)), on_forward_(std::move(on_forward)) {}

SingleInstance::~SingleInstance() = default;

void SingleInstance::close() {
    // There is nothing to undo unless claim() returned Primary, and a second call returns here as
    // well.
    if (!bus_) return;
    GDBusConnection* connection = bus_->connection.get();
    g_autoptr(GVariant) released = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", config_.bus_name.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr);
    // Swapping in zero stops ~Bus from unregistering the same object again once the connection is
    // closed.
    if (bus_->registration) g_dbus_connection_unregister_object(connection, std::exchange(bus_->registration, 0u));
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    bus_.reset();
}

InstanceRole SingleInstance::claim(const std::vector<std::string>& argv, std::string& error) {
    // One err serves all the calls below, since each failure returns before it could be passed on
    // while set.
    g_autoptr(GError) err = nullptr;
    auto bus = std::make_unique<Bus>();
    bus->method = config_.method;
    bus->on_forward = on_forward_;
    bus->connection.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err));
    if (!bus->connection) {
        error = err ? err->message : "no session bus";
        return InstanceRole::Unguarded;
    }

    // The object is exported before the name is requested, so a launch that sees the name owned
    // always finds the method there.
    std::string xml = "<node><interface name='" + config_.interface_name + "'><method name='" + config_.method +
                      "'><arg type='as' name='argv' direction='in'/>"
                      "<arg type='s' name='cwd' direction='in'/></method></interface></node>";
    bus->node.reset(g_dbus_node_info_new_for_xml(xml.c_str(), &err));
    if (bus->node) {
        bus->registration = g_dbus_connection_register_object(bus->connection.get(), config_.object_path.c_str(),
                                                              bus->node->interfaces[0], &vtable, bus.get(),
                                                              nullptr, &err);
    }
    // Bad XML and a refused registration both end here, as either leaves the id at zero.
    if (bus->registration == 0) {
        error = err ? err->message : "cannot export the single-instance object";
        return InstanceRole::Unguarded;
    }

    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus->connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", config_.bus_name.c_str(), 4u /* DO_NOT_QUEUE */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
    // On this return the local Bus is destroyed, which withdraws the exported object.
    if (!reply) {
        error = err ? err->message : "RequestName failed";
        return InstanceRole::Unguarded;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    // ALREADY_OWNER means this same connection holds the name, which counts as success too.
    if (result == 1 /* PRIMARY_OWNER */ || result == 4 /* ALREADY_OWNER */) {
        bus_ = std::move(bus);
        return InstanceRole::Primary;
    }
    GDBusConnection* connection = bus->connection.get();
    // Other results, such as 3 for a name owned elsewhere, lead here. This launch will not answer
    // calls, so its object is withdrawn before forwarding.
    g_dbus_connection_unregister_object(connection, std::exchange(bus->registration, 0u));
    forward(connection, config_, argv);
    return InstanceRole::Forwarded;
}

}  // namespace tessarind::platform
