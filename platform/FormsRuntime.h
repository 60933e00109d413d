#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

// What the windows need from a forms runtime that Qt has no single call for.
namespace FormsRuntime {

// A caption whose carriage return starts a new line, ready for a QLabel.
QString LabelCaption(const QString &caption);

// The windows are laid out for a 12-pixel font. This is how much larger the user's default
// font is (never below 1), so a window grows with the font instead of clipping its captions.
double FontScale();

// Multiplies the geometry of the window and of every child (as laid out in its .ui file, for a
// 12-pixel font) by FontScale(), and fixes the window's client size.
void ScaleToFont(QWidget *window);

// Moves a window to the middle of its screen, measured by its outer (framed) size.
void CentreOnScreen(QWidget *window);

// Keeps a shown window above all others without taking the keyboard from whatever has it.
void KeepAboveWithoutActivating(QWidget *window);

// Gives a widget another accessible role than its kind has, such as an alert whose message a
// screen reader reads out when it appears. Call before the widget is shown.
void SetAccessibleRole(QWidget *widget, QAccessible::Role role);

} // namespace FormsRuntime
