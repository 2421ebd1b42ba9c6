// SPDX-License-Identifier: MIT
#include "preview/gw_web_view.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QRegularExpression>

// Remembers when the user last gave deciding input in the page, and fills in print header and
// footer templates. event sets this view as a filter on child widgets as they are added;
// eventFilter then restarts one timer at such input, and hadUserInputWithin reads it. The template
// code is static and shares nothing with the timer.
GWWebView::GWWebView(QWidget* parent) : QWebEngineView(parent) {}

bool GWWebView::hadUserInputWithin(std::chrono::milliseconds window) const {
    // Before the first input the timer is not valid and its elapsed time has no meaning, so the
    // answer is false. The limit itself counts: with a window of 500 ms, input 500 ms ago is still
    // within it.
    return lastUserInput_.isValid() && lastUserInput_.elapsed() <= window.count();
}

bool GWWebView::event(QEvent* event) {
    // The page is drawn, and takes its input, in a child widget made by the view.
    if (event->type() == QEvent::ChildAdded)
        if (QObject* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
            child->installEventFilter(this);
    return QWebEngineView::event(event);
}

bool GWWebView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
        lastUserInput_.start();
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Other keys, such as letters and arrows, leave the timer as it was.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
            lastUserInput_.start();
        break;
    }
    default:
        break;
    }
    // Input is only noted here, not consumed: the base class decides, so the page still gets its
    // clicks and keys.
    return QWebEngineView::eventFilter(watched, event);
}

QString GWWebView::stringFromHeaderTemplate(const QString& headerTemplate, const QString& standardHeader,
                                            const QString& standardFooter) {
    const QLatin1StringView twoTabs("\t\t");
    QString title, date, page, pages;
    // "Plan", two tabs, "Monday" gives the title "Plan" and the date "Monday". Without two
    // adjacent tabs both stay empty, and their placeholders vanish from the result.
    if (const qsizetype at = standardHeader.indexOf(twoTabs); at >= 0) {
        title = standardHeader.left(at);
        date = standardHeader.mid(at + 2);
    }
    if (const qsizetype at = standardFooter.indexOf(twoTabs); at >= 0) {
        static const QRegularExpression numbers(QStringLiteral("(\\d+)[^\\d]+(\\d+)"),
                                                QRegularExpression::MultilineOption |
                                                    QRegularExpression::DotMatchesEverythingOption);
        // "Page 2 of 5" gives page "2" and pages "5". Text with a single number does not match,
        // and both stay empty.
        if (const QRegularExpressionMatch match = numbers.match(standardFooter.mid(at + 2)); match.hasMatch()) {
            page = match.captured(1);
            pages = match.captured(2);
        }
    }
    QString text = headerTemplate;
    text.replace(QLatin1String("\\t"), QLatin1String("\t"));
    // "%%PAGES" first: its first six characters are "%%PAGE".
    text.replace(QLatin1String("%%PAGES"), pages);
    text.replace(QLatin1String("%%PAGE"), page);
    text.replace(QLatin1String("%%DATE"), date);
    // The title goes in last, so a note titled "%%DATE" or holding a backslash-t is printed as it
    // is written.
    text.replace(QLatin1String("%%TITLE"), title);
    return text;
}
