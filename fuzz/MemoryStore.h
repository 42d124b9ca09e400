/*
 * Keeps values of several kinds in one map, where a write replaces whatever the key held before,
 * even a value of another kind. Blobs and texts come back only through the reader of their own
 * kind, and everything lasts just as long as the object.
 */
#pragma once

#include "platform/core/KeyValueStore.h"

#include <map>
#include <string>
#include <variant>

namespace furrowkin::fuzzing {

/// A key-value store in memory, so a fuzzed run never touches a file.
class MemoryStore final : public KeyValueStore {
public:
    std::optional<Bytes> blob(std::string_view key) const override {
        const auto found = m_values.find(std::string(key));
        // A boolean also has isText false, so the flag alone would let it through and
        // std::get<Bytes> would throw; the variant check turns it into no value.
        if (found == m_values.end() || found->second.isText ||
            !std::holds_alternative<Bytes>(found->second.value))
            return std::nullopt;
        return std::get<Bytes>(found->second.value);
    }
    std::optional<std::string> text(std::string_view key) const override {
        const auto found = m_values.find(std::string(key));
        if (found == m_values.end() || !found->second.isText)
            return std::nullopt;
        return std::get<Bytes>(found->second.value);
    }
    bool contains(std::string_view key) const override {
        return m_values.contains(std::string(key));
    }
    bool setBlob(std::string_view key, const Bytes& value) override {
        m_values[std::string(key)] = {value, false};
        return true;
    }
    bool setText(std::string_view key, std::string_view value) override {
        m_values[std::string(key)] = {std::string(value), true};
        return true;
    }
    bool setBool(std::string_view key, bool value) override {
        m_values[std::string(key)] = {value, false};
        return true;
    }
    bool remove(std::string_view key) override {
        m_values.erase(std::string(key));
        return true;
    }
    bool synchronize() override { return true; }
    std::string suiteName() const override { return {}; }
    std::string filePath() const override { return {}; }

private:
    struct Value {
        // Blob and text share the Bytes alternative, so only isText separates them: after setText,
        // blob finds nothing under that key.
        std::variant<Bytes, bool> value;
        bool isText = false;
    };
    std::map<std::string, Value, std::less<>> m_values;
};

} // namespace furrowkin::fuzzing
