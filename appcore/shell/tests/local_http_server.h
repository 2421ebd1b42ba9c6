// SPDX-License-Identifier: MIT
// A small HTTP server on 127.0.0.1 for the length of one test: each path answers a fixed
// status and body, every connection gets one answer and is closed, and the server
// stops with the test.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// Answers HTTP requests from a table of paths filled through answer(), and counts and records what
// was asked. Signals drive it, so the test's event loop must run for a request to be served. Each
// connection collects bytes until the request's header is complete, then gets its reply. A path
// without an entry yields 404.
class LocalHttpServer : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/plain; charset=utf-8";
    };

    LocalHttpServer() {
        // Port 0 lets the system pick a free one; url() and port() report it.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is drained.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    void answer(const QString& path, Answer a) { answers_[path] = std::move(a); }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }
    quint16 port() const { return server_.serverPort(); }
    int requests() const { return requests_; }
    QList<QUrl> requested() const { return requested_; }

private:
    void serve(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        // A header can arrive in pieces; the bytes stay in buffers_ until the blank line comes.
        if (end < 0) return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        // Ends the life of the reference buffer, so the request line is split off before this.
        buffers_.remove(socket);
        ++requests_;
        const QUrl target(QString::fromLatin1(requestLine.value(1)));
        requested_ << target;
        // Looked up by path alone: a query string does not affect the match.
        const Answer a = answers_.value(target.path(), Answer{404, "not found"});
        QByteArray response = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Type: " + a.contentType +
                              "\r\nContent-Length: " + QByteArray::number(a.body.size()) +
                              "\r\nConnection: close\r\n\r\n" + a.body;
        socket->write(response);
        // Closes after the pending bytes are written, so the reply is not cut short.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QMap<QString, Answer> answers_;
    QMap<QTcpSocket*, QByteArray> buffers_;
    int requests_ = 0;
    QList<QUrl> requested_;
};
