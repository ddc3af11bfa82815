#pragma once
// Screenshots of real windows for a person to look at: each is written to
// <build>/screenshots/<name>.png. Tests check what they can (sizes, that the
// named controls are shown whole, texts), never pixels.
#include <QList>
#include <QString>
#include <QStringList>

class QImage;
class QWidget;

namespace kvxtest {

// Shows the window if it is hidden, waits until it is drawn and two grabs in
// a row are equal (the first grab after drawing can be half-painted), and
// saves it with its title drawn above it (a top-level window's, as a window
// manager frames it). A pop-up shown on its own is kept open as
// SaveWindowWithPopups keeps its pop-ups. Returns the file's path; fails the
// test when it cannot be written.
QString SaveScreenshot(QWidget& Window, const QString& Name);

// Saves the window with its open pop-ups (menus, drop-down lists) drawn
// where they opened over it (a pop-up is a window of its own, so a grab of
// the window alone misses it), with the window's title above. Waits, for a
// bounded time, until every pop-up is on screen; one that does not come up
// fails the test. A pop-up closes whenever this program stops being the
// active one, as when a window of another program on the same display takes
// the focus: one closed so is opened again where it was, and one that
// deletes itself on closing is kept while the shot is taken.
QString SaveWindowWithPopups(QWidget& Window, const QList<QWidget*>& Popups, const QString& Name);

// Saves an image of the screen (a window of another process, say) with the
// window's title drawn above it, as SaveScreenshot does.
QString SaveScreenImage(const QImage& Image, const QString& WindowTitle, const QString& Name);

// Every named child is visible and lies wholly inside the window; a missing
// name fails the test too.
void ExpectControlsShownWhole(const QWidget& Window, const QStringList& ObjectNames);

} // namespace kvxtest
