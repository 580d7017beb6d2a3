// Tests of the converter's construction by program form, its registry round trip at destruction, the
// guards on the source's tables and views, the current entry name under concurrent writes and the mask
// of the Oracle password in the log.
#include "converter/brevik_convertor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "converter/fixtures/converter_setup.h"
#include "oracle/ora_engine.h"
#include "support/test_env.h"
#include "toolkit/tk_exception.h"

namespace {

struct form_case {
  const char* name;
  bool agent;
  bool case_sens;
};

class converter_form : public ::testing::TestWithParam<form_case> {};

TEST_P(converter_form, starts_with_the_defaults) {
  const form_case& c = GetParam();
  converter_setup setup(c.agent ? converter_policy::agent() : converter_policy::wizard());
  brevik_convertor conv;  // follows the front end's policy
  EXPECT_EQ(conv.settings.mode, conversion_mode::overwrite_database) << c.name;
  EXPECT_FALSE(conv.settings.only_definitions) << c.name;
  EXPECT_FALSE(conv.settings.skip_indexes) << c.name;
  EXPECT_EQ(conv.settings.case_sensitive, c.case_sens) << c.name;
  EXPECT_EQ(conv.pgs_converter_impl::port, 0) << c.name;
  EXPECT_EQ(conv.oracle_converter_impl::port, u"1521") << c.name;
  EXPECT_TRUE(conv.source_name().empty()) << c.name;
  EXPECT_TRUE(conv.destination_name().empty()) << c.name;
  EXPECT_TRUE(conv.selected.tables.empty() && conv.selected.queries.empty()) << c.name;
  EXPECT_EQ(conv.source(), nullptr) << c.name;
  EXPECT_TRUE(conv.ora_session.b_owned_by_user) << c.name;
  EXPECT_FALSE(conv.done()) << c.name;
  EXPECT_EQ(brevik_convertor::instance(), &conv) << c.name;
}

INSTANTIATE_TEST_SUITE_P(forms, converter_form,
                         ::testing::Values(form_case{"wizard", false, true}, form_case{"agent", true, false}),
                         [](const ::testing::TestParamInfo<form_case>& i) { return std::string(i.param.name); });

TEST(converter, the_wizard_keeps_its_settings_for_the_next_start_and_the_agent_does_not) {
  // One settings folder for three program runs, each with its own front end (whose policy it follows).
  temp_dir config;
  scoped_env xdg("XDG_CONFIG_HOME", config.path().c_str());
  scoped_logger log;
  error_handler handler(oracle_error_texts_count, oracle_error_texts);
  {
    recording_front_end front;
    brevik_convertor wizard;
    wizard.set_destination_name(u"first_dest");
    wizard.settings.case_sensitive = true;
  }
  {
    recording_front_end front(converter_policy::agent(), false);
    brevik_convertor agent;
    EXPECT_EQ(agent.destination_name(), u"first_dest");
    EXPECT_FALSE(agent.settings.case_sensitive) << "the agent starts with names not case-sensitive whatever the registry says";
    agent.set_destination_name(u"agent_dest");
  }
  recording_front_end front;
  brevik_convertor again;
  EXPECT_EQ(again.destination_name(), u"first_dest") << "the agent wrote the registry";
  EXPECT_TRUE(again.settings.case_sensitive);
}

TEST(converter, title_names_the_product_and_version) { EXPECT_EQ(brevik_convertor::get_title(), u"Kestrova 1.5"); }

TEST(converter, source_lists_without_a_source_are_internal_errors) {
  converter_setup setup;
  brevik_convertor conv;
  try {
    conv.get_all_tables();
    FAIL() << "an empty list instead of an internal error";
  } catch (const tk_exception& e) {
    EXPECT_EQ(e.level(), 2);
  }
  udb_query_map views{{u"V", u"SELECT 1 FROM dual"}};
  EXPECT_THROW(conv.get_all_views(views), tk_mail_assertion);
}

TEST(converter, a_second_converter_is_an_internal_error) {
  converter_setup setup;
  brevik_convertor conv;
  EXPECT_THROW(brevik_convertor second, tk_mail_assertion);
  EXPECT_EQ(brevik_convertor::instance(), &conv);
}

TEST(converter, the_agent_loads_the_oracle_client_only_when_it_logs_on) {
  scoped_env missing("KESTROVA_OCI_LIBRARY", "/nonexistent/libclntsh.so");
  {
    converter_setup setup(converter_policy::agent());
    brevik_convertor agent;
    agent.store_oracle_settings(u"localhost", u"U", u"P", u"");
    try {
      agent.connect_oracle_server(u"SALES");
      FAIL() << "logged on without a client library";
    } catch (const tk_exception& e) {
      EXPECT_EQ(e.level(), 1);
      EXPECT_EQ(std::string(e.what()).rfind(ora_client_not_found_message, 0), 0u) << e.what();
    }
    EXPECT_EQ(agent.source(), nullptr);
  }
  converter_setup setup;
  try {
    brevik_convertor wizard;
    FAIL() << "the wizard started without a client library";
  } catch (const tk_exception& e) {
    EXPECT_EQ(e.level(), 1);
  }
  EXPECT_FALSE(brevik_convertor::exists());
}

TEST(converter, the_current_entry_name_is_always_read_whole) {
  converter_setup setup;
  brevik_convertor conv;
  const std::u16string a(4000, u'a');
  const std::u16string b(3000, u'b');
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) conv.set_current_table(i % 2 ? a : b);
  });
  int torn = 0;
  for (int i = 0; i < 20000; ++i) {
    std::u16string copy = conv.current_table();
    if (!copy.empty() && copy != a && copy != b) ++torn;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(torn, 0);
}

TEST(converter, the_oracle_password_never_reaches_the_log) {
  temp_dir dir;
  scoped_env xdg("XDG_CONFIG_HOME", dir.path().c_str());
  const std::string path = dir.file("conv.log");
  scoped_logger log(path, true, 0, false);
  error_handler handler(oracle_error_texts_count, oracle_error_texts);
  recording_front_end front;
  brevik_convertor conv;
  conv.store_oracle_settings(u"dbhost", u"SCOTT", u"S3cr3t-Tiger", u"1522");
  const std::string logged = read_file_bytes(path);
  EXPECT_NE(logged.find("store_oracle_settings(dbhost,SCOTT,"), std::string::npos) << logged;
  EXPECT_NE(logged.find(",1522)"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("S3cr3t"), std::string::npos) << logged;
  EXPECT_EQ(conv.oracle_converter_impl::password, u"S3cr3t-Tiger");
}

}  // namespace
