/*
 * Runs DiagnosticRuns::writeJSON on good and failing input, then compares the bytes left on disk
 * and the log lines it produced. Log lines reach the tests through a Qt message handler that
 * appends to one global list. A LogCapture therefore has to be alive around the call, and its
 * lines must be read before another capture empties that list.
 */
#include "app/AppDelegate.h"
#include "diagnostics/DiagnosticRuns.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace furrowkin {
namespace {

// A Qt message handler is a plain function pointer and carries no state of its own, so the lines
// gather at namespace scope, shared by each capture.
QStringList g_messages;

void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    g_messages << message;
}

/// Collects every log line written while it lives.
class LogCapture {
public:
    // Installing a handler returns the one it replaces, which the destructor puts back.
    LogCapture() : m_previous(qInstallMessageHandler(collect)) { g_messages.clear(); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    const QStringList& lines() const { return g_messages; }

private:
    QtMessageHandler m_previous;
};

// A file that cannot be opened reads as empty, so it looks the same as an empty file.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(WriteJsonTest, KeysAreSortedAtEveryLevelAndTheFileIsReplaced) {
    QTemporaryDir dir;
    const QString path = dir.filePath("result.json");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // Writing the short result over this text without truncating would leave its tail behind
        // and break the byte comparison below.
        old.write("an older and much longer content that must disappear entirely");
    }
    // The object keys are out of order on purpose of the check: only they get sorted, while the
    // array keeps "b" before "a".
    nlohmann::json object = {
        {"status", "PASS"}, {"editing", {{"zeta", 1}, {"alpha", true}}}, {"list", {"b", "a"}}};
    LogCapture log;
    DiagnosticRuns::writeJSON(object, path);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(contents(path).toStdString(), "{\n"
                                            "  \"editing\": {\n"
                                            "    \"alpha\": true,\n"
                                            "    \"zeta\": 1\n"
                                            "  },\n"
                                            "  \"list\": [\n"
                                            "    \"b\",\n"
                                            "    \"a\"\n"
                                            "  ],\n"
                                            "  \"status\": \"PASS\"\n"
                                            "}\n");
}

TEST(WriteJsonTest, FailureIsLoggedOnceAndLeavesExistingContent) {
    QTemporaryDir dir;
    const QString existing = dir.filePath("kept.json");
    {
        QFile old(existing);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("{}\n");
    }
    struct Case {
        const char* name;
        QString path;
        nlohmann::json object;
    };
    // One case fails on opening the file, the other on turning the object into text.
    const Case cases[] = {
        {"missing folder", dir.filePath("missing/result.json"), {{"status", "PASS"}}},
        // Text that is not UTF-8 cannot be serialised; the old file stays as it was.
        {"unserialisable", existing, {{"label", std::string("\xff\xfe")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        DiagnosticRuns::writeJSON(c.object, c.path);
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().front().startsWith("Result write failed: "));
        // A longer line than the bare prefix means that some reason follows it.
        EXPECT_GT(log.lines().front().size(), QString("Result write failed: ").size());
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("missing/result.json")));
    EXPECT_EQ(contents(existing), QByteArray("{}\n"));
}

} // namespace
} // namespace furrowkin
