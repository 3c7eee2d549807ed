#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

// The tool's pictures, drawn for it as SVG and built into the program as resources, in the
// image lists the windows index into.
enum class TImageList {
    imlIcon24,      // 24 × 24 action icons; 6 is the page buttons' glyph
    imlUpdatePhase, // 150 × 40 headers of the update panel: 2 × page (+ 1 when selected)
    imlSoftEnabled, // 32 × 32 product states: 2 found, 3 not found
    imlBrowserIcon, // 64 × 32 navigation glyphs: normal left half, disabled right half
    imlLoading,     // 32 × 32 loading steps: waiting, working, done, failed
};

QSize ImageListSize(TImageList list);
// The picture at its list's size in device-independent pixels, drawn at the device pixel ratio
// of the densest screen; a null pixmap for an index the list does not have.
QPixmap ImageListPicture(TImageList list, int index);
QIcon ImageListIcon(TImageList list, int index);

// A blank picture of the given size in device-independent pixels, at the ratio the pictures are
// drawn at: the scratch bitmap a picture is drawn into keeps it sharp.
QPixmap PictureCanvas(QSize size);

// The 70 × 40 picture of a product that is set not to be updated.
QPixmap SoftDisablePicture();
