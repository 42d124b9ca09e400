/*
 * Checks how a salary record is turned into JSON and back, how it is loaded and saved through a
 * key-value store, and how a session on top of that store follows it. The first two tests work on
 * bytes alone. The fixture tests open stores below a TempConfigHome and look at three views of the
 * same state: the session, the store and the bytes of the file. A save that is refused or fails
 * must leave all three as they were. The scene style, kept in the same kind of store, is checked
 * for the same restraint when it is read.
 */
#include "TempConfigHome.h"
#include "model/SalarySession.h"
#include "model/SalarySettings.h"
#include "model/SceneStyle.h"
#include "platform/core/KeyValueStore.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace furrowkin {
namespace {

using testing::readFile;
using testing::TempConfigHome;
using testing::writeFile;
namespace fs = std::filesystem;

// Compared byte for byte, so the key order, the lack of spaces and the number format are all
// fixed: 350 has no fraction, 350.5 keeps its own.
TEST(SalaryJson, TheStoredFormIsCompactAndExact) {
    EXPECT_EQ(SalarySettings::default_.encode(),
              R"({"dayWage":350,"startMinute":600,"endMinute":1200})");
    EXPECT_EQ(SalarySettings({350.5, 540, 1020}).encode(),
              R"({"dayWage":350.5,"startMinute":540,"endMinute":1020})");
    EXPECT_EQ(SalarySettings({0.1, 0, 1439}).encode(),
              R"({"dayWage":0.1,"startMinute":0,"endMinute":1439})");
    // Not representable in JSON: no bytes at all.
    EXPECT_EQ(SalarySettings({NAN, 600, 1200}).encode(), "");
    // Wages that are hard to carry through text: one close to zero, one near the top of the double
    // range, and decimals such as 0.29 with no exact binary form. Each must come back equal, so
    // encode() has to write enough digits.
    for (double wage : {123456.78, 1e-300, 1.7976931348623157e306, 0.29, 99999999.99}) {
        const SalarySettings record{wage, 1, 2};
        EXPECT_EQ(SalarySettings::decode(record.encode()), record) << record.encode();
    }
}

// The first four rows show what is tolerated: another key order, an exponent in the wage, unknown
// keys and outer spaces. The rows after them must each give no record, since one bad field spoils
// the whole.
TEST(SalaryJson, ReadingIsStrict) {
    struct Case {
        std::string bytes;
        // Whether decodedValid() must give a record for these bytes.
        bool present;
    };
    // Balanced brackets, 100000 deep: a parser that calls itself for each level could run out of
    // stack here instead of refusing.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Minutes have to be written as integers, so 600.0 and 12e2 are refused while the wage may be
    // 3.5e2. The start must lie before the end and 1439 is the last minute, so 600 to 600 and 1440
    // both fail. The number -18446744073709551616 is -2^64: a conversion that wraps would turn it
    // into 0, a valid start.
    const Case cases[] = {
        {R"({"dayWage":350,"startMinute":600,"endMinute":1200})", true},
        {R"({"endMinute":1200,"dayWage":350.5,"startMinute":600})", true},
        {R"({"dayWage":3.5e2,"startMinute":600,"endMinute":1200,"extra":[1,{"x":null}]})", true},
        {R"( {"dayWage":350,"startMinute":600,"endMinute":1200} )", true},
        {"bad", false},
        {"", false},
        {deep, false},
        {R"([350,600,1200])", false},
        {R"("{\"dayWage\":350}")", false},
        {R"({"dayWage":350,"startMinute":600,"endMinute":1200}x)", false},
        {R"({"dayWage":350,"startMinute":600,"endMinute":1200)", false},
        {R"({"startMinute":600,"endMinute":1200})", false},
        {R"({"dayWage":350,"endMinute":1200})", false},
        {R"({"dayWage":350,"startMinute":600})", false},
        {R"({"daywage":350,"startMinute":600,"endMinute":1200})", false},
        {R"({"dayWage":"350","startMinute":600,"endMinute":1200})", false},
        {R"({"dayWage":true,"startMinute":600,"endMinute":1200})", false},
        {R"({"dayWage":null,"startMinute":600,"endMinute":1200})", false},
        {R"({"dayWage":350,"startMinute":600.0,"endMinute":1200})", false},
        {R"({"dayWage":350,"startMinute":600,"endMinute":12e2})", false},
        {R"({"dayWage":350,"startMinute":"600","endMinute":1200})", false},
        {R"({"dayWage":350,"startMinute":600,"endMinute":18446744073709551615})", false},
        {R"({"dayWage":350,"startMinute":-18446744073709551616,"endMinute":1200})", false},
        {R"({"dayWage":-1,"startMinute":600,"endMinute":1200})", false},
        {R"({"dayWage":350,"startMinute":600,"endMinute":600})", false},
        {R"({"dayWage":350,"startMinute":-1,"endMinute":600})", false},
        {R"({"dayWage":350,"startMinute":600,"endMinute":1440})", false},
        {R"({"dayWage":1e309,"startMinute":600,"endMinute":1200})", false},
        {R"({"dayWage":NaN,"startMinute":600,"endMinute":1200})", false},
        {"{\"dayWage\":350,\"startMinute\":600,\"endMinute\":1200,\"s\":\"\xff\"}", false},
    };
    for (const Case& c : cases) {
        // Cut to 80 characters because the nested row alone is 200000 long.
        SCOPED_TRACE(c.bytes.substr(0, 80));
        const auto decoded = SalarySettings::decodedValid(c.bytes);
        EXPECT_EQ(decoded.has_value(), c.present);
        // restored() must agree with decodedValid() on each row, with the default record in place
        // of nothing.
        EXPECT_EQ(SalarySettings::restored(c.bytes), decoded.value_or(SalarySettings::default_));
    }
    EXPECT_EQ(SalarySettings::decodedValid(std::nullopt), std::nullopt);
    // The shortest span allowed, starting at the lowest minute: 0 to 1.
    EXPECT_EQ(
        SalarySettings::decodedValid(Bytes(R"({"dayWage":350.5,"startMinute":0,"endMinute":1})")),
        SalarySettings({350.5, 0, 1}));
}

class SalaryStore : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no test sees another's home object. As a
    // member it also outlives the stores opened in the test bodies.
    TempConfigHome home;
};

TEST_F(SalaryStore, SavesOnlyValidRecordsAndReadsOnlyBlobs) {
    auto store = openSuite("salary");
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(SalarySettings::loadValid(*store), std::nullopt);
    EXPECT_EQ(SalarySettings::load(*store), SalarySettings::default_);

    // The negative wage is turned down before anything is stored: the key does not even exist
    // afterwards.
    EXPECT_FALSE(SalarySettings({-1, 600, 1200}).save(*store));
    EXPECT_FALSE(store->contains(SalarySettings::key));

    ASSERT_TRUE(SalarySettings::default_.save(*store));
    EXPECT_EQ(store->blob(SalarySettings::key),
              R"({"dayWage":350,"startMinute":600,"endMinute":1200})");
    // An end equal to the start is invalid. The refused save must not disturb the record stored
    // just before it, which the next line reads through a newly requested store.
    EXPECT_FALSE(SalarySettings({350, 600, 600}).save(*store));
    EXPECT_EQ(SalarySettings::loadValid(*openSuite("salary")), SalarySettings::default_);

    // The same JSON as a text value is not a stored record.
    ASSERT_TRUE(store->setText(SalarySettings::key,
                               R"({"dayWage":800,"startMinute":540,"endMinute":1020})"));
    // The text has replaced the blob under this key, so the earlier record is gone as well and
    // load() gives the default, not the 800 in the text.
    EXPECT_EQ(SalarySettings::loadValid(*store), std::nullopt);
    EXPECT_EQ(SalarySettings::load(*store), SalarySettings::default_);
    EXPECT_FALSE(SalarySession(store).settings().has_value());
}

TEST_F(SalaryStore, DamagedFilesReadAsNoConfigurationAndStayUntouched) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(5);
    std::string binary(64 * 1024, '\0');
    for (char& c : binary)
        c = static_cast<char>(random());
    // Grows past 10 MiB with one line that combines a cut-off blob, a section header in the wrong
    // place, control characters and a broken escape.
    std::string huge;
    while (huge.size() < 10 * 1024 * 1024)
        huge += "salarySettingsV1=@ByteArray({\"dayWage\":35[General]\n\x01\x02=;@@\\x\"\n";
    // The form the store itself writes.
    const std::string valid = "[General]\nsalarySettingsV1=\"@ByteArray({\\\"dayWage\\\":800,"
                              "\\\"startMinute\\\":540,\\\"endMinute\\\":1020})\"\n";
    struct Case {
        const char* name;
        std::string contents;
    };
    // The well-formed text ends in a brace, a parenthesis, a quote and a newline. Dropping four
    // characters and adding the newline again leaves a blob that is never closed. The last row
    // swaps the types: a text where the record belongs and a blob where the style belongs.
    const Case cases[] = {
        {"garbage", "this is not an ini file\n=== ]][[ \\\n"},
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"truncated-blob", valid.substr(0, valid.size() - 4) + "\n"},
        {"binary", binary},
        {"huge", huge},
        {"text-value", "[General]\nsalarySettingsV1=bad\npetStyle=@ByteArray(fishing)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = home.suiteFile(c.name);
        writeFile(file, c.contents);
        {
            // The store lives in this inner block so that it is destroyed before the file is
            // compared. A write made on closing would be noticed too.
            auto store = openSuite(c.name);
            ASSERT_NE(store, nullptr);
            EXPECT_EQ(SalarySettings::loadValid(*store), std::nullopt);
            EXPECT_EQ(SalarySettings::load(*store), SalarySettings::default_);
            EXPECT_FALSE(SalarySession(store).settings().has_value());
            EXPECT_EQ(sceneStyle::load(*store), SceneStyle::farm);
        }
        // Compared inside EXPECT_TRUE so that a failure does not print 10 MiB of contents.
        EXPECT_TRUE(readFile(file) == c.contents) << "the file was changed by reading";
    }
    // The well-formed file is read, which shows the damaged ones were read too.
    writeFile(home.suiteFile("valid"), valid);
    EXPECT_EQ(SalarySession(openSuite("valid")).settings(), SalarySettings({800, 540, 1020}));
    EXPECT_EQ(readFile(home.suiteFile("valid")), valid);
}

TEST_F(SalaryStore, ASessionAdoptsOnlyWhatTheStoreReadsBack) {
    auto store = openSuite("session");
    ASSERT_NE(store, nullptr);
    SalarySession session(store);
    EXPECT_FALSE(session.settings().has_value());
    EXPECT_FALSE(session.save({NAN, 600, 1200}));
    // Start and end are the wrong way round; like the NAN wage above, this must leave no key in
    // the store.
    EXPECT_FALSE(session.save({350, 1200, 600}));
    EXPECT_FALSE(store->contains(SalarySettings::key));

    const SalarySettings first{800, 540, 1020};
    EXPECT_TRUE(session.save(first));
    EXPECT_EQ(session.settings(), first);
    // Each field at its lowest allowed value: a wage of zero is valid, although -1 is not.
    const SalarySettings second{0, 0, 1};
    EXPECT_TRUE(session.save(second));
    EXPECT_EQ(session.settings(), second);
    EXPECT_EQ(SalarySession(openSuite("session")).settings(), second);
    // The session hands out the very store it was given, not another one for the same file.
    EXPECT_EQ(session.defaults(), store);
}

TEST_F(SalaryStore, ASaveThatDoesNotReachTheDiskDoesNotCount) {
    const SalarySettings saved{800, 540, 1020};
    const SalarySettings unsaved{900, 540, 1020};
    auto store = openSuite("unwritable");
    ASSERT_NE(store, nullptr);
    SalarySession session(store);
    ASSERT_TRUE(session.save(saved));
    const fs::path file = home.suiteFile("unwritable");
    // Taken after the good save and before the folder is moved, as the reference for the end of
    // the test.
    const std::string before = readFile(file);

    // The folder of the file becomes a regular file: no write can succeed, even as root.
    const fs::path folder = home.suitesDir();
    // The suffix is added to the text of the path, so the new name lies beside the folder and not
    // inside it.
    const fs::path moved = folder.string() + ".moved";
    fs::rename(folder, moved);
    writeFile(folder, "a file where the folder was");

    // The wage of 900 must not show up anywhere: the session and the store both go on reporting
    // 800.
    EXPECT_FALSE(session.save(unsaved));
    EXPECT_EQ(session.settings(), saved);
    EXPECT_EQ(SalarySettings::loadValid(*store), saved);
    // Saving the record that is already stored still fails while the disk refuses it.
    EXPECT_FALSE(session.save(saved));

    // The file in the way has to go first, because a folder cannot be renamed over a regular file.
    fs::remove(folder);
    fs::rename(moved, folder);
    EXPECT_EQ(readFile(file), before);
    // The same store object is asked again now that the disk works, to show that it did not hold
    // on to the failed record.
    EXPECT_EQ(SalarySettings::loadValid(*store), saved);
    EXPECT_EQ(SalarySettings::loadValid(*openSuite("unwritable")), saved);
    EXPECT_EQ(SalarySession(openSuite("unwritable")).settings(), saved);
}

TEST_F(SalaryStore, AFirstSaveThatCannotBeWrittenLeavesNoConfiguration) {
    // The standard store's folder is a regular file from the start.
    writeFile(home.path() / "plotbench", "not a folder");
    // Opening succeeds even though the folder cannot be used; the failure shows only when
    // something is saved.
    auto store = openStandardStore();
    ASSERT_NE(store, nullptr);
    SalarySession session(store);
    EXPECT_FALSE(session.save({800, 540, 1020}));
    EXPECT_FALSE(session.settings().has_value());
    EXPECT_EQ(SalarySettings::loadValid(*store), std::nullopt);
    EXPECT_EQ(SalarySettings::loadValid(*openStandardStore()), std::nullopt);
    // The file in the way is the user's, so the failed save must neither replace nor remove it.
    EXPECT_EQ(readFile(home.path() / "plotbench"), "not a folder");
}

TEST_F(SalaryStore, LoadingTheSceneStyleNeverWrites) {
    auto store = openSuite("style");
    ASSERT_NE(store, nullptr);
    struct Case {
        const char* text;
        SceneStyle expected;
    };
    // The match is exact: a capital letter, a leading space or a trailing newline is enough to
    // fall back to farm.
    const Case cases[] = {
        {"fishing", SceneStyle::fishing}, {"farm", SceneStyle::farm},
        {"Fishing", SceneStyle::farm},    {" fishing", SceneStyle::farm},
        {"fishing\n", SceneStyle::farm},  {"mining", SceneStyle::farm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(store->setText(sceneStyle::storeKey, c.text));
        // Read after setText(), which does write, so that only the two loads lie between this and
        // the comparison below.
        const std::string before = readFile(home.suiteFile("style"));
        EXPECT_EQ(sceneStyle::load(*store), c.expected);
        EXPECT_EQ(sceneStyle::load(*openSuite("style")), c.expected);
        EXPECT_EQ(readFile(home.suiteFile("style")), before);
    }
    // Only a text counts: a blob under the key restores as farm and stays as it is.
    ASSERT_TRUE(store->setBlob(sceneStyle::storeKey, "fishing"));
    EXPECT_EQ(sceneStyle::load(*store), SceneStyle::farm);
    EXPECT_EQ(store->blob(sceneStyle::storeKey), "fishing");
    EXPECT_EQ(sceneStyle::fromRawValue("fishing"), SceneStyle::fishing);
    // Here an unknown name gives nothing; the fallback to farm belongs to load().
    EXPECT_EQ(sceneStyle::fromRawValue("FARM"), std::nullopt);
    EXPECT_EQ(sceneStyle::rawValue(SceneStyle::fishing), "fishing");
}

} // namespace
} // namespace furrowkin
