// SPDX-License-Identifier: MIT
// The preview's web view. It prints with the user's header and footer templates
// ("GW_PRINT_HEADER_TEMPLATE", "GW_PRINT_FOOTER_TEMPLATE") in place of the standard
// ones; `stringFromHeaderTemplate` expands a template from the standard header and
// footer texts.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWebEngineView>

#include <chrono>

class GWWebView : public QWebEngineView {
    Q_OBJECT
  public:
    explicit GWWebView(QWidget* parent = nullptr);

    // Whether the user clicked or pressed a key in the page within the last `window`:
    // a page's script cannot make such input, so a navigation without it was not the
    // user's.
    bool hadUserInputWithin(std::chrono::milliseconds window) const;

    // Placeholders: "%%PAGES", "%%PAGE" (from the standard footer, the two numbers after
    // its two tabs), "%%DATE", "%%TITLE" (from the standard header, around its two
    // tabs) and backslash-t for a tab; other text is kept.
    static QString stringFromHeaderTemplate(const QString& headerTemplate, const QString& standardHeader,
                                            const QString& standardFooter);

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QElapsedTimer lastUserInput_;
};
