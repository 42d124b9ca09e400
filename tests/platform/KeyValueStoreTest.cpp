#include "platform/core/KeyValueStore.h"

#include "SmallDisk.h"
#include "TempConfigHome.h"
#include "support/LogCapture.h"

#include <QString>
#include <QStringList>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace furrowkin {
namespace {

using testing::readFile;
using testing::TempConfigHome;
namespace fs = std::filesystem;

using LogLines = testing::LogCapture;

/// The log lines collected so far, one a line.
std::string joined() {
    return LogLines::lines().join('\n').toStdString();
}

class KeyValueStoreTest : public ::testing::Test {
protected:
    TempConfigHome home;
};

TEST_F(KeyValueStoreTest, ValuesSurviveAReopenAndKeepTheirType) {
    // Bytes that INI files treat specially: NUL, line breaks, '@', quotes, '=' and ';'.
    const Bytes binary("a\0b\n\r@\"=;\\\xff", 12);
    {
        auto store = openSuite("values");
        ASSERT_NE(store, nullptr);
        // The length 12 counts the literal's 11 characters and its closing NUL, so the blob also
        // ends in a NUL; without the length it would stop at the first NUL, after "a".
        EXPECT_TRUE(store->setBlob("blob", binary));
        EXPECT_TRUE(store->setBlob("empty", Bytes()));
        EXPECT_TRUE(store->setText("text", "已赚 @ByteArray(x)"));
        EXPECT_TRUE(store->setText("marker", "@ByteArray(looks like a blob)"));
        EXPECT_TRUE(store->setBool("flag", true));
    }
    // The second round reads what the first left behind, so a store that damaged values merely by
    // being opened and closed would be caught.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "reopened" : "reopened again");
        auto store = openSuite("values");
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->blob("blob"), binary);
        // An empty blob is a stored value: the comparison with Bytes() fails if blob() returns
        // nullopt, the answer for a missing key.
        EXPECT_EQ(store->blob("empty"), Bytes());
        EXPECT_EQ(store->text("text"), "已赚 @ByteArray(x)");
        // A text that merely looks like a blob stays a text.
        EXPECT_EQ(store->text("marker"), "@ByteArray(looks like a blob)");
        EXPECT_EQ(store->blob("marker"), std::nullopt);
        // Blobs are not texts and texts or booleans are not blobs.
        EXPECT_EQ(store->text("blob"), std::nullopt);
        EXPECT_EQ(store->blob("text"), std::nullopt);
        EXPECT_EQ(store->blob("flag"), std::nullopt);
        EXPECT_TRUE(store->contains("flag"));
        EXPECT_FALSE(store->contains("missing"));
        EXPECT_EQ(store->blob("missing"), std::nullopt);
        EXPECT_EQ(store->text("missing"), std::nullopt);
    }
}

TEST_F(KeyValueStoreTest, AnyKeySurvivesAReopen) {
    // These keys could collide with the file's syntax: slashes, one key being the prefix of
    // another, separators, quotes, backslashes, and parts that look like percent escapes. General
    // is also the section header of the standard file.
    const std::string keys[] = {"a/b",     "a/b/c", "with space", "百分%25", "k=v;x", "\\back",
                                "General", "@at",   "x,y",        "\"q\"",   "%UABCD"};
    {
        auto store = openSuite("keys");
        ASSERT_NE(store, nullptr);
        for (const std::string& key : keys)
            ASSERT_TRUE(store->setText(key, "value of " + key)) << key;
    }
    auto reopened = openSuite("keys");
    for (const std::string& key : keys)
        EXPECT_EQ(reopened->text(key), "value of " + key) << key;
}

TEST_F(KeyValueStoreTest, ALinkedStoreFileStaysLinked) {
    const fs::path real = home.path() / "dotfiles" / "furrowkin.conf";
    testing::writeFile(real, "");
    fs::create_directories(home.standardFile().parent_path());
    fs::create_symlink(real, home.standardFile());
    ASSERT_TRUE(openStandardStore()->setBlob("k", "v"));
    EXPECT_TRUE(fs::is_symlink(home.standardFile()));
    EXPECT_NE(readFile(real).find("@ByteArray(v)"), std::string::npos);
    EXPECT_EQ(openStandardStore()->blob("k"), "v");
}

TEST_F(KeyValueStoreTest, RemoveTakesTheKeyOffTheDisk) {
    auto store = openSuite("remove");
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->setBlob("keep", "1"));
    ASSERT_TRUE(store->setBlob("drop", "2"));
    EXPECT_TRUE(store->remove("drop"));
    EXPECT_TRUE(store->remove("never-there"));
    EXPECT_FALSE(store->contains("drop"));
    // The file is read before synchronize() is called, so remove() itself must have written it.
    EXPECT_EQ(readFile(home.suiteFile("remove")).find("drop"), std::string::npos);
    EXPECT_TRUE(store->synchronize());
    EXPECT_EQ(openSuite("remove")->blob("keep"), "1");
    EXPECT_FALSE(openSuite("remove")->contains("drop"));
}

TEST_F(KeyValueStoreTest, FilesLiveUnderTheConfigHome) {
    auto standard = openStandardStore();
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->suiteName(), "");
    EXPECT_EQ(fs::path(standard->filePath()), home.standardFile());
    auto suite = openSuite("com.plotbench.tests.A-1_b");
    ASSERT_NE(suite, nullptr);
    EXPECT_EQ(suite->suiteName(), "com.plotbench.tests.A-1_b");
    EXPECT_EQ(fs::path(suite->filePath()), home.suiteFile("com.plotbench.tests.A-1_b"));
    EXPECT_EQ(fs::path(suitesDirectory()), home.suitesDir());
    ASSERT_TRUE(standard->setText("k", "v"));
    EXPECT_TRUE(fs::is_regular_file(home.standardFile()));
}

TEST_F(KeyValueStoreTest, RemovingASuiteDeletesItsFileAndItsValues) {
    {
        auto store = openSuite("doomed");
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(store->setBlob("k", "v"));
    }
    ASSERT_TRUE(fs::exists(home.suiteFile("doomed")));
    EXPECT_TRUE(removeSuite("doomed"));
    EXPECT_FALSE(fs::exists(home.suiteFile("doomed")));
    EXPECT_FALSE(fs::exists(home.suiteFile("doomed").string() + ".lock"));
    // The process must not serve the deleted values from a cache.
    auto reopened = openSuite("doomed");
    ASSERT_NE(reopened, nullptr);
    EXPECT_FALSE(reopened->contains("k"));
    // Closing the store must not write the empty suite back; looking up a key and dropping the
    // store leaves no file.
    reopened.reset();
    EXPECT_FALSE(fs::exists(home.suiteFile("doomed")));
    // Removing a suite that does not exist is no failure.
    EXPECT_TRUE(removeSuite("never-created"));
}

TEST_F(KeyValueStoreTest, SuiteNamesMustBePlainFileNames) {
    // The limit is 200 characters: 201 is refused here and 200 accepted below.
    const std::string tooLong(201, 'a');
    for (const std::string& name :
         {std::string(), std::string(".hidden"), std::string("a/b"), std::string(".."),
          std::string("../escape"), std::string("a b"), std::string("ü"), std::string("a\\b"),
          std::string("a\0b", 3), tooLong}) {
        // The three functions must agree on a bad name. The entry with an embedded NUL is built
        // with an explicit length of 3, since otherwise it would shrink to "a" and not test the
        // NUL.
        SCOPED_TRACE(name);
        EXPECT_FALSE(isValidSuiteName(name));
        EXPECT_EQ(openSuite(name), nullptr);
        EXPECT_FALSE(removeSuite(name));
    }
    EXPECT_TRUE(isValidSuiteName("com.plotbench.tests.0F8E-aa_b"));
    EXPECT_TRUE(isValidSuiteName(std::string(200, 'a')));
    // Nothing was created outside the suites folder.
    EXPECT_FALSE(fs::exists(home.path() / "plotbench" / "escape.conf"));
}

/// Replaces the suites folder by a regular file for the life of the object, so every
/// write into it fails (even as root), and puts the folder back afterwards.
class BrokenSuitesFolder {
public:
    // The suites folder must already exist, or the rename throws. With a regular file in its
    // place, opening a path below it fails because a parent is not a directory, which no privilege
    // overrides.
    explicit BrokenSuitesFolder(const TempConfigHome& home)
        : m_folder(home.suitesDir()), m_saved(home.suitesDir().string() + ".saved") {
        fs::rename(m_folder, m_saved);
        testing::writeFile(m_folder, "not a folder");
    }
    ~BrokenSuitesFolder() {
        // The file has to go first: a folder cannot be renamed over a regular file.
        fs::remove(m_folder);
        fs::rename(m_saved, m_folder);
    }

private:
    fs::path m_folder;
    fs::path m_saved;
};

TEST_F(KeyValueStoreTest, AFailedWriteIsReportedAndLeavesTheOldValue) {
    auto store = openSuite("failing");
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->setBlob("blob", "old"));
    ASSERT_TRUE(store->setText("text", "old"));
    ASSERT_TRUE(store->setBool("flag", true));
    const std::string before = readFile(home.suiteFile("failing"));
    {
        // The writes above have created the suites folder, which BrokenSuitesFolder needs. The
        // inner scope ends its life, and so puts the folder back, before the file is read and
        // reopened below.
        BrokenSuitesFolder broken(home);
        EXPECT_FALSE(store->setBlob("blob", "new"));
        EXPECT_FALSE(store->setBlob("fresh", "new"));
        EXPECT_FALSE(store->setText("text", "new"));
        EXPECT_FALSE(store->setBool("flag", false));
        EXPECT_FALSE(store->remove("blob"));
        EXPECT_FALSE(store->synchronize());
        // Memory matches the disk: the unsaved values never read back.
        EXPECT_EQ(store->blob("blob"), "old");
        EXPECT_FALSE(store->contains("fresh"));
        EXPECT_EQ(store->text("text"), "old");
        // A boolean reads back as the text "true", so this shows that the failed change to false
        // did not stay in memory.
        EXPECT_EQ(store->text("flag"), "true");
    }
    EXPECT_EQ(readFile(home.suiteFile("failing")), before);
    auto reopened = openSuite("failing");
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->blob("blob"), "old");
    EXPECT_FALSE(reopened->contains("fresh"));
    // Once the disk is writable again, writes count again.
    EXPECT_TRUE(store->setBlob("blob", "new"));
    EXPECT_NE(readFile(home.suiteFile("failing")).find("@ByteArray(new)"), std::string::npos);
    EXPECT_EQ(openSuite("failing")->blob("blob"), "new");
}

TEST_F(KeyValueStoreTest, AFileFarLargerThanAnyRecordIsNotReadAndIsKeptAsideBeforeTheFirstWrite) {
    // A readable record among a great many small keys: 40 MB.
    std::string big = "[General]\nsalarySettingsV1=@ByteArray({\"dayWage\":350})\n";
    for (int i = 0; big.size() < (40u << 20); ++i)
        big += "k" + std::to_string(i) + "=v\n";
    testing::writeFile(home.standardFile(), big);

    auto store = openStandardStore();
    EXPECT_FALSE(store->contains("salarySettingsV1"));
    EXPECT_FALSE(store->blob("salarySettingsV1"));

    ASSERT_TRUE(store->setText("petStyle", "fishing"));
    const fs::path aside = home.standardFile().native() + ".too-large";
    EXPECT_EQ(readFile(aside), big);
    EXPECT_EQ(readFile(home.standardFile()), "[General]\npetStyle=\"fishing\"\n");
    EXPECT_EQ(openStandardStore()->text("petStyle"), "fishing");

    // A second file too large to read is kept beside the first, never over it, and
    // only once however often its writes fail.
    testing::writeFile(home.standardFile(), big + "more=1\n");
    auto again = openStandardStore();
    {
        LogLines log;
        ASSERT_EQ(::chmod(home.standardFile().c_str(), 0444), 0);
        EXPECT_FALSE(again->setText("petStyle", "farm"));
        EXPECT_FALSE(again->setText("petStyle", "farm"));
        ASSERT_EQ(::chmod(home.standardFile().c_str(), 0644), 0);
        ASSERT_TRUE(again->setText("petStyle", "farm"));
        // The message names the file actually kept, once.
        EXPECT_EQ(log.lines().filter(QStringLiteral("另存为")),
                  QStringList(QStringLiteral("furrowkin：过大的设置文件已原样另存为 ") +
                              QString::fromStdString(aside.native() + ".2")))
            << joined();
    }
    EXPECT_FALSE(fs::exists(aside.native() + ".3"));
    EXPECT_EQ(readFile(aside), big);
    EXPECT_EQ(readFile(aside.native() + ".2"), big + "more=1\n");
}

TEST_F(KeyValueStoreTest, ATooLargeFileOnAnotherFileSystemIsKeptAsideByACopy) {
    // The settings file is a link to a file on another file system, where no hard link
    // from the settings folder can reach.
    testing::SmallDisk other(home.path() / "elsewhere", testing::SmallDisk::Kind::tmpfs, "8m");
    FURROWKIN_REQUIRE_MOUNTED(other);
    std::string big = "[General]\n";
    for (int i = 0; big.size() < (2u << 20); ++i)
        big += "k" + std::to_string(i) + "=v\n";
    const fs::path real = home.path() / "elsewhere" / "furrowkin.conf";
    testing::writeFile(real, big);
    fs::create_directories(home.standardFile().parent_path());
    fs::create_symlink(real, home.standardFile());

    LogLines log;
    auto store = openStandardStore();
    // Writes that fail after the copy is made keep it once, not once per attempt.
    ASSERT_EQ(::chmod(real.c_str(), 0444), 0);
    EXPECT_FALSE(store->setText("petStyle", "fishing"));
    EXPECT_FALSE(store->setText("petStyle", "fishing"));
    ASSERT_EQ(::chmod(real.c_str(), 0644), 0);
    ASSERT_TRUE(store->setText("petStyle", "fishing")) << joined();
    const fs::path aside = home.standardFile().native() + ".too-large";
    EXPECT_FALSE(fs::exists(aside.native() + ".2"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(aside)));
    EXPECT_EQ(readFile(aside), big);
    EXPECT_EQ(log.lines().filter(QStringLiteral("另存为")),
              QStringList(QStringLiteral("furrowkin：过大的设置文件已原样另存为 ") +
                          QString::fromStdString(aside.native())))
        << joined();
    // The link stays a link, its target holds the new file, and no copy is left half made.
    EXPECT_TRUE(fs::is_symlink(home.standardFile()));
    EXPECT_EQ(readFile(real), "[General]\npetStyle=\"fishing\"\n");
    for (const auto& entry : fs::directory_iterator(home.standardFile().parent_path()))
        EXPECT_FALSE(entry.path().filename().native().ends_with(".tmp")) << entry.path();
    // And the next write is an ordinary one.
    EXPECT_TRUE(store->setText("petStyle", "farm"));
    EXPECT_FALSE(fs::exists(aside.native() + ".2"));
}

TEST_F(KeyValueStoreTest, ASettingsFileMadeReadOnlyIsKeptAndTheWriteRefused) {
    ASSERT_TRUE(openStandardStore()->setText("petStyle", "farm"));
    ASSERT_EQ(::chmod(home.standardFile().c_str(), 0444), 0);
    const std::string before = readFile(home.standardFile());
    // The store is opened after the mode change: reading a 0444 file still works, and just the
    // write is refused.
    auto store = openStandardStore();
    EXPECT_FALSE(store->setText("petStyle", "fishing"));
    EXPECT_EQ(store->text("petStyle"), "farm");
    EXPECT_EQ(readFile(home.standardFile()), before);
    EXPECT_EQ(fs::status(home.standardFile()).permissions(), fs::perms(0444));
}

} // namespace
} // namespace furrowkin
