// SPDX-License-Identifier: MIT
// The page's way back to the application. Pages were written for the script-message
// bridge window.webkit.messageHandlers.<name>.postMessage(body); a small stand-in over
// QWebChannel gives them that, for the one handler "zpHandler".
//
// The page is untrusted (a note's own HTML and scripts run in it), so the application
// takes only the two messages the preview knows, each checked for its shape and type:
//   {"scrollY": <finite number>}  the page scrolled
//   {"zoomChanged": 1}            the page's zoom changed
// Anything else is dropped. The object the channel publishes has no method but
// postMessage, and no property or signal of its own.
#pragma once

#include <nlohmann/json.hpp>

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace preview {

inline constexpr const char* kPreviewHandlerName = "zpHandler";

struct PreviewMessage {
    enum class Kind { scrollY, zoomChanged } kind;
    double value = 0;
    nlohmann::json userInfo() const;
};

// The message a body stands for, or nothing when it is none of the two.
std::optional<PreviewMessage> validatePreviewMessage(const QVariant& body);

// The page script (run at document creation) that sets up the stand-in.
QString bridgeScript();

// The object the page's messages reach; hands on only valid ones.
class PreviewMessageHandler : public QObject {
    Q_OBJECT
  public:
    using Receiver = std::function<void(const PreviewMessage&)>;
    explicit PreviewMessageHandler(Receiver receiver, QObject* parent = nullptr)
        : QObject(parent), receiver_(std::move(receiver)) {}

  public slots:
    void postMessage(const QVariant& body);

  private:
    Receiver receiver_;
};

} // namespace preview
