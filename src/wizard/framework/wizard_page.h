// The page framework of the wizard: the base every page derives from, its template by dialog id, and the
// helpers the pages share (check boxes toggled by the page, enabling controls, the title font, list tests).
#pragma once

#include <QCheckBox>
#include <QFont>
#include <QWizardPage>

#include <optional>
#include <string>

class QListWidget;
class wizard_shell;

// The ids under which the sheet holds the pages (each page's dialog id; the views page shares the tables
// page's dialog, so it has one of its own), and what on_next and on_back return besides a page id.
enum sheet_page_id : int {
  page_stay = -1,      // the page stays active
  page_neighbour = 0,  // the neighbouring page in sheet order
  page_welcome = 103,
  page_settings = 106,
  page_progress = 107,
  page_finish = 116,
  page_tables = 127,
  page_oracle = 132,
  page_postgres = 134,
  page_views = 10127,
};

// Which of Back, Next and Finish a page enables, and the masks the pages use.
enum page_buttons : int {
  buttons_none = 0,
  button_back = 1,
  button_next = 2,
  button_finish = 4,
  buttons_back_next = button_back | button_next,
};

// The page flags: Help enabled on the page; an exterior page (watermark, no header).
enum page_flags : int {
  flags_none = 0,
  flag_has_help = 32,
  flag_hide_header = 2048,
  flags_exterior_with_help = flag_has_help | flag_hide_header,
};

// Each control carries its numeric id as objectName; control<T>(id) finds it.
// Operations return to the sheet as the notifications of a property sheet would: on_next/on_back give
// page_neighbour, page_stay, or the id of the page to go to.
class wizard_page_base : public QWizardPage {
  Q_OBJECT

 public:
  // The buttons mask and the page flags, by their names above.
  static constexpr int button_back = page_buttons::button_back;
  static constexpr int button_next = page_buttons::button_next;
  static constexpr int button_finish = page_buttons::button_finish;
  static constexpr int flag_has_help = page_flags::flag_has_help;
  static constexpr int flag_hide_header = page_flags::flag_hide_header;

  wizard_page_base(int idd, int buttons, int flags, QWidget* parent = nullptr);
  ~wizard_page_base() override;

  int idd() const noexcept { return idd_; }
  // The id under which the sheet holds the page: the dialog id unless two pages share one.
  int page_id() const noexcept { return page_id_; }
  int buttons() const noexcept { return buttons_; }
  int flags() const noexcept { return flags_; }

  // Every activation (forward and back): refuses the activation when false.
  virtual bool page_init() { return true; }
  // False keeps the page active.
  virtual bool on_kill_active() { return true; }
  // False keeps the sheet open.
  virtual bool on_finish() { return true; }
  virtual void on_help() {}
  virtual int on_next() { return page_neighbour; }
  virtual int on_back() { return page_neighbour; }
  // True lets the wizard close: asks "Are you sure you want to exit the wizard?" (after the sheet's exit
  // warning, if any), No the default.
  virtual bool on_cancel();
  // The sheet's progress timer, forwarded to the page on screen.
  virtual void on_timer() {}

  // The sheet's activation work, then page_init.
  bool OnSetActive();

  // Which of Back, Next and Finish are enabled (the mask above); the page's own mask on each activation.
  void set_wizard_buttons(int mask);
  int wizard_buttons() const noexcept { return mask_; }

  // Goes on to the page (0: the next in sheet order) as if Next had been pressed, without calling
  // on_next; used by a page that decides itself when it is done.
  void go_to(int page_id);

  // By control id, or by the control the page keeps.
  bool invert_chbox(int id);
  bool invert_chbox(QCheckBox* box);
  void enable_ctrl(int id, bool enable);
  void enable_ctrl(QWidget* widget, bool enable);
  void set_title_font(int id);
  void set_title_font(QWidget* widget);

  template <class W = QWidget>
  W* control(int id) const {
    return findChild<W*>(QString::number(id));
  }

  wizard_shell* sheet() const;

  // QWizard's hooks, kept free of side effects except validatePage, which is Next or Finish.
  bool isComplete() const override;
  bool validatePage() override;
  int nextId() const override;

 protected:
  void set_page_id(int id) noexcept { page_id_ = id; }
  // The header picture of inner pages (the sheet shows the outer pages' side picture).
  void apply_artwork();

 private:
  int idd_;
  int page_id_;
  int buttons_;
  int flags_;
  int mask_;
  int next_target_ = 0;  // set by validatePage for nextId, cleared on activation
  bool go_to_pending_ = false;
  std::optional<QFont> title_font_;
};

template <sheet_page_id IDD, int Buttons, int Flags>
class wizard_page : public wizard_page_base {
 public:
  static constexpr sheet_page_id dialog_id = IDD;
  explicit wizard_page(QWidget* parent = nullptr) : wizard_page_base(IDD, Buttons, Flags, parent) {}
};

// A check box that a click does not toggle by itself: its owner toggles it (invert_chbox), so a click
// changes the state exactly once. With the focus it always shows its focus mark: the style draws it only after
// Tab, and a box reached by its Alt letter would hold the keyboard unseen (Space there toggles it, Tab moves on).
class plain_check_box : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  void nextCheckState() override {}
  void initStyleOption(QStyleOptionButton* option) const override;
};

// True when no entry of the list equals the text, letter case ignored.
bool is_new_list_item(const QString& text, const QListWidget& list);

// Qt and the program's wide text.
QString to_qstring(const std::u16string& text);
std::u16string from_qstring(const QString& text);
