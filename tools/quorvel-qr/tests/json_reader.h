// A strict reader of one JSON value, for checking what the tool writes for programs. Written
// for the tests alone from the JSON grammar (RFC 8259), so that it shares nothing with the
// tool's writer.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;  // a string's UTF-8
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;
    int duplicateKeys = 0;

    bool Has(const std::string& key) const { return members.count(key) != 0; }
    const JsonValue& operator[](const std::string& key) const;
    const JsonValue& operator[](std::size_t index) const { return items.at(index); }
};

// The value `text` holds, whitespace allowed around it; nothing when it is not exactly one
// valid JSON value.
std::optional<JsonValue> ParseJson(const std::string& text);

}  // namespace quorvel::testing
