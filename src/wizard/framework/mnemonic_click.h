// Check boxes and radio buttons that take their Alt+letter at once, so that a key pressed right after it sees
// the new state.
#pragma once

class QAbstractButton;
class QWidget;

// Qt answers a button's mnemonic with a 100 ms click animation and changes the state only at its end: Alt+T and
// Return at once pressed OK with the old choice. A button given this takes the click when the mnemonic comes
// (an ambiguous mnemonic still only moves the focus). Idempotent.
void click_on_mnemonic_at_once(QAbstractButton* button);
// The same for every check box and radio button under the widget.
void click_on_mnemonic_at_once_under(QWidget* root);
