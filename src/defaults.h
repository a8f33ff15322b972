#pragma once

#include <nlohmann/json.hpp>

// Completes a Nebula configuration with the settings a file may leave out:
// "logging", "listen", "punchy", "tun" and "firewall". A key that is absent or
// null gets its whole default (absent keys are appended, in that order); a key
// with any other value keeps it untouched, nested keys included.
//
// Takes the document by value and returns the completed mapping, so the
// caller's document is unchanged unless it is moved in.
// Throws TypeError when the document is not a mapping.
nlohmann::ordered_json setYAMLDefaults(nlohmann::ordered_json document);
