// The program's objects between start-up and end: the converter, the sheet and the pages, built and
// destroyed in the program's order.
#pragma once

#include <memory>
#include <string>
#include <vector>

class brevik_convertor;
class wizard_shell;
class wizard_page_base;

class brevik_program {
 public:
  // An empty command line is an interactive run (every page, from the welcome page on); otherwise the
  // text is the path of a profile to run: both servers are connected and the destination prepared here,
  // and the sheet holds the progress and finish pages only, so that the run starts as it is shown.
  // Raises what the converter, the profile, a connection or the destination of a profile run raise,
  // after taking down what it built; a refused logon of a profile run is shown in the connection pages'
  // error box and raises tk_final_exception.
  explicit brevik_program(const std::u16string& command_line);
  // Destroys the pages in reverse order of construction, then the sheet, then the converter.
  ~brevik_program();

  brevik_program(const brevik_program&) = delete;
  brevik_program& operator=(const brevik_program&) = delete;

  // Shows the sheet modally; its result (1 after Finish, 0 after Cancel).
  int run();

  wizard_shell& sheet() { return *sheet_; }
  const std::vector<std::unique_ptr<wizard_page_base>>& pages() const { return pages_; }

 private:
  void build(const std::u16string& command_line);
  void tear_down();

  template <class Page, class... Args>
  Page* make_page(Args&&... args);

  std::unique_ptr<brevik_convertor> converter_;
  std::unique_ptr<wizard_shell> sheet_;
  std::vector<std::unique_ptr<wizard_page_base>> pages_;
};
