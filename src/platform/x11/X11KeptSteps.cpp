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
    for (const Entry::Present& present : entry.presents)
        xcb_xfixes_destroy_region(c, present.region);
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
    // One allocation on the server per step: the boxes where they lie in the box around
    // them, or side by side, each its own width apart, whichever is the smaller.
    Entry entry;
    entry.parts.assign(parts.begin(), parts.end());
    QRect around;
    int sideWidth = 0, sideHeight = 0;
    for (const QRect& part : parts) {
        around |= part;
        sideWidth += part.width();
        sideHeight = std::max(sideHeight, part.height());
    }
    // A step queued ahead goes in one present: the server may run two presents of one
    // vblank apart (Xvfb's vblanks are timers of their own), and a compositor between
    // them would show half a step.
    const bool presentable = m_presentable && step.rendition == Rendition::blended;
    const bool sideBySide = !presentable && std::int64_t(sideWidth) * sideHeight <
                                                std::int64_t(around.width()) * around.height();
    const int width = sideBySide ? sideWidth : around.width();
    const int height = sideBySide ? sideHeight : around.height();
    for (int x = 0; const QRect& part : parts) {
        entry.sources.push_back(sideBySide ? QPoint(x, 0) : part.topLeft() - around.topLeft());
        x += part.width();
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
        for (std::size_t i = 0; i < entry.parts.size(); ++i)
            m_push.upload(entry.parts[i], entry.pixmap, entry.sources[i]);
        if (presentable)
            makePresents(entry);
    }
    entry.outline = std::move(outline);
    m_bytes += entry.pixmapBytes;
    m_entries.emplace(step, std::move(entry));
    return true;
}

void KeptSteps::makePresents(Entry& entry) {
    // The boxes lie in the pixmap as they lie in the window: one region presents them all.
    xcb_connection_t* c = connection();
    std::vector<xcb_rectangle_t> boxes;
    for (std::size_t i = 0; i < entry.parts.size(); ++i) {
        const QPoint source = entry.sources[i];
        const QRect& part = entry.parts[i];
        boxes.push_back(xcb_rectangle_t{std::int16_t(source.x()), std::int16_t(source.y()),
                                        std::uint16_t(part.width()), std::uint16_t(part.height())});
    }
    if (boxes.empty())
        return;
    Entry::Present present{xcb_generate_id(c),
                           entry.parts.front().topLeft() - entry.sources.front()};
    xcb_xfixes_create_region(c, present.region, std::uint32_t(boxes.size()), boxes.data());
    entry.presents.push_back(present);
}

bool KeptSteps::show(const Entry& entry, bool boundWindow) {
    for (std::size_t i = 0; i < entry.parts.size(); ++i) {
        const QRect& part = entry.parts[i];
        const QRect from(entry.sources[i], part.size());
        if (!(boundWindow ? m_push.copyToBoundWindow(entry.pixmap, from, part.topLeft())
                          : m_push.copyToWindow(entry.pixmap, from, part.topLeft())))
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
