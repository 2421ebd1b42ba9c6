// SPDX-License-Identifier: MIT
#include "platform/user_defaults.h"

#include "platform/base64.h"
#include "platform/file_operations.h"
#include "platform/serial_queue.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace platform {

namespace fs = std::filesystem;
using Value = UserDefaults::Value;

// One observer's entry, shared by the caller's Observation, the store's observer map and any
// notification round in progress. The link back to the state is weak, so an observation does not
// keep a store alive.
struct UserDefaults::Observation::Registration {
    std::weak_ptr<State> state;
    std::string key;
    ChangeCallback callback;
    // Read without the lock just before a callback is called, so an observer that was reset after
    // being collected is skipped. It has to be atomic for that.
    std::atomic<bool> active{true};
};

// Everything a store shares with its queued saves and observations, held by shared_ptr because
// these may outlast the store. The first mutex guards the values, observers and save bookkeeping.
// When both mutexes are needed, saveMutex is taken first; the opposite order could deadlock.
struct UserDefaults::State {
    mutable std::mutex mutex;
    fs::path file;
    // Not owned. When null, each change is written before the setter returns.
    SerialQueue* saveQueue = nullptr;
    Value user = Value::object();
    Value registered = Value::object();
    // The transparent comparison lets a string_view be looked up without building a string.
    std::multimap<std::string, std::shared_ptr<Observation::Registration>, std::less<>> observers;
    uint64_t generation = 0;      // changes of the user's values so far
    uint64_t savedGeneration = 0; // the generation on disk
    bool savePending = false;     // a save is queued and has not taken its snapshot

    std::mutex saveMutex; // one writer of the file at a time
    Status lastSave;
};

namespace {

constexpr std::string_view kDataKey = "$data";
// JSON has no byte type, so bytes become an object with one marked key: the single byte 7 is
// written as {"$data": "Bw=="}. Objects and arrays are rebuilt recursively, and other values pass
// through unchanged.
Value toFileForm(const Value& v) {
    if (v.is_binary()) return Value{{kDataKey, base64Encode(v.get_binary())}};
    if (v.is_object()) {
        Value out = Value::object();
        for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = toFileForm(it.value());
        return out;
    }
    if (v.is_array()) {
        Value out = Value::array();
        for (const auto& item : v) out.push_back(toFileForm(item));
        return out;
    }
    return v;
}

Value fromFileForm(const Value& v) {
    if (v.is_object()) {
        // The object must hold the marker and nothing else; with a second key beside it, it stays
        // an ordinary object.
        if (v.size() == 1 && v.contains(kDataKey) && v[kDataKey].is_string()) {
            // Text that does not decode falls through, and the object is kept as it was read.
            if (auto bytes = base64Decode(v[kDataKey].get_ref<const std::string&>())) return Value::binary(*bytes);
        }
        Value out = Value::object();
        for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = fromFileForm(it.value());
        return out;
    }
    if (v.is_array()) {
        Value out = Value::array();
        for (const auto& item : v) out.push_back(fromFileForm(item));
        return out;
    }
    return v;
}

// The user's value wins over the registered one, even when it is false or 0. The caller must hold
// the state's mutex; the result is a copy and stays valid after unlocking.
std::optional<Value> effective(const UserDefaults::State& s, std::string_view key) {
    if (auto it = s.user.find(key); it != s.user.end()) return *it;
    if (auto it = s.registered.find(key); it != s.registered.end()) return *it;
    return std::nullopt;
}

std::string_view skipSpace(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    return s;
}

// The platform's reading of a string as a boolean.
bool stringTruth(std::string_view s) {
    s = skipSpace(s);
    if (s.empty()) return false;
    // One letter decides: "yes", "true" and "Yellow" all count as true.
    if (std::string_view("YyTt").find(s.front()) != std::string_view::npos) return true;
    // After one optional sign and any zeros, a digit from 1 to 9 must follow. "0007" leaves "7"
    // and is true, while "-0" leaves nothing and is false.
    if (s.front() == '+' || s.front() == '-') s.remove_prefix(1);
    while (!s.empty() && s.front() == '0') s.remove_prefix(1);
    return !s.empty() && s.front() >= '1' && s.front() <= '9';
}

int64_t stringInteger(std::string_view s) {
    // strtoll needs a terminated string, which a string_view does not promise.
    std::string text(skipSpace(s));
    // strtoll sets errno on failure but does not clear it on success, so an old ERANGE would be
    // mistaken for a new one.
    errno = 0;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    // Parsing stops at the first character that is not a digit, so "42abc" gives 42 and "yes"
    // gives 0. A number too large for 64 bits gives 0 instead of the limit.
    return errno == ERANGE ? 0 : static_cast<int64_t>(v);
}

Status saveNow(const std::shared_ptr<UserDefaults::State>& s) {
    // Held through the whole save, so an older snapshot cannot be written over a newer one.
    std::lock_guard saving(s->saveMutex);
    std::string text;
    uint64_t generation;
    {
        std::lock_guard lock(s->mutex);
        // Cleared under the same lock that takes the snapshot: a change made after this point
        // finds no pending save and queues another.
        s->savePending = false;
        generation = s->generation;
        // Nothing has changed since the last successful save, so its status is returned without
        // touching the disk. After a failed save the numbers still differ, and the write is tried
        // again.
        if (generation == s->savedGeneration) return s->lastSave;
        text = userDefaultsFileText(s->user);
    }
    // The file is written without the state's mutex, so readers and setters do not wait for the
    // disk.
    Status status = atomicSave(s->file, text);
    std::lock_guard lock(s->mutex);
    if (status) s->savedGeneration = std::max(s->savedGeneration, generation);
    s->lastSave = status;
    return status;
}

// Must be called without the state's mutex, which both paths take themselves.
void scheduleSave(const std::shared_ptr<UserDefaults::State>& s) {
    if (s->file.empty()) return;
    if (!s->saveQueue) {
        saveNow(s);
        return;
    }
    {
        std::lock_guard lock(s->mutex);
        if (s->savePending) return; // the queued save will see this change too
        s->savePending = true;
    }
    // The task holds the state weakly. If the store is destroyed first, its destructor has already
    // done the last save and the task does nothing.
    s->saveQueue->async([weak = std::weak_ptr(s)] {
        if (auto state = weak.lock()) saveNow(state);
    });
}

} // namespace

std::string userDefaultsFileText(const Value& values) { return toFileForm(values).dump(2) + "\n"; }

Result<Value> userDefaultsFromFileText(std::string_view text) {
    Value parsed = Value::parse(text, nullptr, /*allow_exceptions=*/false);
    // With exceptions turned off, a parse error comes back as a discarded value.
    if (parsed.is_discarded()) return Status::failure(EINVAL, "the defaults file is not valid JSON");
    // Valid JSON such as [1, 2] is refused too, because the code looks up and assigns user values
    // by key.
    if (!parsed.is_object()) return Status::failure(EINVAL, "the defaults file does not hold a JSON object");
    return fromFileForm(parsed);
}

UserDefaults::Observation& UserDefaults::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        // Ends the observation held so far before taking over the new one; otherwise its entry
        // would stay in the store's map and keep firing.
        reset();
        registration_ = std::move(other.registration_);
    }
    return *this;
}

UserDefaults::Observation::~Observation() { reset(); }

void UserDefaults::Observation::reset() {
    if (!registration_) return;
    // Set before the entry is removed, so that a notification round which has already collected
    // this observer skips it. A callback that is already running is not waited for.
    registration_->active = false;
    if (auto state = registration_->state.lock()) {
        std::lock_guard lock(state->mutex);
        auto [first, last] = state->observers.equal_range(registration_->key);
        for (auto it = first; it != last; ++it) {
            // Several observers may share a key, so the entry is found by identity.
            if (it->second == registration_) {
                state->observers.erase(it);
                break;
            }
        }
    }
    registration_.reset();
}

UserDefaults::UserDefaults(fs::path file, SerialQueue* saveQueue) : state_(std::make_shared<State>()) {
    state_->file = std::move(file);
    state_->saveQueue = saveQueue;
    if (state_->file.empty()) return;
    std::ifstream in(state_->file, std::ios::binary);
    if (!in) return; // no file yet: nothing stored
    std::stringstream text;
    text << in.rdbuf();
    auto values = userDefaultsFromFileText(text.str());
    if (values) {
        state_->user = std::move(values).value();
        return;
    }
    fs::path aside = state_->file;
    aside += ".damaged";
    std::error_code ec;
    // Moves the unreadable file away before any save can write to its path. The store then starts
    // with no user values.
    fs::rename(state_->file, aside, ec);
    loadStatus_ = Status::failure(values.status().code(),
                                  values.status().message() + " (" + state_->file.string() + ", kept as " + aside.string() + ")");
}

UserDefaults::~UserDefaults() {
    // Writes changes whose queued save has not run or has failed. It runs on the destroying
    // thread, waits for a save in progress and does nothing when the file is up to date.
    if (!state_->file.empty()) saveNow(state_);
}

const fs::path& UserDefaults::file() const { return state_->file; }

// Replaces registered values key by key and leaves out nulls. The generation is not raised, since
// registered values are not written to the file.
void UserDefaults::registerDefaults(const Value& dictionary) {
    if (!dictionary.is_object()) return;
    std::vector<std::shared_ptr<Observation::Registration>> notify;
    std::vector<std::string> keys;
    {
        std::lock_guard lock(state_->mutex);
        for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
            if (it.value().is_null()) continue;
            auto before = effective(*state_, it.key());
            state_->registered[it.key()] = it.value();
            // Comparing before and after means that a new default hidden by a user's value
            // notifies nobody.
            if (before != effective(*state_, it.key())) keys.push_back(it.key());
        }
        for (const auto& key : keys) {
            auto [first, last] = state_->observers.equal_range(key);
            // Observers are collected under the lock and called after it is released, so a
            // callback may use the store.
            for (auto o = first; o != last; ++o) notify.push_back(o->second);
        }
    }
    for (const auto& r : notify)
        if (r->active) r->callback(r->key);
}

std::optional<Value> UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(state_->mutex);
    return effective(*state_, key);
}

bool UserDefaults::boolForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    // Floats are tested before the general number case, which would cut 0.5 down to 0 and read it
    // as false.
    if (v->is_number_float()) return v->get<double>() != 0;
    if (v->is_number()) return v->get<int64_t>() != 0;
    if (v->is_string()) return stringTruth(v->get_ref<const std::string&>());
    return false;
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v) return 0;
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_number_float()) {
        double d = v->get<double>();
        // Out of range (or NaN) cannot be converted without undefined behaviour.
        if (!(d > -9.2e18 && d < 9.2e18)) return 0;
        // Truncates toward zero: 2.75 gives 2 and -0.5 gives 0.
        return static_cast<int64_t>(d);
    }
    // Non-negative integers parsed from JSON text are held as unsigned, so an ordinary 7 takes
    // this branch after a reload.
    if (v->is_number_unsigned()) return static_cast<int64_t>(v->get<uint64_t>());
    if (v->is_number()) return v->get<int64_t>();
    if (v->is_string()) return stringInteger(v->get_ref<const std::string&>());
    return 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v) return 0;
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) {
        std::string text(skipSpace(v->get_ref<const std::string&>()));
        // Reads the longest leading number, so "3.7" gives 3.7 and text without one gives 0.
        return std::strtod(text.c_str(), nullptr);
    }
    return 0;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    // Booleans read as "1" or "0", not as the JSON words that dump would give.
    if (v->is_boolean()) return std::string(v->get<bool>() ? "1" : "0");
    if (v->is_number()) return v->dump();
    return std::nullopt;
}

std::optional<UserDefaults::Bytes> UserDefaults::dataForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v || !v->is_binary()) return std::nullopt;
    const auto& binary = v->get_binary();
    return Bytes(binary.begin(), binary.end());
}

std::optional<Value> UserDefaults::arrayForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v || !v->is_array()) return std::nullopt;
    return v;
}

std::optional<Value> UserDefaults::dictionaryForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v || !v->is_object()) return std::nullopt;
    return v;
}

// A null value removes the user's entry; any other is stored if it differs from the one there. Two
// separate questions follow: whether the user's values changed, which calls for a save, and
// whether the effective value changed, which calls for notification.
void UserDefaults::setObject(std::string_view key, Value value) {
    std::vector<std::shared_ptr<Observation::Registration>> notify;
    bool stored = false;
    {
        std::lock_guard lock(state_->mutex);
        auto before = effective(*state_, key);
        auto it = state_->user.find(key);
        if (value.is_null()) {
            if (it != state_->user.end()) {
                state_->user.erase(it);
                stored = true;
            }
        } else if (it == state_->user.end() || *it != value) {
            state_->user[std::string(key)] = std::move(value);
            stored = true;
        }
        // Storing an equal value or removing a missing key ends here, with no save and no
        // callback.
        if (!stored) return;
        ++state_->generation;
        // Storing a value equal to the registered one is saved as the user's choice but notifies
        // nobody, as readers see no difference.
        if (before != effective(*state_, key)) {
            auto [first, last] = state_->observers.equal_range(key);
            for (auto o = first; o != last; ++o) notify.push_back(o->second);
        }
    }
    // Comes before the callbacks, so without a queue the write has been attempted by the time an
    // observer runs.
    scheduleSave(state_);
    for (const auto& r : notify)
        if (r->active) r->callback(r->key);
}

void UserDefaults::removeObjectForKey(std::string_view key) { setObject(key, Value()); }

Value UserDefaults::persistentDomain() const {
    std::lock_guard lock(state_->mutex);
    return state_->user;
}

Value UserDefaults::registeredDomain() const {
    std::lock_guard lock(state_->mutex);
    return state_->registered;
}

// The observer stays registered for as long as the returned handle lives; a caller that drops it
// at once gets no callbacks.
UserDefaults::Observation UserDefaults::observe(std::string key, ChangeCallback callback) {
    auto registration = std::make_shared<Observation::Registration>();
    registration->state = state_;
    registration->key = std::move(key);
    registration->callback = std::move(callback);
    {
        std::lock_guard lock(state_->mutex);
        state_->observers.emplace(registration->key, registration);
    }
    Observation observation;
    observation.registration_ = std::move(registration);
    return observation;
}

// Saves on the calling thread even when there is a queue, after waiting for a save in progress.
Status UserDefaults::synchronize() {
    if (state_->file.empty()) return Status::success();
    return saveNow(state_);
}

// Tells how the latest finished save went; a change still waiting in the queue is not reflected
// yet.
Status UserDefaults::lastSaveStatus() const {
    std::lock_guard lock(state_->mutex);
    return state_->lastSave;
}

} // namespace platform
