#pragma once

#include "platform/core/Instant.h"
#include "platform/core/KeyValueStore.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace furrowkin {

/// The three ways typed salary input can be wrong; each has one fixed message.
enum class InputError { wage, time, order };

/// The user-facing message of an input error.
std::string_view message(InputError error);

/// The salary configuration: the day wage and the working day in Beijing time.
struct SalarySettings {
    double dayWage = 0;
    std::int64_t startMinute = 0;
    std::int64_t endMinute = 0;

    /// 350 yuan a day from 10:00 to 20:00.
    static const SalarySettings default_;
    /// The store key of the JSON record.
    static constexpr std::string_view key = "salarySettingsV1";

    friend bool operator==(const SalarySettings&, const SalarySettings&) = default;

    /// Finite, non-negative wage not above DBL_MAX / 100; minutes in 0..1439; start before end.
    bool valid() const;

    /// Strict "HH:mm" (exactly five bytes, leading zeros mandatory); no result otherwise.
    static std::optional<std::int64_t> minute(std::string_view text);
    /// "%02d:%02d" of minute / 60 and minute % 60.
    static std::string timeText(std::int64_t minute);

    /// Turns the three typed texts into a valid record, or the first failing rule
    /// in the order wage, start, end, order. Each text is trimmed of Unicode white
    /// space (Z*, tab, U+000A to U+000D, U+0085; U+3000 and U+00A0 included). The wage
    /// must be ASCII digits with at most two decimals after a point (checked by a plain
    /// scan, safe on any length), is read with std::from_chars and rounded to cents
    /// with halves away from zero.
    static std::expected<SalarySettings, InputError>
    parse(std::string_view wage, std::string_view start, std::string_view end);

    /// Earnings so far on the Beijing day of `at` (invalid records accrue like default_).
    /// The fraction of the working window is taken first, clamped to 0...1 (not a
    /// number counts as 0), and only then multiplied by the wage. The machine's own
    /// time zone never enters it. A non-finite instant earns 0.
    double value(Instant at) const;
    /// "已赚 %.2f rmb" of value(at), with a point as separator in every locale.
    std::string label(Instant at) const;

    /// Compact JSON in member order dayWage, startMinute, endMinute, the wage in its
    /// shortest round-trip form (350 is written "350"). A wage JSON cannot hold
    /// (infinite, not a number) gives the empty text: nothing to store.
    std::string encode() const;
    /// Strict decoding of the JSON object (no validity check): members found by name,
    /// extra members ignored, dayWage any number, the minutes JSON integers.
    static std::optional<SalarySettings> decode(std::string_view bytes);

    /// The decoded record when the bytes are present, decode and are valid.
    static std::optional<SalarySettings> decodedValid(const std::optional<Bytes>& bytes);
    /// decodedValid, or default_.
    static SalarySettings restored(const std::optional<Bytes>& bytes);
    /// decodedValid of the blob under `key` in the store.
    static std::optional<SalarySettings> loadValid(const KeyValueStore& store);
    /// restored of the blob under `key` in the store.
    static SalarySettings load(const KeyValueStore& store);
    /// Writes the record under `key` when it is valid. Returns whether the store
    /// accepted the write (callers that must know read it back, as the session does).
    bool save(KeyValueStore& store) const;
};

} // namespace furrowkin
