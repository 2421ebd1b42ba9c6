// SPDX-License-Identifier: MIT
#include "preview/preview_bridge.h"

#include <QFile>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariantMap>

#include <cmath>

namespace preview {
namespace {

// Carries messages from the preview page to the application. bridgeScript makes the page's side,
// whose postMessage sends bodies over the web channel to PreviewMessageHandler::postMessage. There
// validatePreviewMessage turns a loosely typed body into a PreviewMessage or nothing, using
// numberOf to admit finite numbers only, and the receiver sees just the successes. userInfo turns
// a message back into JSON.
std::optional<double> numberOf(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const double d = value.toDouble();
        if (std::isfinite(d))
            return d;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

nlohmann::json PreviewMessage::userInfo() const {
    if (kind == Kind::scrollY)
        return {{"scrollY", value}};
    return {{"zoomChanged", 1}};
}

std::optional<PreviewMessage> validatePreviewMessage(const QVariant& body) {
    QVariantMap map;
    if (body.typeId() == QMetaType::QVariantMap)
        map = body.toMap();
    else if (body.typeId() == QMetaType::QJsonObject)
        map = body.toJsonObject().toVariantMap();
    else if (body.typeId() == QMetaType::QJsonValue && body.toJsonValue().isObject())
        map = body.toJsonValue().toObject().toVariantMap();
    else
        return std::nullopt;
    // With exactly one entry, reading the first one below is valid. A body with a known key and an
    // extra one is dropped whole.
    if (map.size() != 1)
        return std::nullopt;
    const auto [key, value] = *map.constKeyValueBegin();
    const std::optional<double> number = numberOf(value);
    if (!number)
        return std::nullopt;
    if (key == QLatin1String("scrollY"))
        return PreviewMessage{PreviewMessage::Kind::scrollY, *number};
    // The number must be 1: {"zoomChanged": 2} is dropped, while {"scrollY": 2} is accepted.
    if (key == QLatin1String("zoomChanged") && *number == 1)
        return PreviewMessage{PreviewMessage::Kind::zoomChanged, 1};
    return std::nullopt;
}

// In the script, the channel object is made before the transport is locked, because making it
// installs the onmessage handler that is then frozen. Once 64 messages are waiting, further ones
// are dropped; the waiting ones are sent in order when the channel is up.
QString bridgeScript() {
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    // arg() below applies to the literal alone, so a percent sign in the channel library's text is
    // left untouched.
    const QString channelJs = channel.open(QIODevice::ReadOnly) ? QString::fromUtf8(channel.readAll()) : QString();
    // Messages sent before the channel is up wait in a short queue.
    return channelJs + QStringLiteral(R"JS(
(function() {
  var pending = [], handler = null, limit = 64;
  var post = function(body) {
    if (handler) handler.postMessage(body);
    else if (pending.length < limit) pending.push(body);
  };
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers.%1 = { postMessage: post };
  if (typeof qt !== 'undefined' && qt.webChannelTransport) {
    new QWebChannel(qt.webChannelTransport, function(channel) {
      handler = channel.objects.%1;
      pending.splice(0).forEach(function(body) { handler.postMessage(body); });
    });
    // The page may open channels of its own, but cannot take this one's replies away.
    try {
      var transport = qt.webChannelTransport;
      Object.defineProperty(transport, 'onmessage', { value: transport.onmessage, writable: false, configurable: false });
      Object.defineProperty(qt, 'webChannelTransport', { value: transport, writable: false, configurable: false });
      Object.defineProperty(window, 'qt', { value: qt, writable: false, configurable: false });
    } catch (e) {}
  }
})();
)JS")
                           .arg(QLatin1String(kPreviewHandlerName));
}

void PreviewMessageHandler::postMessage(const QVariant& body) {
    // An empty receiver is skipped, since calling an empty std::function throws.
    if (const std::optional<PreviewMessage> message = validatePreviewMessage(body); message && receiver_)
        receiver_(*message);
}

} // namespace preview
