#include "view/ReplayCache.h"

#include <QImage>
#include <algorithm>
#include <cstring>

namespace furrowkin {

const ReplayCache::Entry* ReplayCache::find(const Step& step) const {
    const auto found = m_entries.find(step);
    return found == m_entries.end() ? nullptr : &found->second;
}

namespace {

std::size_t entryBytes(const ReplayCache::Entry& entry) {
    return entry.pixels.size() * 4 + entry.parts.size() * sizeof(QRect);
}

/// A token of a kept row: the low 31 bits count pixels; with the top bit set the one
/// value that follows repeats that many times, otherwise that many values follow.
constexpr std::uint32_t repeatBit = 0x8000'0000U;

/// Appends one row of pixels as runs: pixel art and its transparent surroundings come
/// in long runs of one value, which keeps a loop's steps a fraction of their pixels.
void encodeRow(const std::uint32_t* row, int width, std::vector<std::uint32_t>& out) {
    int x = 0;
    while (x < width) {
        int same = 1;
        while (x + same < width && row[x + same] == row[x])
            ++same;
        if (same >= 3) {
            out.push_back(repeatBit | std::uint32_t(same));
            out.push_back(row[x]);
            x += same;
            continue;
        }
        // Values up to the next run of three.
        int end = x + same;
        while (end < width &&
               !(end + 2 < width && row[end] == row[end + 1] && row[end] == row[end + 2]))
            ++end;
        out.push_back(std::uint32_t(end - x));
        out.insert(out.end(), row + x, row + end);
        x = end;
    }
}

} // namespace

void ReplayCache::keep(const Step& step, const QImage& frame, std::span<const QRect> parts) {
    for (const QRect& part : parts)
        if (!frame.rect().contains(part))
            return; // nothing outside the frame is kept
    if (const auto old = m_entries.find(step); old != m_entries.end()) {
        m_bytes -= entryBytes(old->second);
        m_entries.erase(old);
    }
    Entry entry;
    entry.parts.assign(parts.begin(), parts.end());
    for (const QRect& part : parts)
        for (int y = part.top(); y <= part.bottom(); ++y)
            encodeRow(reinterpret_cast<const std::uint32_t*>(frame.constScanLine(y)) + part.left(),
                      part.width(), entry.pixels);
    entry.pixels.shrink_to_fit();
    const std::size_t bytes = entryBytes(entry);
    if (bytes > budgetBytes)
        return;
    if (m_bytes + bytes > budgetBytes)
        clear();
    m_bytes += bytes;
    m_entries.emplace(step, std::move(entry));
}

void ReplayCache::apply(const Entry& entry, QImage& frame) {
    const std::uint32_t* in = entry.pixels.data();
    uchar* bits = frame.bits();
    const qsizetype stride = frame.bytesPerLine();
    for (const QRect& part : entry.parts) {
        for (int y = part.top(); y <= part.bottom(); ++y) {
            auto* out =
                reinterpret_cast<std::uint32_t*>(bits + qsizetype(y) * stride) + part.left();
            const std::uint32_t* end = out + part.width();
            while (out < end) {
                const std::uint32_t token = *in++;
                const std::uint32_t count = token & ~repeatBit;
                if (token & repeatBit) {
                    std::fill_n(out, count, *in++);
                } else {
                    std::memcpy(out, in, std::size_t(count) * 4);
                    in += count;
                }
                out += count;
            }
        }
    }
}

void ReplayCache::clear() {
    m_entries.clear();
    m_bytes = 0;
}

} // namespace furrowkin
