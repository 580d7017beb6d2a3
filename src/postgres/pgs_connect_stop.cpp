// The thread's stop for the connections it opens.
#include "postgres/pgs_connect_stop.h"

#include <utility>

namespace {

// Live stops form a per-thread stack linked through outer_; only the top one is asked, so an inner
// stop masks the outer ones.
thread_local pgs_connect_stop* innermost_stop = nullptr;

}  // namespace

pgs_connect_stop::pgs_connect_stop(std::function<bool()> stopped)
    : stopped_(std::move(stopped)), outer_(innermost_stop) {
  innermost_stop = this;
}

// Stops must be destroyed on their own thread in reverse order of construction, or innermost_stop
// can be left pointing at a destroyed one.
pgs_connect_stop::~pgs_connect_stop() { innermost_stop = outer_; }

bool pgs_connect_stop::requested() { return innermost_stop != nullptr && innermost_stop->stopped_(); }
