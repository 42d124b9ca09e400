#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace furrowkin {

/// Maps sprite letters to colour values. Only ASCII letters can be entered; every other
/// character (the space in particular) is missing, which makes its cell transparent.
class Palette {
public:
    struct Entry {
        char letter;
        std::uint32_t value;
    };

    constexpr Palette(std::initializer_list<Entry> entries) {
        for (const Entry& entry : entries) {
            const auto index = static_cast<unsigned char>(entry.letter);
            if (index < m_values.size()) {
                m_values[index] = entry.value;
                m_present[index] = true;
            }
        }
    }

    /// The colour value of a character, or none when the palette lacks it.
    constexpr std::optional<std::uint32_t> find(char32_t character) const {
        if (character >= m_values.size() || !m_present[character])
            return std::nullopt;
        return m_values[character];
    }

private:
    std::array<std::uint32_t, 128> m_values{};
    std::array<bool, 128> m_present{};
};

} // namespace furrowkin
