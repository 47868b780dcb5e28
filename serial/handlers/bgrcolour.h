#pragma once

#include <cstdint>

// A 24-bit colour stored blue-green-red, red in the low byte, the form the display states are given in.
struct BgrColour {
    std::uint32_t value = 0;

    constexpr int red() const { return static_cast<int>(value & 0xFFU); }
    constexpr int green() const { return static_cast<int>((value >> 8U) & 0xFFU); }
    constexpr int blue() const { return static_cast<int>((value >> 16U) & 0xFFU); }
    friend constexpr bool operator==(BgrColour, BgrColour) = default;
};

namespace colours {
inline constexpr BgrColour kWhite{0xFFFFFF};
inline constexpr BgrColour kLightRed{0x8080FF};
inline constexpr BgrColour kLightGreen{0xC0FFC0};
} // namespace colours
