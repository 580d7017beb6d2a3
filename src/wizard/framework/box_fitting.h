// What every box and dialog of the wizard does alike: room for its whole caption, and Ctrl+C on its text.
#pragma once

class QDialog;
class QLabel;
class QString;

// A message as a box shows it: plain line feeds, no tab at a line's start and one blank for a tab within a line
// (libpq indents its second line with a tab, which a box shows as a wide gap).
QString box_text(const QString& text);

// Widens the dialog so that a window manager's title bar, with its icon and buttons, shows the whole caption
// ("Kestrova Conversion Wizard Error", not "Kest...rror"). A message box is widened through its layout,
// which it sizes itself.
void make_room_for_caption(QDialog& dialog);
// The label's text can be selected with the mouse and the keyboard; Ctrl+C anywhere in the dialog copies
// the selection, or the whole text when nothing is selected.
void copy_text_on_ctrl_c(QDialog& dialog, QLabel& text);
