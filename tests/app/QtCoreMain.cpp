#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

namespace {

/// One application object for the whole test program: the local sockets and their event
/// loop need one, a display is never needed.
class QtCoreEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "furrowkin";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QCoreApplication>(argc, argv);
        QCoreApplication::setOrganizationName("plotbench");
        QCoreApplication::setApplicationName("furrowkin");
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QCoreApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtCoreEnvironment);

} // namespace
