#include "view/ReplayCache.h"

#include <QImage>
#include <cstring>

namespace furrowkin {

std::size_t ReplayCache::StepHash::operator()(const Step& step) const {
    const auto mix = [](std::uint64_t h, std::uint64_t v) { return (h ^ v) * 0x100000001b3ULL; };
    std::uint64_t h = 0xcbf29ce484222325ULL;
    h = mix(h, std::uint64_t(step.from));
    h = mix(h, std::uint64_t(step.to));
    h = mix(h, step.rendition == Rendition::opaque ? 1 : 0);
    return std::size_t(h);
}

const ReplayCache::Entry* ReplayCache::find(const Step& step) const {
    const auto found = m_entries.find(step);
    return found == m_entries.end() ? nullptr : &found->second;
}

void ReplayCache::keep(const Step& step, const QImage& frame, std::span<const QRect> parts) {
    std::size_t pixels = 0;
    for (const QRect& part : parts) {
        if (!frame.rect().contains(part))
            return; // nothing outside the frame is kept
        pixels += std::size_t(part.width()) * std::size_t(part.height());
    }
    const std::size_t bytes = pixels * 4 + parts.size() * sizeof(QRect);
    if (bytes > budgetBytes)
        return;
    if (const auto old = m_entries.find(step); old != m_entries.end()) {
        m_bytes -= old->second.pixels.size() * 4 + old->second.parts.size() * sizeof(QRect);
        m_entries.erase(old);
    }
    if (m_bytes + bytes > budgetBytes)
        clear();
    Entry entry;
    entry.parts.assign(parts.begin(), parts.end());
    entry.pixels.resize(pixels);
    std::uint32_t* out = entry.pixels.data();
    for (const QRect& part : parts) {
        for (int y = part.top(); y <= part.bottom(); ++y) {
            const auto* line = reinterpret_cast<const std::uint32_t*>(frame.constScanLine(y));
            std::memcpy(out, line + part.left(), std::size_t(part.width()) * 4);
            out += part.width();
        }
    }
    m_bytes += bytes;
    m_entries.emplace(step, std::move(entry));
}

void ReplayCache::apply(const Entry& entry, QImage& frame) {
    const std::uint32_t* in = entry.pixels.data();
    uchar* bits = frame.bits();
    const qsizetype stride = frame.bytesPerLine();
    for (const QRect& part : entry.parts) {
        for (int y = part.top(); y <= part.bottom(); ++y) {
            std::memcpy(bits + qsizetype(y) * stride + qsizetype(part.left()) * 4, in,
                        std::size_t(part.width()) * 4);
            in += part.width();
        }
    }
}

void ReplayCache::clear() {
    m_entries.clear();
    m_bytes = 0;
}

} // namespace furrowkin
