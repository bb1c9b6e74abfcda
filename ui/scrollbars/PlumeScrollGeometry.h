#pragma once
// Where the parts of a skinned scroll bar lie along its axis, and where a
// thumb drag puts the position. Pure arithmetic, shared by the bar window
// and its tests.

// Scroll codes of the parts; the bar sends these when a part is used.
enum PlumeScrollPart : int {
    kScrollPartNone = -1,
    kScrollPartLineUp = 0,     // first arrow
    kScrollPartLineDown = 1,   // second arrow
    kScrollPartPageUp = 2,     // track before the thumb
    kScrollPartPageDown = 3,   // track after the thumb
    kScrollPartThumb = 5,
};

struct PlumeScrollRange {
    int nMin = 0;
    int nMax = 0;
    int nPage = 0;
    int nPos = 0;
};

class PlumeScrollGeometry {
public:
    // length: the bar's extent along its axis; thickness: the arrow squares'
    // side; thumbPos: the tracking position during a drag, else nPos.
    PlumeScrollGeometry(int length, int thickness, const PlumeScrollRange& range, int thumbPos);

    int Track() const { return m_track; }
    int ThumbLength() const { return m_thumbLength; }
    int ThumbOffset() const { return m_thumbOffset; }

    // [begin, end) of a part along the axis; false for an unknown code.
    bool PartSpan(int part, int& begin, int& end) const;
    // The part whose span holds the coordinate, or kScrollPartNone.
    int HitTest(int along) const;

    // Position that a drag of delta pixels from dragStart gives, clamped.
    static int DragPosition(int length, int thickness, const PlumeScrollRange& range,
                            int dragStart, int delta);

private:
    int m_length;
    int m_thickness;
    int m_track;
    int m_thumbLength = 0;
    int m_thumbOffset = 0;
};
