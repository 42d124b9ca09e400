#pragma once

namespace furrowkin {

/// The process entry: the self-check mode, or the desktop application.
struct ProgramMain {
    static int main(int argc, char** argv);
};

} // namespace furrowkin
