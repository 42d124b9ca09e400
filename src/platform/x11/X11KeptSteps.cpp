#include "platform/x11/X11KeptSteps.h"

#include "platform/x11/X11PixelPush.h"
#include "platform/x11/XcbSupport.h"

#include <QImage>
#include <algorithm>
#include <xcb/xfixes.h>

namespace furrowkin::x11 {

const KeptSteps::Entry* KeptSteps::find(const FrameStep& step) const {
    if (m_window != m_push.windowId())
        return nullptr; // made for a window that is gone: cleared at the next keep
    const auto found = m_entries.find(step);
    return found == m_entries.end() ? nullptr : &found->second;
}

void KeptSteps::release(const Entry& entry) {
    xcb_connection_t* c = connection();
    if (!c)
        return;
    if (entry.pixmap != 0)
        xcb_free_pixmap(c, entry.pixmap);
    for (const std::uint32_t region : entry.regions)
        xcb_xfixes_destroy_region(c, region);
}

void KeptSteps::erase(const FrameStep& step) {
    const auto old = m_entries.find(step);
    if (old == m_entries.end())
        return;
    release(old->second);
    m_bytes -= old->second.pixmapBytes;
    m_entries.erase(old);
}

bool KeptSteps::keep(const FrameStep& step, const QImage& frame, std::span<const QRect> parts,
                     WindowShape::PartsOutline outline) {
    xcb_connection_t* c = connection();
    const std::uint32_t window = m_push.windowId();
    if (!c || window == XCB_WINDOW_NONE || frame.isNull())
        return false;
    for (const QRect& part : parts)
        if (part.isEmpty() || !frame.rect().contains(part))
            return false;
    // The boxes lie side by side in one pixmap, each its own width apart: one
    // allocation on the server per step.
    Entry entry;
    int width = 0, height = 0;
    for (const QRect& part : parts) {
        entry.parts.push_back(part);
        entry.sources.push_back(QPoint(width, 0));
        width += part.width();
        height = std::max(height, part.height());
    }
    entry.pixmapBytes = std::size_t(width) * std::size_t(height) * 4;
    // Too large to keep: whatever was kept under the step stays.
    if (entry.pixmapBytes > budgetBytes || width > 32767)
        return false;
    if (window != m_window || frame.size() != m_frameSize) {
        clear();
        m_window = window;
        m_frameSize = frame.size();
    }
    erase(step);
    if (m_bytes + entry.pixmapBytes > budgetBytes)
        clear();
    if (entry.pixmapBytes > 0) {
        entry.pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, 32, entry.pixmap, window, std::uint16_t(width), std::uint16_t(height));
        for (std::size_t i = 0; i < entry.parts.size(); ++i) {
            m_push.upload(entry.parts[i], entry.pixmap, entry.sources[i]);
            if (m_presentable && step.rendition == Rendition::blended) {
                const xcb_rectangle_t box{
                    std::int16_t(entry.sources[i].x()), std::int16_t(entry.sources[i].y()),
                    std::uint16_t(entry.parts[i].width()), std::uint16_t(entry.parts[i].height())};
                entry.regions.push_back(xcb_generate_id(c));
                xcb_xfixes_create_region(c, entry.regions.back(), 1, &box);
            }
        }
    }
    entry.outline = std::move(outline);
    m_bytes += entry.pixmapBytes;
    m_entries.emplace(step, std::move(entry));
    return true;
}

bool KeptSteps::show(const Entry& entry) {
    for (std::size_t i = 0; i < entry.parts.size(); ++i) {
        const QRect& part = entry.parts[i];
        if (!m_push.copyToWindow(entry.pixmap, QRect(entry.sources[i], part.size()),
                                 part.topLeft()))
            return false;
    }
    return true;
}

void KeptSteps::clear() {
    if (!m_entries.empty() && m_beforeClear)
        m_beforeClear();
    for (const auto& [step, entry] : m_entries)
        release(entry);
    m_entries.clear();
    m_bytes = 0;
}

} // namespace furrowkin::x11
