// Test helper: a GoogleTest suite whose tests share one ocisim service, made before the suite's first test and
// removed after its last (making a service runs the ocisim command, too slow to repeat for every test).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/ocisim_service.h"

// Usage:
//   class tables : public ocisim_suite<tables> {
//    public:
//     static std::unique_ptr<ocisim_service> make_service() {
//       return std::make_unique<ocisim_service>("TABS", "KESTROVA", "pw", k_schema);
//     }
//   };
// Tests reach the service through service_. A suite with more to prepare defines its own SetUpTestSuite and
// TearDownTestSuite, calling these first and last.
template <class Suite>
class ocisim_suite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = Suite::make_service(); }
  static void TearDownTestSuite() { service_.reset(); }

  static inline std::unique_ptr<ocisim_service> service_;
};
