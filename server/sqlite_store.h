#pragma once
// The embedded store: one SQLite database file in WAL mode.
#include <memory>
#include <string>

#include "store.h"

namespace vuvudovi::server {

// Opens (and creates or upgrades) the database at `path`. Throws StoreError.
std::unique_ptr<Store> open_sqlite_store(const std::string& path);

}  // namespace vuvudovi::server
