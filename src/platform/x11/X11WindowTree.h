#pragma once

#include <cstdint>
#include <vector>
#include <xcb/xcb.h>

namespace furrowkin::x11 {

/// The window-tree requests the window-manager operations share.
xcb_window_t rootOf(xcb_connection_t* c);
/// The child of the root that contains `window` (the window itself when it is not
/// reparented, otherwise the window manager's frame).
xcb_window_t topLevelAncestor(xcb_connection_t* c, xcb_window_t window, xcb_window_t root);
bool viewable(xcb_connection_t* c, xcb_window_t window);
/// A client message about `window` to the root, as EWMH asks of a normal application.
void sendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                std::uint32_t d0, std::uint32_t d1, std::uint32_t d2);
/// The window's _NET_WM_STATE atoms.
std::vector<xcb_atom_t> netStates(xcb_connection_t* c, xcb_window_t id);
void writeNetStates(xcb_connection_t* c, xcb_window_t id, const std::vector<xcb_atom_t>& states);

/// ICCCM WM_STATE values.
inline constexpr std::uint32_t withdrawnState = 0;
inline constexpr std::uint32_t normalState = 1;
inline constexpr std::uint32_t iconicState = 3;

} // namespace furrowkin::x11
