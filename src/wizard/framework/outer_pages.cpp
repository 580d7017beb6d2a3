// The profile filter shared by the welcome and finish pages.
#include "wizard/framework/outer_pages.h"

std::u16string profile_filter(const std::u16string& extension) {
  return u"Profile Files (." + extension + u")|*." + extension + u"|All Files (*.*)|*.*|";
}
