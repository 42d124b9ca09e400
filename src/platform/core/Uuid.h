#pragma once

#include <string>

namespace furrowkin {

/// A fresh random (version 4) UUID in its textual form, without braces.
std::string randomUuidText();

} // namespace furrowkin
