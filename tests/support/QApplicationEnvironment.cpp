#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

namespace {

/// One QApplication for the whole test program (the platform comes from the test
/// environment). As in the program, closing a window must not end the application.
class QtApplicationEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "furrowkin";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        QApplication::setOrganizationName("plotbench");
        QApplication::setApplicationName("furrowkin");
        QGuiApplication::setDesktopFileName("com.plotbench.furrowkin");
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace
