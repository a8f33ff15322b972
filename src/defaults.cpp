#include "defaults.h"

#include "errors.h"
#include "services/yaml_reader.h"

using nlohmann::ordered_json;

namespace {

ordered_json anyRule()
{
    return {{"host", "any"}, {"port", "any"}, {"proto", "any"}};
}

// Built afresh on every call, so no caller can alter another's defaults.
// The numbers are text on purpose: that is how they are stored.
std::vector<std::pair<const char *, ordered_json>> nebulaDefaults()
{
    return {
        {"logging", {{"format", "text"}, {"level", "info"}}},
        {"listen", {{"host", "0.0.0.0"}, {"port", "4242"}}},
        {"punchy", {{"punch", true}, {"respond", true}}},
        {"tun",
         {{"dev", "nebula1"},
          {"disabled", false},
          {"drop_local_broadcast", false},
          {"drop_multicast", false},
          {"mtu", "1300"},
          {"routes", ordered_json::array()},
          {"tx_queue", "500"},
          {"unsafe_routes", ordered_json::array()}}},
        {"firewall",
         {{"conntrack", {{"default_timeout", "10m"}, {"tcp_timeout", "12m"}, {"udp_timeout", "3m"}}},
          {"inbound", ordered_json::array({anyRule()})},
          {"inbound_action", "drop"},
          {"outbound", ordered_json::array({anyRule()})},
          {"outbound_action", "drop"}}},
    };
}

} // namespace

ordered_json setYAMLDefaults(ordered_json document)
{
    if (!document.is_object())
        throw TypeError(QStringLiteral("The configuration must be a mapping at the top level, but it is %1.")
                            .arg(yamlKindPhrase(document)));
    for (auto &[key, value] : nebulaDefaults()) {
        // operator[] keeps a null key in its place and appends a missing one.
        ordered_json &slot = document[key];
        if (slot.is_null())
            slot = std::move(value);
    }
    return document;
}
