#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace furrowkin {

/// Raw bytes of a stored blob.
using Bytes = std::string;

/// A persistent key-value store: the user's standard preferences or a named suite.
///
/// Every write is synchronised to disk at once. A write that did not reach the
/// disk is undone in memory as well and reported as false, so a read after a
/// failed write sees what the disk holds, never the unsaved value.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;

    /// The blob stored under the key; a value of any other type reads as absent.
    virtual std::optional<Bytes> blob(std::string_view key) const = 0;
    /// The text stored under the key; a blob or an absent key reads as absent.
    virtual std::optional<std::string> text(std::string_view key) const = 0;
    /// Whether any value at all is stored under the key.
    virtual bool contains(std::string_view key) const = 0;

    /// Stores a blob under the key, replacing any value. False when it did not reach the disk.
    virtual bool setBlob(std::string_view key, const Bytes& value) = 0;
    /// Stores a text under the key, replacing any value. False when it did not reach the disk.
    virtual bool setText(std::string_view key, std::string_view value) = 0;
    /// Stores a boolean under the key. False when it did not reach the disk.
    virtual bool setBool(std::string_view key, bool value) = 0;
    /// Removes the key. False when the removal did not reach the disk.
    virtual bool remove(std::string_view key) = 0;

    /// Re-reads the file (every write has already reached the disk); false when the
    /// file cannot be written: its folder cannot be made or the path names something
    /// other than a regular file.
    virtual bool synchronize() = 0;

    /// The suite name, or the empty text for the standard store.
    virtual std::string suiteName() const = 0;
    /// The file that holds the store.
    virtual std::string filePath() const = 0;
};

/// The user's standard store: $XDG_CONFIG_HOME/plotbench/furrowkin.conf (the folders as
/// BaseDirectories resolves them, byte for byte). A path that names a FIFO, a device or a
/// folder is never opened: the store reads as empty and every write fails. A file that
/// cannot be read (any failed, short or overlapping read, tried twice) is logged once and
/// reads as empty, but is never written over; a file above 1 MiB is not read and is kept
/// aside as furrowkin.conf.too-large (or .too-large.2, ...) by the first write. Writes
/// from several processes are serialised by an flock on furrowkin.conf.lock beside the
/// file. Without any configuration folder every write fails.
std::shared_ptr<KeyValueStore> openStandardStore();

/// The file of the standard store, as openStandardStore() would name it, found without
/// opening or reading it; empty when neither XDG_CONFIG_HOME nor HOME (nor the account)
/// names a folder.
std::string standardStoreFile();

/// A named suite: $XDG_CONFIG_HOME/plotbench/suites/<name>.conf. The name must be a
/// plain file name (letters, digits, '.', '-', '_', not starting with '.');
/// otherwise, or when the suite's folder cannot be created or there is no configuration
/// folder, the result is null.
std::shared_ptr<KeyValueStore> openSuite(std::string_view name);

/// Removes a whole suite (its file and lock file). False for an invalid name or
/// when the file exists and cannot be removed. The suites folder and the
/// configuration folder go as well when openSuite() created them in this process and
/// they are empty now.
bool removeSuite(std::string_view name);

/// Whether a name is acceptable as a suite name.
bool isValidSuiteName(std::string_view name);

/// The folder that holds all suites.
std::string suitesDirectory();

} // namespace furrowkin
