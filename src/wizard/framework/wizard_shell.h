// The wizard sheet: the one window that hosts every page, and the service through which pages, the run
// and the error handler reach the user (boxes, help, the progress timer, the log box, the run's messages).
#pragma once

#include <QPointer>
#include <QTextBrowser>
#include <QTimer>
#include <QWizard>

#include <atomic>
#include <string>
#include <vector>

#include "toolkit/tk_singleton.h"

class wizard_page_base;

class wizard_shell : public QWizard, public tk_singleton<wizard_shell> {
  Q_OBJECT

 public:
  // Kept for the log and the documentation: Qt chooses its own timer ids.
  static constexpr int progress_timer_id = 65536;
  static constexpr std::size_t max_run_messages = 20;
  // A log box (control 1016) may carry this property: the most characters it holds; write_log adds only
  // what fits.
  static constexpr const char* log_limit_property = "kestrova_text_limit";
  // Artwork ids (framework/artwork.h).
  static constexpr int icon_id = 501;
  static constexpr int watermark_id = 311;
  static constexpr int header_id = 312;

  wizard_shell(const std::u16string& title, int icon, int watermark, int header);
  ~wizard_shell() override;

  const std::u16string& title() const noexcept { return title_; }

  // Pages in sheet order; the sheet starts at the first one added unless told otherwise.
  void add_page(wizard_page_base* page);
  // Takes a page off the sheet (before the page is destroyed by its owner).
  void remove_sheet_page(wizard_page_base* page);
  const std::vector<int>& sheet_order() const noexcept { return order_; }
  // The page after (direction 1) or before (-1) the given one in sheet order; -1 at the ends.
  int neighbour(int page_id, int direction) const;
  wizard_page_base* current_page() const;
  wizard_page_base* find_page(int page_id) const;

  // First activation: caption, icon, shown.
  void show_init();
  // The sheet exists and one of its pages has been shown.
  static bool is_initialized();

  // Boxes: owned by the sheet with "<title> Error" etc. once it is shown, else "Error" etc. and no
  // owner. Any thread; a worker waits for the answer. A box the closing program cannot show is logged.
  static void error(const std::u16string& text);
  // A box's caption: "<title> Error" etc. once the sheet is shown, before it "<program title> Error" when the
  // program named itself, else "Error" etc.
  static QString box_caption(const char* kind);
  static void set_program_title(const std::u16string& title);
  static void error(const std::string& utf8);  // a message of the program: UTF-8
  static void message(const std::u16string& text);
  static bool question(const std::u16string& text, bool default_no = false);

  void display_help(int topic);
  void display_help();
  // Shows the topic beside the sheet without taking the keyboard, for help that comes unasked after a box
  // (what the user types next still goes to the field that has the focus).
  void display_help_beside(int topic);
  // The folder of the topic pages ("<id>.html" and "index.html"); the program's "help" folder by default.
  void set_help_folder(const std::u16string& folder) { help_folder_ = folder; }
  const std::u16string& help_folder() const noexcept { return help_folder_; }
  QTextBrowser* help_window() const { return help_window_; }

  // Any thread; the timer runs on the GUI thread and is forwarded to the page on screen.
  void set_timer(int period_ms);
  void kill_timer();
  bool timer_running() const;
  int timer_period() const;

  // Appends the text to control 1016 of the page shown last; a worker waits until it is there.
  void write_log(const std::u16string& text);
  void set_log_window(wizard_page_base* page);

  // The run's messages (UTF-8), at most max_run_messages: appended by the error handler, read by the finish
  // page after the run ended.
  const std::vector<std::string>& run_messages() const noexcept { return messages_; }
  void add_run_message(const std::string& utf8);
  // A message reported past the list's room: only counted.
  void count_left_out_message() noexcept { ++left_out_messages_; }
  // Every message reported, those listed and those left out.
  std::size_t run_message_total() const noexcept { return messages_.size() + left_out_messages_; }
  // Forgets them, for a sheet that runs a second time (the screenshot tool).
  void clear_run_messages() noexcept {
    messages_.clear();
    left_out_messages_ = 0;
  }

  // Something already done that leaving the wizard does not undo (a destination dropped before its run):
  // the exit question and a page's question before a Back that leaves it behind say it first. Empty: none.
  // GUI thread.
  void set_exit_warning(const std::u16string& text) { exit_warning_ = text; }
  const std::u16string& exit_warning() const noexcept { return exit_warning_; }
  // "Are you sure you want to exit the wizard?", after the exit warning when there is one.
  std::u16string exit_question() const;

  // Ends the sheet with the result, without asking the page (the program closes it).
  void close_sheet(int result);

  // Calls a page operation, handing what it raises to the error handler (or a box) so that nothing
  // leaves an event handler.
  template <class F>
  static void guarded(F&& operation);

  void reject() override;
  void done(int result) override;
  bool finishing() const noexcept { return finishing_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void on_current_changed(int id);
  void on_back_clicked();
  void on_help_requested();
  void on_timer();
  // The outer pages' side picture on, or off for the inner pages.
  void show_side_picture(bool shown);
  // Puts the help viewer beside the sheet, whole on the screen.
  void place_help_window();
  // Opens the viewer at the topic (0: the default topic); take_keyboard: the viewer becomes the active window.
  void show_help(int topic, bool take_keyboard);

  std::u16string title_;
  int icon_;
  std::atomic<bool> shown_{false};
  bool centred_ = false;
  bool finishing_ = false;
  QTimer timer_;
  QPointer<wizard_page_base> log_window_;
  std::vector<std::string> messages_;
  std::size_t left_out_messages_ = 0;
  std::u16string exit_warning_;
  std::vector<int> order_;
  std::u16string help_folder_;
  QPointer<QTextBrowser> help_window_;
  QPointer<QWidget> side_picture_;
};

void wizard_shell_guard_report(const std::exception& error);

template <class F>
void wizard_shell::guarded(F&& operation) {
  try {
    operation();
  } catch (const std::exception& error) {
    wizard_shell_guard_report(error);
  }
}
