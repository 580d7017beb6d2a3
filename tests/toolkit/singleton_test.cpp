// Tests of the singleton base: one registered instance per class while it lives, and internal
// errors for access without an instance and for a second instance.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "toolkit/tk_singleton.h"

namespace {

class probe : public tk_singleton<probe> {
 public:
  explicit probe(int id) : id(id) {}
  int id;
};

class other_probe : public tk_singleton<other_probe> {};

std::string code_of(int line) { return "Internal error: \ncode=" + tk_mail_assertion::location_code("..\\TK/tk_singl", line); }

TEST(Singleton, AccessWithoutAnInstanceIsAnInternalError) {
  const struct {
    const char* name;
    probe* (*access)();
    int line;
  } cases[] = {
      {"instance", &probe::instance, 59},
      {"instance_ptr", &probe::instance_ptr, 66},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(probe::exists()) << c.name;
    try {
      c.access();
      ADD_FAILURE() << c.name << " returned without an instance";
    } catch (const tk_mail_assertion& e) {
      EXPECT_EQ(e.level(), 2) << c.name;
      EXPECT_EQ(e.message(), code_of(c.line)) << c.name;
    }
  }
}

TEST(Singleton, RegistrationLastsExactlyAsLongAsTheInstance) {
  {
    probe first(1);
    EXPECT_EQ(probe::instance(), &first);
    EXPECT_EQ(probe::instance_ptr(), &first);
    EXPECT_FALSE(other_probe::exists()) << "each class has its own registration";
  }
  EXPECT_FALSE(probe::exists());
  auto again = std::make_unique<probe>(2);
  EXPECT_EQ(probe::instance()->id, 2);
  again.reset();
  EXPECT_FALSE(probe::exists());
}

TEST(Singleton, SecondInstanceIsAnInternalErrorAndKeepsTheFirst) {
  probe first(1);
  try {
    probe second(2);
    ADD_FAILURE() << "a second instance was built";
  } catch (const tk_mail_assertion& e) {
    EXPECT_EQ(e.message(), code_of(35));
  }
  EXPECT_EQ(probe::instance(), &first);
}

}  // namespace
