// SPDX-License-Identifier: MIT
#include "platform/notification_center.h"

#include <algorithm>
#include <atomic>

namespace platform {

// Delivers named notifications to registered callbacks, synchronously on the posting thread. The
// center's shared state and the observer's token both hold the entry, which points back only
// weakly, so a token may outlive its center. Posting copies the matching entries under the lock,
// then calls them without it.
struct NotificationCenter::Observation::Entry {
    std::weak_ptr<Shared> center;
    std::string name;
    const void* object;
    Callback callback;
    std::atomic<bool> active{true};
};

struct NotificationCenter::Shared {
    std::mutex mutex;
    std::vector<std::shared_ptr<Observation::Entry>> entries; // in order of registration
};

NotificationCenter::Observation& NotificationCenter::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        reset();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

NotificationCenter::Observation::~Observation() { reset(); }

void NotificationCenter::Observation::reset() {
    if (!entry_) return;
    // Cleared before the entry leaves the list, so a post that has already copied it skips it. A
    // callback already running is not waited for.
    entry_->active = false;
    if (auto center = entry_->center.lock()) {
        std::lock_guard lock(center->mutex);
        std::erase(center->entries, entry_);
    }
    // The token's share goes after the lock is released, so destroying the callback and what it
    // captured does not happen under the center's mutex.
    entry_.reset();
}

NotificationCenter::NotificationCenter() : shared_(std::make_shared<Shared>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter::Observation NotificationCenter::addObserver(std::string name, const void* object, Callback callback) {
    auto entry = std::make_shared<Observation::Entry>();
    entry->center = shared_;
    entry->name = std::move(name);
    entry->object = object;
    entry->callback = std::move(callback);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->entries.push_back(entry);
    }
    Observation observation;
    observation.entry_ = std::move(entry);
    return observation;
}

void NotificationCenter::post(std::string_view name, const void* object, nlohmann::json userInfo) {
    std::vector<std::shared_ptr<Observation::Entry>> matching;
    {
        std::lock_guard lock(shared_->mutex);
        for (const auto& e : shared_->entries) {
            // An empty registered name matches every notification and a null registered object
            // every sender; otherwise both must be equal, the object by address.
            if ((e->name.empty() || e->name == name) && (!e->object || e->object == object)) matching.push_back(e);
        }
    }
    const Notification notification{std::string(name), object, std::move(userInfo)};
    // Delivered without the lock, so observers may post, add or remove; one removed by
    // an earlier observer of this post is skipped.
    for (const auto& e : matching)
        if (e->active) e->callback(notification);
}

} // namespace platform
