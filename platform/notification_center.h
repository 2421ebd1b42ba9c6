// SPDX-License-Identifier: MIT
// The notification centre: named notifications with a sending object and user info,
// delivered synchronously on the posting thread to every observer whose name and object
// match (an empty name or a null object matches any). Observers are held by tokens:
// destroying the token ends the observation, also from inside a delivery. The
// application owns one centre and hands it to the windows and engines.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Notification {
    std::string name;
    const void* object = nullptr; // the sender; only compared, never used
    nlohmann::json userInfo;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    class Observation {
    public:
        Observation() = default;
        Observation(Observation&&) noexcept = default;
        Observation& operator=(Observation&& other) noexcept;
        ~Observation();
        void reset();

    private:
        friend class NotificationCenter;
        struct Entry;
        std::shared_ptr<Entry> entry_;
    };

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    [[nodiscard]] Observation addObserver(std::string name, const void* object, Callback callback);
    void post(std::string_view name, const void* object = nullptr, nlohmann::json userInfo = {});

    struct Shared; // opaque: outlives the centre while tokens remain

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace platform
