// SPDX-License-Identifier: MIT
// The editor view's geometry as plain arithmetic, in unscaled text points (a view zoomed
// by z shows one text point as z pixels): the ideal column width, the side margins that
// centre it, the zoom that fits it, the vertical room for overscrolling and typewriter
// mode, and the scroll point that centres a range.
#pragma once

#include <cmath>
#include <cstdint>

namespace view_geometry {

// The ideal width's sample: 39 average characters, a line length being counted in them.
inline constexpr const char* kIdealWidthSample = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLM";
inline constexpr int kIdealWidthSampleLength = 39;
// No line length: a column so wide that the margins stay the raw padding.
inline constexpr double kUnlimitedIdealWidth = 10000.0;
// Zoom steps of the menu commands; zoom out is 1/1.1 as a float.
inline constexpr double kZoomInStep = 1.1;
inline constexpr double kZoomOutStep = double(0.9090909f);
// A rescale closer to 1 than this is not worth a full relayout (automatic zoom asks at
// every width change).
inline constexpr double kMinimumScaleLow = 0.995;
inline constexpr double kMinimumScaleHigh = 1.005;
// The zoom at start-up when "defaultZoom" is not positive.
inline constexpr double kFallbackStartZoom = 1.1;
// Marker overscroll that makes the next adjustment re-apply the inset.
inline constexpr double kOverscrollReapplyMarker = -20.0;

// Width of `lineLength` characters given the sample's width; 0 characters: unlimited.
inline double idealWidth(double sampleWidth, double lineLength) {
    if (lineLength == 0) return kUnlimitedIdealWidth;
    return std::ceil(float(sampleWidth * lineLength / kIdealWidthSampleLength + 1));
}

inline bool scaleIsNegligible(double s) { return s == 0 || (s > kMinimumScaleLow && s < kMinimumScaleHigh); }

// Line-fragment padding (each side) for a view `boundsWidth` wide: a centred column of
// idealWidth when it fits beside the raw padding, else the raw padding (all unscaled).
inline double horizontalPadding(double boundsWidth, double rawPadding, double zoom, double ideal) {
    const double p = rawPadding / zoom;
    return p + ideal < boundsWidth ? (boundsWidth - ideal) * 0.5 : p;
}

// The zoom at which a view `width` wide shows the ideal column beside a ruler of
// thickness t (0 when hidden).
inline double optimalZoom(double width, double rawPadding, double zoom, double rulerThickness, double ideal) {
    return float((width - 2 * rawPadding + zoom * rulerThickness) / (rulerThickness + ideal));
}

// Vertical inset above and below the text: H is the visible height, h the line height.
inline double overscroll(bool typewriter, bool overscrolling, double rawVerticalPadding, double H, double h, double zoom) {
    if (typewriter) return std::ceil(float((H - h) * 0.5)) / zoom;
    if (overscrolling) return std::floor((rawVerticalPadding + H - h) * 0.5) - 1;
    return rawVerticalPadding;
}

// Room above the first line: the rest of 2 × overscroll goes below the last one.
inline double topInset(bool typewriter, bool overscrolling, double overscrollAmount, double typewriterHeight,
                       double rawVerticalPadding) {
    if (typewriter) return std::round(float(2 * overscrollAmount * typewriterHeight));
    if (overscrolling) return rawVerticalPadding;
    return rawVerticalPadding;
}

// Scroll y (unscaled) that centres a range at y `rangeY` and `rangeHeight` tall in a
// view `viewHeight` pixels high; a range taller than the view shows its top.
inline double idealCenteringY(double rangeY, double rangeHeight, double rawVerticalPadding, double viewHeight, double zoom) {
    const double visible = viewHeight / zoom;
    const double top = rangeY + rawVerticalPadding - 5 / zoom;
    if (visible < rangeHeight) return std::floor(top);
    return std::floor(top - visible * 0.5 + rangeHeight * 0.5);
}

inline double safeCenteringY(double idealY, double boundsHeight, double viewHeight, double zoom) {
    double y = std::fmin(idealY, boundsHeight - viewHeight / zoom);
    return std::fmax(y, 0.0);
}

} // namespace view_geometry
