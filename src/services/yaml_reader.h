#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <string_view>

// Reads one YAML document (JSON included, as YAML flow style) into a JSON tree.
//
// Plain scalars are typed by the YAML 1.2 core schema; quoted and block
// scalars are always text. Mappings keep the order of the file. Aliases are
// copied into place, within a fixed budget. Merge keys ("<<") are ordinary keys.
//
// Throws FormatError when the text is not one well-formed document; its
// message reads "Error on line L, column C: REASON" followed by an excerpt of
// the input with a caret under the column. Throws TypeError for a mapping key
// that is not text, since JSON cannot hold it.
nlohmann::ordered_json readYaml(std::string_view utf8);

// A short name for the kind of a value: "mapping", "list", "text", "integer",
// "real", "boolean" or "null".
QString yamlKindName(const nlohmann::ordered_json &value);

// The same with an article, for messages: "a list", "an integer",
// "text", "null".
QString yamlKindPhrase(const nlohmann::ordered_json &value);
