// SPDX-License-Identifier: MIT
// The user-defaults store: the application's settings as typed values under free-form
// keys (keys may hold "/" and spaces: per-notebook keys are made from folder paths,
// "FOLDER: /home/ann/Notes"). Two domains: the registration domain, filled at start-up
// by every pane's `registerDefaults` and never saved, and the user's values, saved as
// one JSON object in the defaults file. A read answers the user's value, else the
// registered one.
//
// Values are JSON values; data (bytes) is held as a JSON binary value and saved as
// {"$data": "<base64>"}. Saving is atomic (see atomicSave); with a save queue the
// writes of a burst of changes fold into one, otherwise each change saves at once.
//
// Every key has its change callbacks: they run once for each change of the key's
// effective value (setting the value it already has is no change), on the thread that
// made it, after the store's lock is released (a callback may read or write).
// Thread-safe.
#pragma once

#include "platform/status.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class SerialQueue;

class UserDefaults {
public:
    using Value = nlohmann::json;
    using Bytes = std::vector<uint8_t>;
    using ChangeCallback = std::function<void(const std::string& key)>;

    // Ends its callback's registration when it goes (safe after the store is gone).
    class Observation {
    public:
        Observation() = default;
        Observation(Observation&&) noexcept = default;
        Observation& operator=(Observation&& other) noexcept;
        ~Observation();
        void reset();

    private:
        friend class UserDefaults;
        struct Registration;
        std::shared_ptr<Registration> registration_;
    };

    // Reads `file` when it exists. A damaged file is moved aside to "<file>.damaged"
    // (so the next save cannot destroy what the user may still want) and the store
    // starts empty; loadStatus() tells what happened. An empty path keeps the values
    // in memory only. `saveQueue`, when given, must outlive the store.
    explicit UserDefaults(std::filesystem::path file, SerialQueue* saveQueue = nullptr);
    ~UserDefaults(); // saves what is not saved yet
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const Status& loadStatus() const { return loadStatus_; }
    const std::filesystem::path& file() const;

    // Adds to the registration domain (a JSON object; later calls add and replace keys).
    void registerDefaults(const Value& dictionary);

    // The effective value: the user's, else the registered one.
    std::optional<Value> objectForKey(std::string_view key) const;
    // Booleans as the platform coerces them: a number is true when not zero; a string
    // when it starts with "Y", "y", "T" or "t" or reads as a non-zero integer.
    bool boolForKey(std::string_view key) const;
    // Numbers truncated; true is 1; a string read as a leading number; else 0.
    int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    // A string, or a number written out ("12", "1.5"); nullopt otherwise.
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<Bytes> dataForKey(std::string_view key) const;
    std::optional<Value> arrayForKey(std::string_view key) const;
    std::optional<Value> dictionaryForKey(std::string_view key) const;

    // Setting null removes the user's value.
    void setObject(std::string_view key, Value value);
    void setBool(std::string_view key, bool value) { setObject(key, Value(value)); }
    void setInteger(std::string_view key, int64_t value) { setObject(key, Value(value)); }
    void setDouble(std::string_view key, double value) { setObject(key, Value(value)); }
    void setString(std::string_view key, std::string_view value) { setObject(key, Value(std::string(value))); }
    void setData(std::string_view key, const Bytes& value) { setObject(key, Value::binary(value)); }
    // Removes the user's value: reads fall back to the registered value.
    void removeObjectForKey(std::string_view key);

    // The user's values only, as stored (the preferences export writes these).
    Value persistentDomain() const;
    Value registeredDomain() const;

    Observation observe(std::string key, ChangeCallback callback);

    // Writes pending changes now (also waits for a queued save); reports a failed write.
    Status synchronize();
    // The last save's outcome.
    Status lastSaveStatus() const;

    struct State; // opaque, shared with observations and queued saves

private:
    std::shared_ptr<State> state_;
    Status loadStatus_;
};

// The JSON text of the defaults file for a set of user values, and back. Data values
// become {"$data": "<base64>"}.
std::string userDefaultsFileText(const UserDefaults::Value& values);
Result<UserDefaults::Value> userDefaultsFromFileText(std::string_view text);

} // namespace platform
