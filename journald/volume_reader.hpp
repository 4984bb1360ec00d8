#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "journald/hub.hpp"
#include "platform/volume_journal.hpp"

namespace tessaly::journald {

// The reader of one volume in the service: opens its journal as the window program's readers
// do, resolves each record's folder (and, where that fails, the file) with the resolver's cache,
// notes who may see the folder, and posts each read's records to the hub. Announces the volume
// once its journal is open and its end when it stops; returns when the journal refuses a read,
// the volume is unmounted or a stop is requested: true for an unmounted volume, which is not to
// be read again. Its console lines start with the thread's journal name. `opened` is called once
// the volume is announced, or as soon as it cannot be.
bool serve_volume(std::uint32_t id, const platform::Partition& volume, platform::JournalSystem& system,
                  Hub& hub, bool debug, std::stop_token stop, const std::function<void()>& opened);

} // namespace tessaly::journald
