// The watched stop of the reading thread, one per thread.
#include "model/udb_read_stop.h"

namespace {

thread_local const std::atomic<bool>* t_watched = nullptr;

}  // namespace

udb_read_stop::udb_read_stop(const std::atomic<bool>& flag) noexcept : previous_(t_watched) { t_watched = &flag; }

udb_read_stop::~udb_read_stop() { t_watched = previous_; }

bool udb_read_stop::requested() noexcept { return t_watched != nullptr && t_watched->load(); }
