// The database start-up: pool, migrations, dictionary schema.
//
// Invariant: the migration connection is given back before the dictionary schema check takes one
// of its own, so that a pool of a single connection initialises.
#include "zari/db.h"

#include "zari/dict/artifact.h"
#include "zari/schema_migrations.h"

namespace zari::db {

common::Result<DbPool> init(const std::string& user_db, const std::string& dictionary_db,
                            std::uint32_t size, const InitOptions& options) {
  NEMLO_TRY_ASSIGN(DbPool pool, sqlite::native::create_pool(user_db, dictionary_db, size,
                                                            options.pool, options.key_source));
  {
    NEMLO_TRY_ASSIGN(sqlite::PooledConnection connection, pool->get());
    NEMLO_TRY(schema::run_pending_migrations(*connection));
  }
  NEMLO_TRY(dict::artifact::ensure_schema(pool));
  return pool;
}

common::Result<DbPool> init_device(const std::filesystem::path& data_dir, std::uint32_t size,
                                   const InitOptions& options) {
  return init((data_dir / kUserDbFile).string(), (data_dir / kDictionaryDbFile).string(), size,
              options);
}

}  // namespace zari::db
